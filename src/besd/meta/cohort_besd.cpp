/*
 * Reads cohort .besd files in two stages. The first opens a file just for its leading words, so
 * the formats are known before the tables are built; the second opens it for the probe loop and
 * keeps the reader and its checked layout together in a CohortBesd. The sparse and dense readers
 * find a probe through that layout, so open_cohort_besd must run on a cohort before them. Both
 * hand back betas followed by SEs in one buffer.
 */
#include "besd/meta/cohort_besd.h"

#include <cstdio>

#include "common/error.h"

void read_besd_header_words(const std::string& path, std::vector<int32_t>& words) {
    BinaryReader r;
    if (!r.open(path)) fail_stdout(format_text("ERROR: in opening file %s .\n", path.c_str()));
    std::printf("Reading eQTL summary data from %s. \n", path.c_str());
    words.resize(16);
    if (!read_besd_word(r, words[0])) fail_stdout(format_text("ERROR: File %s read failed!\n", path.c_str()));
    // Word 0 is already read, so the loop starts at 1. A 10-byte file has two whole words:
    // words[1] is read and the later entries keep what the vector held before.
    const uint64_t whole = r.size() / 4 < 16 ? r.size() / 4 : 16;
    for (uint64_t i = 1; i < whole; ++i) words[i] = r.read_i32("BESD header");
}

void read_cohort_besd_formats(const std::vector<std::string>& prefixes, std::vector<int32_t>& formats) {
    formats.clear();
    std::vector<int32_t> words;
    for (const std::string& p : prefixes) {
        read_besd_header_words(p + ".besd", words);
        formats.push_back(words[0]);
    }
}

void open_cohort_besd(CohortBesd& cohort, const std::string& file, uint64_t snp_count, uint64_t probe_count) {
    if (!cohort.reader.open(file)) fail_stdout(format_text("ERROR: in opening file %s .\n", file.c_str()));
    check_besd(cohort.reader, snp_count, probe_count, cohort.layout);
}

namespace {
[[noreturn]] void other_format() { fail_stdout("ERROR: NEBO format. please use NEBO to do this analysis.\n"); }

void show_sample_size(const BesdLayout& l) {
    if (l.sample_size != -9) std::printf("The sample size is %d.\n", l.sample_size);
}
}  // namespace

void read_sparse_probe_values(CohortBesd& cohort, uint64_t probe, std::vector<uint32_t>& rows,
                              std::vector<float>& values) {
    const BesdLayout& l = cohort.layout;
    if (l.format != BesdFormat::Sparse && l.format != BesdFormat::LegacySparse) other_format();
    show_sample_size(l);
    read_sparse_probe(cohort.reader, l, probe, rows, values);
    rows.resize(rows.size() / 2);  // the SE half repeats the rows (checked by the read)
}

void read_dense_probe_values(CohortBesd& cohort, uint64_t probe, std::vector<float>& values) {
    read_dense_probe_span(cohort, probe, 0, cohort.layout.snp_count, values);
}

void read_dense_probe_span(CohortBesd& cohort, uint64_t probe, uint64_t first, uint64_t count,
                           std::vector<float>& values) {
    const BesdLayout& l = cohort.layout;
    if (l.probe_count == 0 || l.snp_count == 0) fail_stdout("ERROR: .epi file or .esi file is empty. please check.\n");
    if (l.format != BesdFormat::Dense && l.format != BesdFormat::LegacyDense) other_format();
    BinaryReader& r = cohort.reader;
    // Testing first before subtracting keeps snp_count - first from wrapping, and first + count is
    // never formed, so it cannot overflow.
    if (probe >= l.probe_count || first > l.snp_count || count > l.snp_count - first)
        r.fail("probe or SNP lines beyond those of the file");
    show_sample_size(l);
    values.resize(2 * count);
    // Probe p's betas start at body + 8 S p, its SEs 4 S bytes later; the size
    // check at opening keeps both inside the file.
    const uint64_t row = l.body_offset + 8 * l.snp_count * probe;
    // With S = 100, probe 2 and first 10, the row starts at body + 1600, its betas are read from
    // body + 1640 and its SEs from body + 2040.
    r.seek(row + 4 * first);
    r.read_f32s(values.data(), count, "effects");
    r.seek(row + 4 * l.snp_count + 4 * first);
    r.read_f32s(values.data() + count, count, "standard errors");
}
