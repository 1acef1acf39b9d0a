// The filter chain of a probe's pairs in the filtering re-make: the p-value
// filters and their boundaries, the technical mark, and the frequency checks
// and estimates of the quality control.
#include "besd/qc/probe_entries.h"

#include <gtest/gtest.h>

#include <cmath>

#include "besd/qc/est_n_qc.h"
#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Six SNPs (rsA..rsF) and two probes; frequencies as the quality control meets them.
struct Tables {
    TempDir dir;
    EqtlData e;
    Tables() {
        // The row order fixes the numbers given to Pairs::add: rsA is row 0 and rsF row 5. rsE
        // shares position 2000 with rsB but lies on chromosome 2, so a test can tell the
        // chromosome check from the position check.
        write_file(dir.file("t.esi"),
                   "1\trsA\t0\t1000\tA\tG\t0.5\n"
                   "1\trsB\t0\t2000\tA\tG\tNA\n"
                   "1\trsC\t0\t3000\tA\tG\tNA\n"
                   "1\trsD\t0\t4000\tA\tG\t0\n"
                   "2\trsE\t0\t2000\tA\tG\t1\n"
                   "1\trsF\t0\t5000\tC\tT\t0.25\n");
        write_file(dir.file("t.epi"), "1\tprb0\t0\t1500\tG0\t+\n1\tprb1\t0\t3000\tG1\t-\n");
        capture([&] {
            read_esi_file(e, dir.file("t.esi"), false);
            read_epi_file(e, dir.file("t.epi"), false);
        });
    }
};

// One probe's pairs as three parallel vectors, filled together by add. The range points into their
// storage, so it has to be taken after the last add; a later one may reallocate and leave the
// pointers dangling.
struct Pairs {
    std::vector<uint32_t> rows;
    std::vector<float> beta, se;
    void add(uint32_t row, float b, float s) {
        rows.push_back(row);
        beta.push_back(b);
        se.push_back(s);
    }
    ProbeValueRange<const float> range() const {
        return {true, rows.data(), beta.data(), se.data(), static_cast<uint64_t>(rows.size())};
    }
};

std::vector<std::string> names(const ProbeEntries& p) {
    std::vector<std::string> n;
    for (const TextEntry& e : p.entries) n.push_back(e.snp);
    return n;
}

// The p-value the chain compares, for boundary cases that need it exactly.
double chain_p(float b, float s) {
    // The quotient is formed in float and widened afterwards. Dividing in double would change its
    // last digits, and a case that needs p equal to a threshold could land on either side of it.
    const double q = static_cast<double>(b / s);
    return chi_square_1df_p_value(q * q);
}

TEST(ProbeEntryFilter, PValueFiltersIncludeTheirThresholds) {
    Tables t;
    Pairs pairs;
    pairs.add(0, 0.5f, 0.1f);  // z 5: p about 5.7e-7
    pairs.add(5, 0.2f, 0.1f);  // z 2: p about 0.046
    pairs.add(3, 0.7f, 0.1f);  // z 7: p about 2.6e-12
    const double middle = chain_p(0.5f, 0.1f);
    struct Case {
        double extract, exclude;
        std::vector<std::string> kept;
    };
    // A threshold of -9 switches its filter off. The extract filter keeps p <= its threshold and
    // the exclude filter keeps p >= its own, so with both at `middle` just rsA, whose p equals it,
    // is left. In the last case 5.7e-7 lies between 1e-8 and 1e-5, while rsF is too weak and rsD
    // too strong.
    for (const Case& c : std::vector<Case>{{-9, -9, {"rsA", "rsF", "rsD"}},
                                           {middle, -9, {"rsA", "rsD"}},
                                           {-9, middle, {"rsA", "rsF"}},
                                           {middle, middle, {"rsA"}},
                                           {1e-5, 1e-8, {"rsA"}}}) {
        EntryFilterSettings s;
        s.extract_p = c.extract;
        s.exclude_p = c.exclude;
        ProbeEntries out;
        ProbeEntryFilter(t.e, s).append(out, 0, pairs.range());
        EXPECT_EQ(names(out), c.kept) << c.extract << " " << c.exclude;
        EXPECT_EQ(out.rows.size(), out.entries.size());
    }
}

TEST(ProbeEntryFilter, EntriesCarryTheTableFields) {
    Tables t;
    Pairs pairs;
    // Row 5 is looked up in the SNP table for names, alleles, position and frequency. The numbers
    // are exact binary fractions, so they can be compared with ==. Without quality control est_n
    // stays at -9.
    pairs.add(5, -0.25f, 0.125f);
    ProbeEntries out;
    ProbeEntryFilter(t.e, {}).append(out, 1, pairs.range());
    ASSERT_EQ(out.entries.size(), 1u);
    const TextEntry& e = out.entries[0];
    EXPECT_STREQ(e.snp, "rsF");
    EXPECT_STREQ(e.a1, "C");
    EXPECT_STREQ(e.a2, "T");
    EXPECT_EQ(e.chr, 1);
    EXPECT_EQ(e.bp, 5000);
    EXPECT_EQ(e.beta, -0.25f);
    EXPECT_EQ(e.se, 0.125f);
    EXPECT_EQ(e.freq, 0.25f);
    EXPECT_EQ(e.est_n, -9.0f);
    EXPECT_EQ(out.rows, (std::vector<uint32_t>{5}));
}

TEST(ProbeEntryFilter, StoredMissingPairsTakeNoPart) {
    Tables t;
    t.e.hybridization_start.assign(2, 0);
    t.e.hybridization_end.assign(2, 9000);
    Pairs pairs;
    pairs.add(1, 5.0f, -9.0f);  // stored missing, frequency NA, inside the region
    pairs.add(0, 0.1f, 0.1f);
    EntryFilterSettings s;
    s.qc = true;
    s.technical = true;
    // Thresholds of 1 let every p through. Taken at face value the missing pair would have z 5 /
    // -9, p about 0.58, and would both warn and mark the probe; its SE of -9 has to be recognised
    // before the other checks.
    s.p_technical = 1;
    s.extract_p = 1;
    ProbeEntries out;
    Captured c = capture([&] { ProbeEntryFilter(t.e, s).append(out, 0, pairs.range()); });
    EXPECT_EQ(c.out, "");  // no missing-frequency warning
    EXPECT_EQ(names(out), (std::vector<std::string>{"rsA"}));
    EXPECT_TRUE(out.technical);  // marked by rsA (p 0.32 <= 1), not by the missing pair
}

TEST(ProbeEntryFilter, TechnicalMarkNeedsRegionChromosomeAndP) {
    Tables t;
    // One region per probe: 2000 to 4000 for probe 0, and -9 for probe 1, which has none.
    t.e.hybridization_start = {2000, -9};
    t.e.hybridization_end = {4000, -9};
    // The p of z = 6, about 2e-9, serves as the technical threshold, so a beta of 0.6 meets it
    // exactly and 0.59 (p about 3.6e-9) just misses it.
    const double p_at = chain_p(0.6f, 0.1f);
    struct Case {
        const char* what;
        uint32_t probe, row;
        float beta;
        double extract;
        bool marked;
    };
    // Each failing case breaks one condition and meets the others: rsE at 2000 is inside the
    // region but on chromosome 2, and rsA at 1000 lies before it. In the last case p is about
    // 2e-19, which would mark the probe, but 1e-30 has already dropped the pair.
    for (const Case& c : std::vector<Case>{{"region start, p equal", 0, 1, 0.6f, -9, true},
                                           {"region end, p equal", 0, 3, 0.6f, -9, true},
                                           {"p above", 0, 1, 0.59f, -9, false},
                                           {"outside the region", 0, 0, 0.9f, -9, false},
                                           {"other chromosome", 0, 4, 0.9f, -9, false},
                                           {"probe without region", 1, 1, 0.9f, -9, false},
                                           {"dropped by a p filter first", 0, 1, 0.9f, 1e-30, false}}) {
        EntryFilterSettings s;
        s.technical = true;
        s.p_technical = p_at;
        s.extract_p = c.extract;
        Pairs pairs;
        pairs.add(c.row, c.beta, 0.1f);
        ProbeEntries out;
        ProbeEntryFilter(t.e, s).append(out, c.probe, pairs.range());
        EXPECT_EQ(out.technical, c.marked) << c.what;
        // The marking pair itself stays.
        if (c.extract < 0) {
            EXPECT_EQ(out.entries.size(), 1u) << c.what;
        }
    }
    // Without technical mode nothing is marked.
    Pairs pairs;
    pairs.add(1, 0.9f, 0.1f);
    ProbeEntries out;
    ProbeEntryFilter(t.e, {}).append(out, 0, pairs.range());
    EXPECT_FALSE(out.technical);
}

TEST(ProbeEntryFilter, QualityControlChecksFrequenciesAndEstimates) {
    Tables t;
    // Of the six SNPs just rsB (chromosome 1, 2000) lies in this region, so a mark on the probe
    // can come from no other pair.
    t.e.hybridization_start = {1500, -9};
    t.e.hybridization_end = {2500, -9};
    Pairs pairs;
    for (uint32_t row : {1u, 0u, 2u, 3u, 4u, 5u}) pairs.add(row, 0.9f, 0.1f);
    EntryFilterSettings s;
    s.qc = true;
    s.technical = true;
    ProbeEntries out;
    const ProbeEntryFilter filter(t.e, s);
    Captured c = capture([&] { filter.append(out, 0, pairs.range()); });
    // The general NA line appears once per probe, for rsB as the first NA met. The next NA, rsC,
    // is reported by name with a frequency of 0, like rsD, whose table value is 0.
    EXPECT_EQ(c.out,
              "WARNING: one or more NA freqencies found. This SNP would be excluded.\n"
              "WARNING: rsC frequency is 0. This SNP would be excluded.\n"
              "WARNING: rsD frequency is 0. This SNP would be excluded.\n"
              "WARNING: rsE frequency is 1. This SNP would be excluded.\n");
    EXPECT_EQ(names(out), (std::vector<std::string>{"rsA", "rsF"}));
    // rsB marked the probe before its missing frequency dropped it.
    EXPECT_TRUE(out.technical);
    // h = 0.5 and 0.375: (1 - h 0.81) / (h 0.01).
    ASSERT_EQ(out.entries.size(), 2u);
    // h is 2f(1 - f), with f 0.5 for rsA and 0.25 for rsF. The estimates come to 119 and about
    // 185.67; the tolerance covers float rounding.
    EXPECT_NEAR(out.entries[0].est_n, (1 - 0.5 * 0.81) / (0.5 * 0.01), 0.01);
    EXPECT_NEAR(out.entries[1].est_n, (1 - 0.375 * 0.81) / (0.375 * 0.01), 0.01);
    // The next probe warns about its first missing frequency again.
    ProbeEntries next;
    Captured c2 = capture([&] { filter.append(next, 1, pairs.range()); });
    // rfind with position 0 tests whether the output starts with this text.
    EXPECT_EQ(c2.out.rfind("WARNING: one or more NA freqencies found.", 0), 0u);
}

TEST(ProbeEntryFilter, NegativeEstimateEndsTheRun) {
    Tables t;
    Pairs pairs;
    pairs.add(0, 3.0f, 0.1f);  // h = 0.5: 1 - 0.5 x 9 < 0
    EntryFilterSettings s;
    s.qc = true;
    ProbeEntries out;
    // The estimate would be (1 - 4.5) / 0.005 = -700. The filter ends the program at that point
    // instead of dropping the pair, so the capture has to catch the exit.
    Captured c = capture([&] { ProbeEntryFilter(t.e, s).append(out, 0, pairs.range()); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: Negative estimated sample size found of SNP rsA.\n"));
}

TEST(ProbeEntries, ReaderSkipsSnpsOutOfUseAndSortingKeepsRowsParallel) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(2, 6, 5, 1.0);
    d.snp_chr[0] = 2;  // rs0 sorts last
    for (TestBesdWord w : {TestBesdWord::Sparse, TestBesdWord::Dense}) {
        SCOPED_TRACE(test_word_name(w));
        write_test_besd_set(dir.file("s"), d, w);
        EqtlData e;
        BesdProbeReader reader;
        capture([&] {
            read_esi_file(e, dir.file("s.esi"), false);
            read_epi_file(e, dir.file("s.epi"), false);
            // The list holds row numbers of the SNP table. The rows collected below are such
            // numbers too, not places in this list, which is why 5 can occur among five SNPs.
            e.snp_include = {0, 1, 3, 4, 5};  // rs2 out of use
            reader.open(e, dir.file("s.besd"), false);
        });
        ProbeEntries out;
        read_sparse_besd_probe_entries(out, reader, 1, e, ProbeEntryFilter(e, {}));
        EXPECT_EQ(names(out), (std::vector<std::string>{"rs0", "rs1", "rs3", "rs4", "rs5"}));
        out.sort_by_position();
        EXPECT_EQ(names(out), (std::vector<std::string>{"rs1", "rs3", "rs4", "rs5", "rs0"}));
        EXPECT_EQ(out.rows, (std::vector<uint32_t>{1, 3, 4, 5, 0}));
        // rs0 moved from first to last place, so its values at index 4 show that sorting carried
        // the whole entry along with its row number.
        EXPECT_EQ(out.entries[4].beta, d.beta[1][0]);
        EXPECT_EQ(out.entries[4].se, d.se[1][0]);
    }
}

}  // namespace
