// The per-SNP trans loop on small in-memory data sets (dense and sparse),
// under --heidi-off, against windows, warnings and ZOX values worked out here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/error.h"
#include "data/summary_data.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "support/temp_files.h"

namespace {

// One SNP in both data sets. make_data derives the frequency and the GWAS effect and p-value from
// the row number, so inserting or moving a row in kRows changes the values of the rows after it.
struct SnpRow {
    const char* name;
    int chr;
    int bp;
    float b, se;     // the QTL pair of probe P1
    double gwas_se;  // -9: missing
};

// P1 sits on chromosome 1 at 150000; cis and trans windows are 100 kb.
const std::vector<SnpRow> kRows = {
    {"rCis", 1, 100000, 1.0f, 0.1f, 0.05},
    {"rEdge", 1, 250000, 1.0f, 0.1f, 0.05},    // exactly at the cis distance: cis
    {"rBeyond", 1, 250001, 0.9f, 0.1f, 0.05},  // one bp further: trans
    {"rA", 2, 500000, 1.0f, 0.1f, 0.04},
    {"rB", 2, 520000, -0.8f, 0.1f, 0.06},
    {"rWeak", 2, 560000, 0.1f, 0.1f, 0.05},
    {"rAlone", 3, 10000, 1.0f, 0.1f, -9},    // trans, no GWAS value, nothing near
    {"rNoGwas", 2, 505000, 1.0f, 0.1f, -9},  // trans, no GWAS value, neighbours present
};

// Inputs of one run. make_data leaves reference as constructed, which is enough here because
// --heidi-off takes frequencies from the QTL data.
struct Data {
    EqtlData qtl;
    GwasData gwas;
    BfileData reference;
};

// Builds the same two probes and eight SNPs in either layout, so both can be held to the same
// expected values. Row s is the same SNP in the QTL and GWAS data, and the include lists are the
// identity.
Data make_data(bool sparse) {
    Data d;
    EqtlData& q = d.qtl;
    for (size_t s = 0; s < kRows.size(); ++s) {
        q.snp_chr.push_back(kRows[s].chr);
        q.snp_name.push_back(kRows[s].name);
        q.snp_gd.push_back(0);
        q.snp_bp.push_back(kRows[s].bp);
        q.snp_allele1.push_back("A");
        q.snp_allele2.push_back("G");
        q.snp_include.push_back(static_cast<int>(s));
        // Differs from row to row, so a frequency read from the wrong row shows up. The three rows
        // that get records have 0.27, 0.28 and 0.29, none of them the constant GWAS frequency of
        // 0.3.
        q.snp_freq.push_back(0.25f + 0.01f * s);
        d.gwas.snp_name.push_back(kRows[s].name);
        d.gwas.allele1.push_back("A");
        d.gwas.allele2.push_back("G");
        d.gwas.beta.push_back(0.02 * (s + 1));
        d.gwas.se.push_back(kRows[s].gwas_se);
        d.gwas.p.push_back(0.001 * (s + 1));
        d.gwas.freq.push_back(0.3);
        d.gwas.n.push_back(1000);
        d.gwas.snp_include.push_back(static_cast<int>(s));
    }
    q.snp_num = kRows.size();
    d.gwas.snp_num = static_cast<uint32_t>(kRows.size());
    // P1 with the values above; P2 on chromosome 3 with weak values only.
    q.probe_chr = {1, 3};
    q.probe_name = {"P1", "P2"};
    q.probe_gd = {0, 0};
    q.probe_bp = {150000, 900000};
    q.probe_gene = {"G1", "G2"};
    q.probe_orientation = {'+', '-'};
    q.probe_include = {0, 1};
    q.probe_num = 2;
    std::vector<std::vector<float>> b(2), se(2);
    for (const SnpRow& r : kRows) {
        b[0].push_back(r.b);
        se[0].push_back(r.se);
        // With 0.1 as standard error z is 0.5, far from significant, so P2 has no trans-eQTL.
        b[1].push_back(0.05f);
        se[1].push_back(0.1f);
    }
    if (!sparse) {
        q.layout = ValueLayout::Dense;
        q.dense_beta = b;
        q.dense_se = se;
        return d;
    }
    q.layout = ValueLayout::Sparse;
    // Each probe has two blocks, effects and then standard errors, and an offset is added after
    // each. With eight rows the offsets become 0, 8, 16, 24, 32, so P2's effects start at 16 and
    // its standard errors at 24.
    q.sparse_offsets = {0};
    // Store P1's entries in reverse row order: the stored order must not matter.
    for (int p = 0; p < 2; ++p) {
        std::vector<int> order;
        // The counter is signed because an unsigned one could never fall below 0 and end the loop.
        for (int s = static_cast<int>(kRows.size()) - 1; s >= 0; --s) order.push_back(s);
        for (int s : order) {
            q.sparse_snp_index.push_back(static_cast<uint32_t>(s));
            q.sparse_values.push_back(b[p][s]);
        }
        q.sparse_offsets.push_back(q.sparse_values.size());
        // The row indices are stored again in the same order, so the k-th effect and the k-th
        // standard error of a probe belong to one SNP.
        for (int s : order) {
            q.sparse_snp_index.push_back(static_cast<uint32_t>(s));
            q.sparse_values.push_back(se[p][s]);
        }
        q.sparse_offsets.push_back(q.sparse_values.size());
    }
    q.value_num = q.sparse_values.size();
    return d;
}

// Windows are in kb, so 100 means 100000 bases. A threshold of 5e-8 needs |z| of about 5.45: the
// strong rows have 8 to 10, rWeak has 1.
ProbeLoopSettings heidi_off_settings() {
    ProbeLoopSettings s;
    s.cis_wind_kb = 100;
    s.trans_wind_kb = 100;
    s.peqtl_trans = 5e-8;
    s.peqtl_zox = 5e-8;
    s.heidi_off = true;
    return s;
}

// Runs the loop with its records returned in results.
void run_in_memory(std::vector<ZoxResult>& results, const Data& d, const ProbeLoopSettings& s) {
    LoopOutput out(results);
    run_trans_snp_zox_probe_loop(out, d.reference, d.gwas, d.qtl, s);
}

// Upper tail of chi-square with one degree of freedom, which for chi2 = z^2 is the two-sided
// normal p-value: 3.84 gives about 0.05.
double chi1_tail(double chi2) { return std::erfc(std::sqrt(chi2 / 2.0)); }

// Counts matches instead of merely finding one, so that a repeated or missing warning fails the
// test.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(TransSnpLoop, EveryTransEqtlIsTestedOnItsOwnWindow) {
    for (bool sparse : {false, true}) {
        Data d = make_data(sparse);
        TempDir dir;
        std::vector<ZoxResult> results;
        testing::internal::CaptureStdout();
        LoopOutput table(dir.file("out.zox"));
        run_trans_snp_zox_probe_loop(table, d.reference, d.gwas, d.qtl, heidi_off_settings());
        std::string out = testing::internal::GetCapturedStdout();
        // The five are rBeyond, rA, rB, rAlone and rNoGwas. The message counts them before their
        // windows are examined, so the two that yield no record are included.
        EXPECT_NE(out.find("5 trans-eQTLs have been detected of probe P1.\n"), std::string::npos) << out;
        EXPECT_NE(out.find("0 trans-eQTLs have been detected of probe P2.\n"), std::string::npos);
        // rAlone has an empty window; rNoGwas is left out of its own window.
        EXPECT_EQ(count_of(out, "WARNING: no SNP fetched for probe P1.\n"), 2u) << out;
        EXPECT_EQ(out.find("Bug here"), std::string::npos);
        EXPECT_EQ(count_of(out, "INFO: the HEIDI test for probe P1 is skipped"), 3u);
        // The figure counts records, not distinct probes: all three belong to P1.
        EXPECT_NE(out.find("Results of 3 probes have been saved in file " + dir.file("out.zox") + ".\n"),
                  std::string::npos);

        // table is still in scope here, so the run itself must have written the rows out by the
        // time it returns.
        std::vector<std::string> lines = split_lines(read_file(dir.file("out.zox")));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0] + "\n",
                  "probeID\tProbeChr\tGene\tProbe_bp\ttopSNP\ttopSNP_chr\ttopSNP_bp\tA1\tA2\tFreq\tb_GWAS\tse_GWAS\t"
                  "p_GWAS\tb_eQTL\tse_eQTL\tp_eQTL\tb_ZOX\tse_ZOX\tp_ZOX\tp_HEIDI\tnsnp_HEIDI\n");
        // Rows in scanning order: rows ascend in dense data, stored order in sparse.
        std::vector<std::string> want =
            sparse ? std::vector<std::string>{"rB", "rA", "rBeyond"} : std::vector<std::string>{"rBeyond", "rA", "rB"};
        for (size_t r = 0; r < 3; ++r) {
            std::vector<std::string> cells;
            size_t start = 0;
            const std::string& line = lines[r + 1];
            // The loop has no condition: the piece after the last tab must also be stored before
            // the break, and empty cells are kept, so the column count is exact.
            for (size_t at = line.find('\t');; at = line.find('\t', start)) {
                cells.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
                if (at == std::string::npos) break;
                start = at + 1;
            }
            ASSERT_EQ(cells.size(), 21u) << line;
            EXPECT_EQ(cells[0], "P1");
            EXPECT_EQ(cells[1], "1");
            EXPECT_EQ(cells[2], "G1");
            EXPECT_EQ(cells[3], "150000");
            // The record is for the SNP that was scanned, not the strongest in reach: rB with z =
            // -8 keeps its own row although rA with z = 10 lies 20000 bases away.
            EXPECT_EQ(cells[4], want[r]);
            // The table prints NA where the in-memory record holds -9.
            EXPECT_EQ(cells[19], "NA");
            EXPECT_EQ(cells[20], "NA");
            size_t s = 0;
            while (kRows[s].name != want[r]) ++s;
            EXPECT_EQ(cells[6], std::to_string(kRows[s].bp));
            // Under --heidi-off the frequency is the .esi one.
            EXPECT_NEAR(std::stod(cells[9]), 0.25 + 0.01 * s, 1e-6);
            const double bg = 0.02 * (s + 1), sg = kRows[s].gwas_se, be = kRows[s].b, sse = kRows[s].se;
            const double bz = bg / be;
            // Standard error of a ratio of two estimates. For rA, bg = 0.08, sg = 0.04, be = 1 and
            // sse = 0.1 give a variance of 0.000064 + 0.0016 = 0.001664, so sz is about 0.0408 and
            // the p-value about 0.05.
            const double sz = std::sqrt((sse * sse * bg * bg + sg * sg * be * be) / std::pow(be, 4));
            EXPECT_NEAR(std::stod(cells[16]), bz, 1e-5 * std::fabs(bz));
            EXPECT_NEAR(std::stod(cells[17]), sz, 1e-5 * sz);
            EXPECT_NEAR(std::stod(cells[18]), chi1_tail(bz * bz / (sz * sz)), 1e-6 * chi1_tail(bz * bz / (sz * sz)));
            // The tolerance is relative because these p-values are tiny, near 1.5e-23 for z = 10;
            // a fixed one would accept nearly anything.
            EXPECT_NEAR(std::stod(cells[15]), chi1_tail(be * be / (sse * sse)),
                        1e-6 * chi1_tail(be * be / (sse * sse)));
        }
    }
}

TEST(TransSnpLoop, InMemoryRecordsReplaceOldOnesAndKeepTheRawHeidiCount) {
    Data d = make_data(false);
    // Four old records against three new ones: a run that appended, or overwrote without
    // shrinking, would leave the wrong size.
    std::vector<ZoxResult> results(4);
    results[0].probe_id = "stale";
    testing::internal::CaptureStdout();
    run_in_memory(results, d, heidi_off_settings());
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].snp, "rBeyond");
    EXPECT_EQ(results[0].probe_id, "P1");
    // The orientation has no column in the written table, so it can be checked only in memory.
    EXPECT_EQ(results[0].orientation, '+');
    EXPECT_EQ(results[0].p_heidi, -9);
    EXPECT_EQ(results[0].nsnp_heidi, -9);
    EXPECT_NE(out.find("Results of 3 probes have been returned.\n"), std::string::npos);
}

TEST(TransSnpLoop, TargetSnpIsRecognisedByNameInEveryWindowThatHoldsIt) {
    Data d = make_data(false);
    ProbeLoopSettings s = heidi_off_settings();
    s.target_snp = "rB";
    std::vector<ZoxResult> results;
    testing::internal::CaptureStdout();
    run_in_memory(results, d, s);
    std::string out = testing::internal::GetCapturedStdout();
    // Windows of rA, rB and rNoGwas hold rB; those of rBeyond and rAlone do not.
    ASSERT_EQ(results.size(), 3u);
    // The same SNP is reported once per window with no merging of duplicates. rNoGwas, absent from
    // its own window, still yields a record because rB is 15000 bases away.
    for (const ZoxResult& r : results) EXPECT_EQ(r.snp, "rB");
    EXPECT_EQ(count_of(out, "WARNING: can't find target SNP rB for probe P1.\n"), 2u);
}

TEST(TransSnpLoop, InstrumentThresholdAndTransThresholdBoundary) {
    Data d = make_data(false);
    ProbeLoopSettings s = heidi_off_settings();
    s.peqtl_trans = 1e-3;
    s.peqtl_zox = 1e-40;  // every trans SNP misses the instrument threshold
    std::vector<ZoxResult> results;
    testing::internal::CaptureStdout();
    run_in_memory(results, d, s);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(results.empty());
    // Three and not five: rAlone and rNoGwas have no usable window entry of their own and do not
    // get as far as this check.
    EXPECT_EQ(count_of(out, "WARNING: no trans-eQTL passed a p-value threshold (--peqtl-zox)"), 3u) << out;

    // A p-value that, in single precision, equals the threshold is a trans eQTL.
    const float z = -0.8f / 0.1f;
    // Rounded to float to match the precision in which the boundary is decided; widening it back
    // to double for peqtl_trans changes nothing.
    const float p = static_cast<float>(std::erfc(std::sqrt(static_cast<double>(z * z) / 2.0)));
    s = heidi_off_settings();
    s.peqtl_trans = p;
    // Lets every instrument through, so only the trans threshold affects the count.
    s.peqtl_zox = 1.0;
    testing::internal::CaptureStdout();
    run_in_memory(results, d, s);
    out = testing::internal::GetCapturedStdout();
    // rB (z = -8) is the weakest of the five.
    EXPECT_NE(out.find("5 trans-eQTLs have been detected of probe P1.\n"), std::string::npos) << out;
    // Slightly below rB's p-value, so rB alone drops out: the other four have |z| of 9 or more and
    // p-values thousands of times smaller.
    s.peqtl_trans = std::nextafter(static_cast<double>(p), 0.0) * (1 - 1e-7);
    testing::internal::CaptureStdout();
    run_in_memory(results, d, s);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("4 trans-eQTLs have been detected of probe P1.\n"), std::string::npos) << out;
}

TEST(TransSnpLoop, UnopenableOutputEndsTheRun) {
    Data d = make_data(false);
    std::vector<ZoxResult> results;
    testing::internal::CaptureStdout();
    try {
        // Both the opening and the run sit inside the try, so the test holds whichever of them
        // raises the error.
        LoopOutput table("/nonexistent_dir_zox/out.zox");
        run_trans_snp_zox_probe_loop(table, d.reference, d.gwas, d.qtl, heidi_off_settings());
        FAIL() << "no failure";
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.status(), 1);
        EXPECT_EQ(std::string(e.what()), "ERROR: open error /nonexistent_dir_zox/out.zox\n");
    }
    // Ends the capture even though the text is not needed; only one stdout capture can be active
    // at a time, and a later test may start its own.
    testing::internal::GetCapturedStdout();
}
