// The trans probe loop in process: the in-memory records, the HEIDI skip rule
// and a failing table write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/chi_square.h"
#include "common/error.h"
#include "data/summary_data.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "support/temp_files.h"

namespace {

// Two probes on chromosome 1 and six SNPs: three around 1 Mb on chromosome 1
// (cis for both probes) and three on chromosome 2, where probe 0 has a strong
// trans eQTL at the middle SNP; probe 1 has only weak values.
struct Data {
    EqtlData qtl;
    GwasData gwas;
    BfileData reference;
};

Data make_data() {
    Data d;
    EqtlData& q = d.qtl;
    q.snp_chr = {1, 1, 1, 2, 2, 2};
    q.snp_bp = {1000000, 1010000, 1020000, 500000, 510000, 520000};
    for (int s = 0; s < 6; ++s) {
        q.snp_name.push_back("s" + std::to_string(s));
        q.snp_allele1.push_back("A");
        q.snp_allele2.push_back("G");
        q.snp_freq.push_back(0.1f * static_cast<float>(s + 1));
        q.snp_include.push_back(s);
    }
    q.snp_gd.assign(6, 0);
    q.snp_num = 6;
    q.probe_chr = {1, 1};
    q.probe_bp = {1005000, 1015000};
    q.probe_name = {"p0", "p1"};
    q.probe_gene = {"g0", "g1"};
    q.probe_orientation = {'+', '-'};
    q.probe_include = {0, 1};
    q.probe_num = 2;
    q.layout = ValueLayout::Dense;
    q.dense_beta = {{1, 1, 1, 0.3f, 0.9f, 0.5f}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}};
    q.dense_se = {{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f}};
    GwasData& g = d.gwas;
    g.snp_num = 6;
    g.snp_name = q.snp_name;
    g.beta = {0, 0, 0, 0.02, 0.045, 0.01};
    g.se = {0.01, 0.01, 0.01, 0.01, 0.01, 0.01};
    g.p = {1, 1, 1, 0.5, 1e-60, 0.3};
    d.reference.snp_include = {0, 1, 2, 3, 4, 5};
    d.reference.mu = {0.2, 0.4, 0.6, 0.8, 1.2, 1.0};
    return d;
}

ProbeLoopSettings settings() {
    ProbeLoopSettings s;
    s.cis_wind_kb = 100;
    s.trans_wind_kb = 50;
    s.heidi_off = true;
    return s;
}

// Runs the loop with its records returned in results.
void run_in_memory(std::vector<ZoxResult>& results, const Data& d, const ProbeLoopSettings& s) {
    LoopOutput out(results);
    run_trans_zox_probe_loop(out, d.reference, d.gwas, d.qtl, s);
}

TEST(TransProbeLoop, InMemoryRecordsReplaceOldOnes) {
    Data d = make_data();
    std::vector<ZoxResult> results(3);
    testing::internal::CaptureStdout();
    run_in_memory(results, d, settings());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(results.size(), 1u);
    const ZoxResult& r = results[0];
    EXPECT_EQ(r.probe_id, "p0");
    EXPECT_EQ(r.snp, "s4");
    EXPECT_EQ(r.snp_chr, 2);
    EXPECT_FLOAT_EQ(r.freq, 0.5f);
    EXPECT_FLOAT_EQ(r.b_zox, 0.045f / 0.9f);
    EXPECT_DOUBLE_EQ(r.p_gwas, 1e-60);
    EXPECT_EQ(r.p_heidi, -9);
    EXPECT_EQ(r.nsnp_heidi, -9);
    EXPECT_NE(out.find("WARNING: no trans-eQTL for probe p1 at the p-value threshold 5.000000e-08.\n"),
              std::string::npos);
    EXPECT_NE(out.find("Results of 1 probes have been returned.\n"), std::string::npos);
}

TEST(TransProbeLoop, HeidiSkippedAbovePzoxAndRowWritten) {
    Data d = make_data();
    TempDir dir;
    ProbeLoopSettings s = settings();
    s.heidi_off = false;
    s.pzox = 1e-300;  // p_ZOX is far above it: the reference is never consulted
    std::vector<ZoxResult> results;
    testing::internal::CaptureStdout();
    LoopOutput table(dir.file("t.zox"));
    run_trans_zox_probe_loop(table, d.reference, d.gwas, d.qtl, s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("INFO: the HEIDI test for probe p0 is skipped because HEIDI test is turned off by the "
                       "--heidi-off option or p_ZOX does not pass the 1.000000e-300 threshold.\n"),
              std::string::npos);
    std::vector<std::string> lines = split_lines(read_file(dir.file("t.zox")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\ts4")), "p0\t1\tg0\t1005000\t2\t500000\t520000");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 6), "\tNA\tNA");
    // The frequency is half the reference's mean count when HEIDI is on.
    EXPECT_NE(lines[1].find("\tA\tG\t0.6\t"), std::string::npos) << lines[1];
}

TEST(TransProbeLoop, FailedWriteIsAnErrorNotSaved) {
    Data d = make_data();
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("full.zox").c_str()), 0);
    std::vector<ZoxResult> results;
    testing::internal::CaptureStdout();
    try {
        LoopOutput table(dir.file("full.zox"));
        run_trans_zox_probe_loop(table, d.reference, d.gwas, d.qtl, settings());
        testing::internal::GetCapturedStdout();
        FAIL() << "saved";
    } catch (const ZoxError& e) {
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(e.what()).find("ERROR: "), 0u);
        EXPECT_NE(std::string(e.what()).find(dir.file("full.zox")), std::string::npos);
        EXPECT_EQ(out.find("have been saved"), std::string::npos);
    }
}

// The trans tables show a HEIDI p-value only when it is above 0 (the cis table
// also shows 0); the SNP count is shown + 1 from 1 up.
// Only a usable pair outside the cis window at the trans threshold opens a
// region: one just below the threshold's p does, one just above does not, nor
// a strong pair in the cis window or at a SNP without GWAS data.
TEST(TransProbeLoop, ARegionOpensAtTheThresholdOnlyFromAUsableTransPair) {
    Data d = make_data();
    EqtlData& q = d.qtl;
    q.probe_chr = {1, 1, 1};
    q.probe_bp = {1005000, 1005000, 1005000};
    q.probe_name = {"p0", "p1", "p2"};
    q.probe_gene = {"g0", "g1", "g2"};
    q.probe_orientation = {'+', '+', '+'};
    q.probe_include = {0, 1, 2};
    q.probe_num = 3;
    // se 1: z = b. Probe 0's SNP 3 lies just inside the 5e-8 threshold, probe 1's just outside.
    const double p_threshold = 5e-8;
    float inside = 5.4513f, outside = 5.4513f;
    while (!(chi_square_p_value(static_cast<double>(inside) * inside, 1) <= p_threshold))
        inside = std::nextafter(inside, 10.0f);
    outside = std::nextafter(inside, 0.0f);
    ASSERT_GT(chi_square_p_value(static_cast<double>(outside) * outside, 1), p_threshold);
    d.gwas.se[4] = -9;  // no GWAS data at SNP 4
    q.dense_beta = {{0.1f, 0.1f, 0.1f, inside, 0.1f, 0.1f},
                    {0.1f, 0.1f, 0.1f, outside, 0.1f, 0.1f},
                    {20.0f, 0.1f, 0.1f, 0.1f, 20.0f, 0.1f}};
    q.dense_se.assign(3, std::vector<float>(6, 1.0f));
    ProbeLoopSettings s = settings();
    s.peqtl_trans = p_threshold;
    s.peqtl_zox = 1;
    for (int threads : {1, 3}) {
        s.threads = threads;
        std::vector<ZoxResult> results;
        testing::internal::CaptureStdout();
        run_in_memory(results, d, s);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(results.size(), 1u) << threads;
        EXPECT_EQ(results[0].probe_id, "p0");
        EXPECT_EQ(results[0].snp, "s3");
        for (const char* probe : {"p1", "p2"})
            EXPECT_NE(out.find(std::string("WARNING: no trans-eQTL for probe ") + probe + " at the p-value threshold"),
                      std::string::npos)
                << probe;
        EXPECT_EQ(out.find("WARNING: no trans-eQTL for probe p0 "), std::string::npos);
    }
}

TEST(TransTableLine, HeidiCellsAndRegionCells) {
    struct Case {
        double p_heidi;
        int32_t nsnp;
        const char* tail;
    };
    const Case cases[] = {
        {0.0, 4, "\tNA\t5"},  {2.5e-300, 4, "\t2.500000e-300\t5"}, {0.03, 1, "\t3.000000e-02\t2"}, {-1, 0, "\tNA\tNA"},
        {-9, -9, "\tNA\tNA"},
    };
    for (const Case& c : cases) {
        ZoxRow row;
        row.probe_id = "p0";
        row.probe_chr = 1;
        row.gene = "g0";
        row.probe_bp = 1005000;
        row.snp = "s4";
        row.p_heidi = c.p_heidi;
        row.nsnp_heidi = c.nsnp;
        std::string region = "kept";
        append_trans_region_line(region, row, 2, 0, 3000000000LL);
        std::string plain;
        append_trans_zox_line(plain, row);
        const std::string tail = std::string(c.tail) + "\n";
        SCOPED_TRACE(c.tail);
        const std::string region_head = "keptp0\t1\tg0\t1005000\t2\t0\t3000000000\ts4\t";
        const std::string plain_head = "p0\t1\tg0\t1005000\ts4\t";
        EXPECT_EQ(region.substr(0, region_head.size()), region_head);
        EXPECT_EQ(region.substr(region.size() - tail.size()), tail);
        EXPECT_EQ(plain.substr(0, plain_head.size()), plain_head);
        EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
    }
}

}  // namespace
