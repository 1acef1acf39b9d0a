// --meta through the zox binary on generated cohorts, against an independent
// inverse-variance computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "besd/meta/meta_test_support.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Cohort B: a second set over some of A's probes and SNPs plus its own, in
// another file order, with a few SNPs stored with their alleles swapped.
TestQtlData make_second_cohort(const TestQtlData& a, uint32_t seed) {
    // Generated names count up from zero, so all probes and SNPs of A recur here, followed by one
    // extra probe and two extra SNPs that are renamed below.
    TestQtlData b = make_test_qtl_data(static_cast<int>(a.probe_name.size()) + 1,
                                       static_cast<int>(a.snp_name.size()) + 2, seed, 0.7);
    // Its last probe and last two SNPs are its own; a SNP of another
    // chromosome sits right at a probe.
    b.probe_name.back() = "onlyB";
    b.snp_name[b.snp_name.size() - 2] = "rsB1";
    b.snp_name.back() = "rsB2";
    // The position matches probe 0, so only a comparison of chromosomes keeps this SNP out of its
    // window. Chromosome 2 also places it last in the merged SNP list.
    b.snp_chr.back() = 2;
    b.snp_bp.back() = b.probe_bp[0];
    for (size_t j = 0; j < a.snp_name.size(); ++j) {
        // The alleles are taken from A because a shared SNP whose allele pairs disagree would be
        // dropped from the analysis.
        b.snp_a1[j] = a.snp_a1[j];
        b.snp_a2[j] = a.snp_a2[j];
        // SNPs 2, 7, 12 and so on get swapped labels while their betas stay as they are, so the
        // effect has to be negated before it is combined with that of A.
        if (j % 5 == 2) std::swap(b.snp_a1[j], b.snp_a2[j]);
    }
    return b;
}

void write_list(const std::string& path, const std::vector<std::string>& prefixes) {
    std::string text;
    for (const auto& p : prefixes) text += p + "\n";
    write_file(path, text);
}

// Checks every output value against the inverse-variance combination of the
// cohorts' present values in the window, and that nothing else is stored.
void expect_inverse_variance(const ReadMeta& out, const std::vector<TestQtlData>& cohorts, int cis_kb) {
    // The reference is built from the data in memory, not from the written files, and maps probe
    // to SNP to the values of the cohorts that hold the pair.
    const auto expected = cohort_values_in_window(cohorts, cis_kb);
    size_t checked = 0;
    for (const auto& [probe, snps] : expected) {
        // The lookup throws when a probe is absent from the output, so a probe in the window table
        // has to be written even if none of its SNPs has a value.
        const auto& got = out.values.at(probe);
        size_t present = 0;
        for (const auto& [snp, values] : snps) {
            // A pair in the window that no cohort holds must not be stored; leaving it out of the
            // count lets the size check below catch it.
            if (values.empty()) continue;
            ++present;
            double w = 0, s = 0;
            for (const CohortValue& v : values) {
                w += 1 / (v.se * v.se);
                s += v.beta / (v.se * v.se);
            }
            ASSERT_TRUE(got.count(snp)) << probe << " " << snp;
            // The reference is computed in double and rounded once to float, and the comparison
            // allows a few units in the last place for the program's own rounding.
            EXPECT_FLOAT_EQ(got.at(snp).first, static_cast<float>(s / w)) << probe << " " << snp;
            EXPECT_FLOAT_EQ(got.at(snp).second, static_cast<float>(1 / std::sqrt(w))) << probe << " " << snp;
            ++checked;
        }
        // Each expected SNP was found above, so equal sizes mean that nothing else was stored for
        // the probe.
        EXPECT_EQ(got.size(), present) << probe;
    }
    // Keeps the check from passing on a window or data set that leaves almost nothing to compare.
    EXPECT_GT(checked, 10u);
}
}  // namespace

TEST(MetaAnalysis, InverseVarianceOfDenseAndSparseCohorts) {
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(6, 40, 11, 0.8);
    const TestQtlData b = make_second_cohort(a, 12);
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Dense);
    write_test_besd_set(dir.file("b"), b, TestBesdWord::Sparse, 700);
    write_list(dir.file("list"), {dir.file("a"), dir.file("b")});
    const RunResult r =
        run_zox({"--besd-flist", dir.file("list"), "--meta", "--cis-wind", "5", "--out", dir.file("o")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const ReadMeta out = read_meta_output(dir.file("o"));
    // The window given here has to equal the --cis-wind value of the run, or the reference would
    // hold other pairs than the output.
    expect_inverse_variance(out, {a, b}, 5);
    EXPECT_EQ(out.besd.format_word, 3);
    // The output has no sample size although cohort B was written with 700; that number shows up
    // only in the printed line checked at the end.
    EXPECT_EQ(out.besd.sample_size, -9);
    EXPECT_EQ(out.besd.snp_count, static_cast<int32_t>(out.snp_names.size()));
    EXPECT_EQ(out.besd.probe_count, static_cast<int32_t>(out.probe_names.size()));
    // The union: 7 probes, 42 SNPs, sorted by chromosome and position.
    ASSERT_EQ(out.probe_names.size(), 7u);
    ASSERT_EQ(out.snp_names.size(), 42u);
    EXPECT_EQ(out.snp_names.back(), "rsB2");
    char freq[32];
    std::snprintf(freq, sizeof freq, "%g", static_cast<double>(a.snp_freq[0]));
    // The frequency comes from A, the first cohort in the list, and is printed with %g to match
    // the text in the .esi file.
    EXPECT_EQ(out.esi_lines[0], "1\trs0\t0\t1000\t" + a.snp_a1[0] + "\t" + a.snp_a2[0] + "\t" + freq);
    EXPECT_EQ(out.epi_lines[1], "1\tprb1\t0\t2500\tgene1\t-");
    EXPECT_TRUE(file_exists(dir.file("failed.snp.list")));
    // The list is written even when it is empty, and the swapped SNPs of B are not in it because
    // the same two alleles in reverse order still match.
    EXPECT_EQ(read_file(dir.file("failed.snp.list")), "");
    EXPECT_TRUE(holds(r.out, "Performing Meta analysis (the result will be saved in BESD format)....\n"));
    EXPECT_TRUE(holds(r.out, "The sample size is 700.\n"));
}

namespace {
// Swapping the allele labels and negating the effects together describe the same association, so
// the result must combine as if it were the original. Missing pairs are marked by their SE, which
// is left alone.
TestQtlData with_swapped_alleles(TestQtlData d) {
    std::swap(d.snp_a1, d.snp_a2);
    for (auto& row : d.beta)
        for (float& b : row) b = -b;
    return d;
}

// Writes the list, runs the program with a 4 kb window and reads the result back. Callers have to
// pass 4 to their reference too. The output prefix is fixed, so a second run in the same folder
// replaces the first.
ReadMeta run_meta(const TempDir& dir, const std::vector<std::string>& prefixes, std::vector<std::string> extra = {}) {
    write_list(dir.file("list"), prefixes);
    std::vector<std::string> args = {"--besd-flist", dir.file("list"), "--cis-wind", "4", "--out", dir.file("o")};
    args.insert(args.end(), extra.begin(), extra.end());
    // Only the first extra argument is looked at, so a caller that wants --mecs has to put it in
    // front; otherwise --meta is added as well.
    if (extra.empty() || extra[0] != "--mecs") args.push_back("--meta");
    const RunResult r = run_zox(args, dir.path());
    // A fatal assertion needs a function that returns void, so a failed run is only recorded here
    // and reading the output is still tried.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_meta_output(dir.file("o"));
}
}  // namespace

// Two equal values with SE s have a total weight of 2 / s², so the beta stays and the SE becomes s
// / sqrt(2): 0.2 turns into about 0.141.
TEST(MetaAnalysis, CohortWithItselfKeepsBetasAndDividesSesByRootTwo) {
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(4, 30, 21, 0.6);
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
    // The same prefix twice, and the same data stored with swapped alleles and
    // negated effects: both give the cohort's betas with its SEs over root 2.
    write_test_besd_set(dir.file("swapped"), with_swapped_alleles(a), TestBesdWord::LegacyDense);
    // The second round also mixes storage kinds, a sparse cohort with a legacy dense one, and must
    // give the same numbers as the first.
    for (const std::string& second : {dir.file("a"), dir.file("swapped")}) {
        const ReadMeta out = run_meta(dir, {dir.file("a"), second});
        const auto alone = cohort_values_in_window({a}, 4);
        size_t n = 0;
        for (const auto& [probe, snps] : alone) {
            EXPECT_EQ(out.values.at(probe).size(), snps.size()) << probe;
            for (const auto& [snp, v] : snps) {
                const auto got = out.values.at(probe).at(snp);
                EXPECT_FLOAT_EQ(got.first, static_cast<float>(v[0].beta)) << second << probe << snp;
                EXPECT_FLOAT_EQ(got.second, static_cast<float>(v[0].se / std::sqrt(2.0))) << second << probe << snp;
                ++n;
            }
        }
        EXPECT_GT(n, 10u);
    }
}

TEST(MetaAnalysis, FailedSnpListHoldsExactlyTheMismatchedSnps) {
    TempDir dir;
    TestQtlData a = make_test_qtl_data(3, 20, 31, 0.9);
    TestQtlData b = make_test_qtl_data(3, 20, 32, 0.9);
    TestQtlData c = make_test_qtl_data(3, 20, 33, 0.9);
    // All three cohorts start from the alleles of A, so the edits below are the only differences
    // between them.
    b.snp_a1 = c.snp_a1 = a.snp_a1;
    b.snp_a2 = c.snp_a2 = a.snp_a2;
    // rs3 fails in b (a third allele), rs7 in c (swapped is fine, a new pair is
    // not); rs4 is swapped in b and stays; rs11 is "A/A"-like in c.
    b.snp_a2[3] = "N";
    std::swap(b.snp_a1[4], b.snp_a2[4]);
    c.snp_a1[7] = "T", c.snp_a2[7] = "TT";
    c.snp_a2[11] = c.snp_a1[11];
    for (auto [d, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}})
        write_test_besd_set(dir.file(name), *d, TestBesdWord::Sparse);
    const ReadMeta out = run_meta(dir, {dir.file("a"), dir.file("b"), dir.file("c")});
    // The whole text is compared, which fixes the order and rules out duplicates as well as extra
    // names such as the swapped rs4.
    EXPECT_EQ(read_file(dir.file("failed.snp.list")), "rs3\nrs7\nrs11\n");
    EXPECT_EQ(out.snp_names.size(), 17u);
    for (const auto& name : out.snp_names) EXPECT_TRUE(name != "rs3" && name != "rs7" && name != "rs11");
    // The failed SNPs leave the other cohorts' values out too.
    TestQtlData a2 = a, b2 = b, c2 = c;
    // Marking the failed SNPs as missing in copies of all cohorts makes the reference skip them,
    // including in the cohorts whose own alleles were fine.
    for (TestQtlData* d : {&a2, &b2, &c2})
        for (size_t i = 0; i < d->probe_name.size(); ++i)
            for (int j : {3, 7, 11}) d->se[i][j] = -9.0f;
    expect_inverse_variance(out, {a2, b2, c2}, 4);
}

// One folder holds all good and damaged cohorts, and each case names the ones it needs, so a
// listing of the folder before and after a run shows whether anything was left behind.
TEST(MetaAnalysis, BadRunsEndWithStatusOneAndLeaveNoOutput) {
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(3, 12, 51, 0.8);
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("dense"), a, TestBesdWord::Dense);
    write_test_besd_set(dir.file("old"), a, TestBesdWord::OldSparseInt);
    TestQtlData moved = a, other_chr = a, snp_moved = a;
    // A shift of a single base pair is enough to be refused; positions have to agree exactly
    // between cohorts.
    moved.probe_bp[1] += 1;
    other_chr.probe_chr[1] = 3;
    snp_moved.snp_bp[4] += 1;
    write_test_besd_set(dir.file("moved"), moved, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("otherchr"), other_chr, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("snpmoved"), snp_moved, TestBesdWord::Sparse);
    // Damaged cohorts: a header count off, a truncated body, a row id past the SNPs.
    write_test_besd_set(dir.file("count"), a, TestBesdWord::Sparse);
    // Byte 8 is the third header word, the SNP count, raised from 12 to 13 so that it disagrees
    // with the .esi file.
    patch_file_u32(dir.file("count.besd"), 8, 13);
    write_test_besd_set(dir.file("short"), a, TestBesdWord::Dense);
    const std::string dense = read_file(dir.file("short.besd"));
    // Four bytes are one stored float, so the header stays whole and only the number of values is
    // wrong.
    write_file(dir.file("short.besd"), dense.substr(0, dense.size() - 4));
    write_test_besd_set(dir.file("row"), a, TestBesdWord::Sparse);
    // The row ids follow the 64-byte header, an 8-byte value count and 2 * 3 + 1 = 7 offsets of 8
    // bytes, so this is byte 128, the first id. Valid ids run from 0 to 11, which makes 12 the
    // first one out of range.
    patch_file_u32(dir.file("row.besd"), 64 + 8 + 8 * 7, 12);
    write_file(dir.file("unknown.list"), "nothere\n");
    TestQtlData empty = a;
    // Both arrays are set to the missing mark, giving files that open normally but hold no usable
    // pair.
    for (auto* values : {&empty.beta, &empty.se})
        for (auto& probe : *values) probe.assign(probe.size(), -9.0f);
    write_test_besd_set(dir.file("empty"), empty, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("empty2"), empty, TestBesdWord::Dense);
    const std::string list = dir.file("list");
    // The list has to exist before the folder is listed, since the cases below rewrite it and a
    // new name would look like leftover output.
    write_file(list, "");
    const std::vector<std::string> inputs = folder_entries(dir.path());
    struct Case {
        std::vector<std::string> cohorts;  // empty: no --besd-flist
        std::vector<std::string> extra;
        std::string line;
    };
    // Most cases pair the good cohort "a" with one bad one, so the message can only come from the
    // second. The --extract-probe case uses two good cohorts, which leaves the unknown probe as
    // the sole reason to stop.
    const std::vector<Case> cases = {
        {{}, {}, "ERROR: please give the list of BESD data sets to combine with --besd-flist.\n"},
        {{"a"}, {}, "ERROR: at least two eQTL summary files are required in the list " + list + ".\n"},
        {{"a", "old"}, {}, "ERROR: some BESDs are of old sparse format. please use ZOX to re-make it.\n"},
        {{"a", "missing"}, {}, "ERROR: in opening file " + dir.file("missing") + ".besd .\n"},
        {{"a", "moved"}, {}, "ERROR: inconsistent physical position of probe prb1  in different .epi files.\n"},
        {{"a", "otherchr"}, {}, "ERROR: inconsistent physical position of probe prb1  in different .epi files.\n"},
        {{"a", "snpmoved"}, {}, "ERROR: inconsistent physical positions of the SNP rs4 in different .esi files.\n"},
        {{"a", "count"}, {}, "ERROR: The SNPs in your .esi file are not in consistency with the one in .besd file"},
        {{"a", "short"}, {}, "ERROR: wrong value number. File " + dir.file("short") + ".besd is ruined.\n"},
        {{"a", "row"}, {}, "beyond the 12 SNPs.\nERROR: wrong value number. File " + dir.file("row") + ".besd"},
        {{"a", "dense"}, {"--extract-probe", dir.file("unknown.list")}, "ERROR: No probe to be included!\n"},
        // Cohorts whose pairs are all missing: a data set without values, which the analyses refuse.
        {{"empty", "empty2"}, {}, "ERROR: no value was kept from the data sets of the list " + list + ".\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--meta", "--out", dir.file("o")};
        if (!c.cohorts.empty()) {
            std::string text;
            for (const auto& p : c.cohorts) text += dir.file(p) + "\n";
            write_file(list, text);
            args.insert(args.end(), {"--besd-flist", list});
        }
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = run_zox(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.line << r.out << r.err;
        // These errors are expected on standard output, while the unreadable list at the end of
        // the test is reported on standard error.
        EXPECT_TRUE(holds(r.out, c.line)) << c.line << "\n" << r.out;
        // Comparing the whole listing also catches failed.snp.list, which carries no output prefix
        // and would be missed by a search for names starting with "o".
        EXPECT_EQ(folder_entries(dir.path()), inputs) << c.line;  // no output, no temporary file
    }
    // A list that cannot be read is a thrown message on stderr.
    const RunResult r = run_zox({"--meta", "--besd-flist", dir.file("nolist"), "--out", dir.file("o")}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(holds(r.err, "Error: can not open the file [" + dir.file("nolist") + "] to read.")) << r.err;
}

TEST(MetaAnalysis, OutputOverACohortIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(2, 8, 61, 0.8);
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
    write_test_besd_set(dir.file("b"), a, TestBesdWord::Dense);
    write_list(dir.file("list"), {dir.file("a"), dir.file("b")});
    // Contents are compared, not just existence, because an overwritten cohort would still be
    // there under the same name.
    const std::string before = read_file(dir.file("b.besd")) + read_file(dir.file("b.epi"));
    // The full path and the bare name point to the same files when the program runs in that
    // folder, so comparing the path text alone would miss the second.
    for (const std::string& out : {dir.file("b"), std::string("b")}) {
        const RunResult r = run_zox({"--besd-flist", dir.file("list"), "--meta", "--out", out}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(holds(r.out, "is one of the input files")) << r.out;
        EXPECT_EQ(read_file(dir.file("b.besd")) + read_file(dir.file("b.epi")), before);
        EXPECT_FALSE(file_exists(dir.file("failed.snp.list")));
    }
}

TEST(MetaAnalysis, OneProbeShowsNoPercentage) {
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(1, 8, 71, 1.0);
    write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
    // Naming the same cohort twice satisfies the minimum of two data sets with a single probe in
    // the union.
    write_list(dir.file("list"), {dir.file("a"), dir.file("a")});
    const RunResult r = run_zox({"--besd-flist", dir.file("list"), "--meta", "--out", dir.file("o")}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(holds(r.out, "%")) << r.out;
    // No window is given, and the default one takes in all 8 SNPs of the probe, each of which has
    // a value.
    EXPECT_EQ(read_meta_output(dir.file("o")).values.at("prb0").size(), 8u);
}
