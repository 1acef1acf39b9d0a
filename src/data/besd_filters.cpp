// The sample-size query (--show-n) and the filters of probes and SNPs that
// hold no value.
#include <cstdio>

#include "common/binary_io.h"
#include "common/error.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_format.h"
#include "data/probe_values.h"
#include "data/summary_io.h"

// Returns the stored sample size, or -9 both when the file stores -9 and when its format is
// neither Dense nor Sparse. Only the head of the file is read; counts and file size are not
// checked here.
int32_t read_besd_sample_size(const std::string& prefix) {
    const std::string file = prefix + ".besd";
    BinaryReader r;
    if (!r.open(file)) fail_stdout("ERROR: Couldn't open file " + file + "\n");
    std::printf("Reading sample size from %s \n", file.c_str());
    const std::string read_failed = "ERROR: File " + file + " read failed!\n";
    int32_t word = 0;
    if (!read_besd_word(r, word)) fail_stdout(read_failed);
    const BesdFormat format = besd_format_of_word(word);
    int32_t n = -9;
    if (format == BesdFormat::Dense || format == BesdFormat::Sparse) {
        // The reader stands just past the format word. Testing the remaining bytes first gives a
        // truncated file the same message as a missing word.
        if (r.remaining() < 4) fail_stdout(read_failed);
        n = r.read_i32("sample size");
        if (n == -9)
            std::printf(
                "The sample size is missing. You may use --add-n to add it to the BESD "
                "file.\n");
        else
            std::printf("The sample size is %d\n", n);
    } else {
        std::printf(
            "This file is in the old BESD format which doesn't contain the information "
            "of sample size.\n");
    }
    return n;
}

void show_besd_sample_size(const Options& opt) {
    if (opt.eqtl_first.empty()) fail_stdout("Error: please input the BESD file by the option --beqtl-summary.\n");
    read_besd_sample_size(opt.eqtl_first);
}

namespace {
// Writes one name per line, and creates no file when nothing was removed. The file name takes the
// chromosome of the first SNP: 7 gives "chr7.nullprobes.log", and an empty SNP table gives
// "chr-9.nullprobes.log".
void write_null_log(const EqtlData& e, const char* suffix, const std::vector<std::string>& names) {
    if (names.empty()) return;
    const int chr = e.snp_chr.empty() ? -9 : e.snp_chr[0];
    FileWriter w;
    if (!w.open("chr" + int_to_string(chr) + suffix)) fail_stdout("Error: Failed to open null probe log file.\n");
    for (const auto& name : names) {
        w.write(name);
        w.write("\n");
    }
    w.close();
}

// The mapped numbers are indexes into the full name table, not positions in the include list.
void refill_map(NameMap& map, const std::vector<int>& include, const std::vector<std::string>& names) {
    map.clear();
    for (int i : include) map.emplace(names[static_cast<size_t>(i)], i);
}
}  // namespace

// Rebuilds the include list from all probes of the file, so an earlier selection is replaced, not
// narrowed. The probe tables are not compacted: if probe 2 of 4 is empty, the list becomes 0, 1, 3
// and those indexes still fit the tables.
void filter_null_probes(EqtlData& e) {
    std::printf("\nfiltering out the probes with no value...\n");
    e.probe_include.clear();
    std::vector<std::string> removed;
    for (uint64_t h = 0; h < e.probe_num; ++h) {
        if (!probe_values(e, h).empty())
            e.probe_include.push_back(static_cast<int>(h));
        else
            removed.push_back(e.probe_name[h]);
    }
    refill_map(e.probe_map, e.probe_include, e.probe_name);
    write_null_log(e, ".nullprobes.log", removed);
    std::printf("%zu probes to be included.\n", e.probe_include.size());
}

// Narrows the existing SNP list and keeps its order, unlike the probe filter. For dense data the
// result depends on probe_include, so filtering probes first changes which SNPs count as having
// values.
void filter_null_snps(EqtlData& e) {
    std::printf("\nfiltering out the SNPs with no value...\n");
    // One flag per SNP of the full table, so a SNP found in several probes is simply marked again.
    std::vector<char> has(e.snp_num, 0);
    // Sparse: every stored value counts; dense: those of the included probes.
    auto mark = [&](uint64_t q) {
        for (const auto& v : probe_values(e, q))
            if (v.snp() < has.size()) has[v.snp()] = 1;
    };
    if (e.is_sparse()) {
        for (uint64_t q = 0; q < e.probe_num; ++q) mark(q);
    } else {
        for (int q : e.probe_include)
            if (q >= 0) mark(static_cast<uint64_t>(q));
    }
    std::vector<int> kept;
    std::vector<std::string> removed;
    for (int s : e.snp_include) {
        if (s >= 0 && static_cast<size_t>(s) < has.size() && has[static_cast<size_t>(s)])
            kept.push_back(s);
        else
            removed.push_back(e.snp_name[static_cast<size_t>(s)]);
    }
    // The new list must be in place before the name map is rebuilt from it on the next line.
    e.snp_include.swap(kept);
    e.snp_map.assign(e.snp_name, e.snp_include);
    write_null_log(e, ".nullSNPs.log", removed);
    std::printf("%zu SNPs to be included.\n", e.snp_include.size());
}
