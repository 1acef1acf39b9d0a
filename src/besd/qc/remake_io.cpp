/*
 * Turns the leading word of a .besd into a whole number, writes the table files of a re-make and
 * settles the sample size its header carries. The two table writers walk the include lists rather
 * than the full tables, so the lines come out in include order and the returned count equals the
 * lines written. The functions are independent of each other and keep no state between calls.
 */
#include "besd/qc/remake_io.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/binary_io.h"
#include "data/besd_format.h"
#include "data/besd_write.h"

namespace {

// Numbers throughout; a missing frequency prints as -9.
const BesdTextStyle kRemakeTextStyle{ChrText::Number, PositionText::Number, FreqText::Number};

}  // namespace

int read_besd_format_code(const std::string& prefix) {
    BinaryReader r;
    const std::string file = prefix + ".besd";
    open_besd_file(r, file);
    const int32_t bits = read_besd_word_or_fail(r);
    float word;
    std::memcpy(&word, &bits, sizeof word);
    if (!std::isfinite(word)) return -1;
    // Casting a float beyond the int range is undefined, so the cast waits for the bounds check:
    // 2.7 gives 2, 3e9 gives -1.
    const float whole = std::trunc(word);
    // int32 bounds as floats: -2^31 is exact, 2^31 is the first value beyond.
    if (whole < -2147483648.0f || whole >= 2147483648.0f) return -1;
    return static_cast<int>(whole);
}

uint64_t write_remake_epi(FileWriter& out, const EqtlData& e) {
    for (int p : e.probe_include) {
        const size_t i = static_cast<size_t>(p);
        // The orientation is a single char, passed as a one-character view of e's own element.
        write_epi_line(out,
                       {e.probe_chr[i], e.probe_name[i], e.probe_gd[i], e.probe_bp[i], e.probe_gene[i],
                        std::string_view(&e.probe_orientation[i], 1)},
                       kRemakeTextStyle);
    }
    return e.probe_include.size();
}

uint64_t write_remake_esi(FileWriter& out, const EqtlData& e) {
    for (int s : e.snp_include) {
        const size_t i = static_cast<size_t>(s);
        write_esi_line(
            out,
            {e.snp_chr[i], e.snp_name[i], e.snp_gd[i], e.snp_bp[i], e.snp_allele1[i], e.snp_allele2[i], e.snp_freq[i]},
            kRemakeTextStyle);
    }
    return e.snp_include.size();
}

int32_t remake_sample_size(int add_n, int32_t input_sample_size, const std::string& besd_name) {
    // -9 stands for "not given", so an --add-n of -9 acts as if absent.
    if (add_n != -9) {
        std::printf("Adding the sample size  %d to the file %s.\n", add_n, besd_name.c_str());
        return add_n;
    }
    if (input_sample_size != -9) {
        std::printf("Saving the sample size %d to the file %s.\n", input_sample_size, besd_name.c_str());
        return input_sample_size;
    }
    return -9;
}
