// The probe loop of the plot exports on generated data loaded in-process,
// against the independent instrument, ZOX and HEIDI computation of the
// analysis tests; and the loader of one probe's QTL values as GWAS data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "data/summary_data.h"
#include "data/summary_io.h"
#include "engine/probe_loop.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "support/capture.h"
#include "support/example_data.h"
#include "support/temp_files.h"

namespace {

// Runs the probe loop used for plot exports on example data and compares its records and HEIDI SNP
// blocks with values computed by the test helpers. loaded() writes and reads the data once,
// keeping both the engine's structures and the helpers' own reading of the same files. run_loop
// passes the engine's structures to the loop, and check_blocks tests the returned lists against
// the helpers' reading. The last test is independent of this data: it fills a small QTL set by
// hand and turns one probe's values into a GWAS record, from dense and then sparse storage.
struct Loaded {
    TempDir dir;
    ExampleInputs in;
    BfileData ref;
    GwasData gwas;
    EqtlData qtl;
};

// The example data aligned as the cis analysis aligns them (every SNP and probe kept).
Loaded& loaded() {
    // Built on the first call and shared by later ones, so repeated runs give comparable results
    // only while the loop leaves the loaded data unchanged.
    static std::unique_ptr<Loaded> l;
    if (!l) {
        l = std::make_unique<Loaded>();
        const std::string prefix = make_example(l->dir, "plot", {});
        l->in = read_example(prefix);
        Captured c = capture([&] {
            read_gwas_summary(l->gwas, prefix + ".ma");
            read_esi_file(l->qtl, prefix + ".esi", false);
            read_plink_fam(l->ref, prefix + ".fam");
            read_plink_bim(l->ref, prefix + ".bim");
            check_reference_gwas_eqtl_alleles(l->ref, l->gwas, l->qtl);
            // The bed comes after the fam and bim, which supply the sample and SNP counts needed
            // to read it, and the frequencies are computed from its genotypes.
            read_plink_bed(l->ref, prefix + ".bed");
            calculate_allele_frequencies(l->ref);
            compact_gwas_to_include_list(l->gwas);
            read_epi_file(l->qtl, prefix + ".epi", false);
            read_besd_file(l->qtl, prefix + ".besd", false);
        });
        EXPECT_FALSE(c.ended) << c.message;
    }
    return *l;
}

// Returns the first match, or -1 when the name is absent. In check_blocks a -1 matches no stored
// row, so the assertion there reports it.
int index_of(const std::vector<std::string>& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

PlotLoopLists run_loop(const ProbeLoopSettings& s, double phet, std::string* out) {
    Loaded& l = loaded();
    PlotLoopLists lists;
    Captured c = capture([&] { run_zox_probe_loop_for_plot(lists, l.ref, l.gwas, l.qtl, s, phet); });
    EXPECT_FALSE(c.ended) << c.message;
    // Callers that do not need the printed text pass a null pointer.
    if (out) *out = c.out;
    return lists;
}

// The lists' invariants, and each block against the probe's own values: the
// block holds the HEIDI SNP count, its SNPs are significant cis SNPs of the
// probe, and r is the genotype correlation with the block's strongest SNP.
void check_blocks(const PlotLoopLists& lists, double phet) {
    const ExampleInputs& in = loaded().in;
    const HeidiSnpBlocks& b = lists.heidi_snps;
    // Block k covers entries offsets[k] up to but not including offsets[k + 1], which takes one
    // more offset than there are probes. Two blocks of 5 and 3 SNPs would give offsets 0, 5, 8 and
    // eight names and r values.
    ASSERT_EQ(b.offsets.size(), lists.passing_probes.size() + 1);
    EXPECT_EQ(b.offsets[0], 0);
    ASSERT_EQ(b.names.size(), static_cast<size_t>(b.offsets.back()));
    ASSERT_EQ(b.r.size(), b.names.size());
    // A probe passes when its p_heidi is at least phet. A record with -9, where HEIDI gave no
    // result, fails for any phet from 0 up.
    std::set<std::string> passing;
    for (const ZoxResult& r : lists.results)
        if (r.p_heidi >= phet) passing.insert(r.probe_id);
    EXPECT_EQ(passing, std::set<std::string>(lists.passing_probe_names.begin(), lists.passing_probe_names.end()));
    for (size_t k = 0; k < lists.passing_probes.size(); ++k) {
        // The passing list holds indices that are used directly on the example's probe list. This
        // works because the alignment keeps every probe.
        const int j = lists.passing_probes[k];
        EXPECT_EQ(in.probe[j], lists.passing_probe_names[k]);
        const ZoxResult* rec = nullptr;
        for (const ZoxResult& r : lists.results)
            if (r.probe_id == in.probe[j]) rec = &r;
        ASSERT_NE(rec, nullptr);
        const int from = b.offsets[k], to = b.offsets[k + 1];
        // nsnp_heidi is one less than the block's size: a block of 12 SNPs goes with a record of
        // 11.
        EXPECT_EQ(to - from, rec->nsnp_heidi + 1) << in.probe[j];
        // The strongest SNP of the block by |z|.
        int top = -1;
        double best = -1;
        std::vector<int> rows;
        for (int e = from; e < to; ++e) {
            const int s = index_of(in.snp, b.names[e]);
            // b and se are stored in parallel to rows[j], so the SNP's position among the probe's
            // stored values is needed here, not its row in the SNP list.
            const int kk = [&] {
                for (size_t i = 0; i < in.rows[j].size(); ++i)
                    if (in.rows[j][i] == s) return static_cast<int>(i);
                return -1;
            }();
            ASSERT_GE(kk, 0) << b.names[e] << " is not a stored SNP of " << in.probe[j];
            const double z = std::fabs(in.b[j][kk] / in.se[j][kk]);
            // A squared z above 10 means a QTL p-value below about 1.57e-3.
            EXPECT_GT(z * z, 10.0);
            rows.push_back(s);
            // The strict comparison keeps the first SNP when two have the same |z|.
            if (z > best) best = z, top = s;
        }
        // A second pass is needed because the strongest SNP, the reference for every r, is known
        // only after the whole block has been seen. r is the signed correlation, not its square.
        for (int e = from; e < to; ++e) {
            const int s = rows[static_cast<size_t>(e - from)];
            const double want = s == top ? 1.0 : correlation(in.dosage[s], in.dosage[top]);
            EXPECT_NEAR(b.r[e], want, 1e-9) << in.probe[j] << " " << b.names[e];
        }
    }
}

}  // namespace

TEST(PlotProbeLoop, RecordsMatchTheIndependentComputation) {
    const ExampleInputs& in = loaded().in;
    std::string out;
    const double phet = 0.01;
    PlotLoopLists lists = run_loop(ProbeLoopSettings{}, phet, &out);
    EXPECT_NE(out.find("Performing ZOX analysis (ZOX and HEIDI tests)..... \n"), std::string::npos);
    EXPECT_NE(out.find("Results of " + std::to_string(lists.results.size()) + " probes have been returned.\n"),
              std::string::npos);
    // Counts the probes for which the helpers expect a result. Each of them must have a record,
    // and the equal totals at the end then rule out surplus records.
    size_t expected = 0;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        ExpectedRow want;
        std::vector<int> ws;
        if (!expected_zox(in, static_cast<int>(j), ExpectedSettings{}, &want, &ws)) continue;
        ++expected;
        const ZoxResult* rec = nullptr;
        for (const ZoxResult& r : lists.results)
            if (r.probe_id == in.probe[j]) rec = &r;
        ASSERT_NE(rec, nullptr) << in.probe[j];
        EXPECT_EQ(rec->snp, want.snp);
        EXPECT_FLOAT_EQ(rec->b_zox, static_cast<float>(want.b_zox));
        EXPECT_NEAR(rec->p_zox, want.p_zox, 1e-5 * want.p_zox);
        // m is the helper's SNP count for the HEIDI test with the top SNP included, hence the + 1
        // when nsnp_heidi is compared.
        int m = -9;
        bool pruned = false;
        const double p = expected_heidi_default(in, static_cast<int>(j), ws, HeidiOptions{}, &m, &pruned);
        // A negative expected p means that HEIDI gives no value for this probe, so the record must
        // hold a negative marker too.
        if (p < 0) {
            EXPECT_LT(rec->p_heidi, 0) << in.probe[j];
        } else {
            EXPECT_NEAR(rec->p_heidi, p, 1e-4 * p) << in.probe[j];
            EXPECT_EQ(rec->nsnp_heidi + 1, m);
        }
    }
    EXPECT_EQ(lists.results.size(), expected);
    // Some probes must pass and some must not; otherwise the filtering by phet would go untested.
    EXPECT_FALSE(lists.passing_probes.empty());
    EXPECT_LT(lists.passing_probes.size(), lists.results.size());
    check_blocks(lists, phet);
}

TEST(PlotProbeLoop, PassingListsFollowPhetAndTheGate) {
    struct Case {
        std::string name;
        ProbeLoopSettings s;
        double phet;
    } cases[] = {
        {"default phet", ProbeLoopSettings{}, 0.0},
        {"strict phet", ProbeLoopSettings{}, 0.2},
        {"original method",
         [] {
             // Each small function starts from default settings and changes just what its case is
             // about.
             ProbeLoopSettings s;
             s.heidi_default_method = false;
             return s;
         }(),
         0.01},
        {"overlap",
         [] {
             ProbeLoopSettings s;
             s.sample_overlap = true;
             s.pmecs = 0.3;
             return s;
         }(),
         0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        PlotLoopLists lists = run_loop(c.s, c.phet, &out);
        ASSERT_FALSE(lists.results.empty());
        check_blocks(lists, c.phet);
        // With sample overlap on, the loop has to estimate a correlation between the two data
        // sets, and the printed line shows that this step ran.
        if (c.s.sample_overlap) {
            EXPECT_NE(out.find("The estimated correlation is "), std::string::npos);
        }
    }
    // Nothing passes a phet above every p_HEIDI: only the leading offset remains.
    PlotLoopLists none = run_loop(ProbeLoopSettings{}, 1.0, nullptr);
    EXPECT_TRUE(none.passing_probes.empty());
    EXPECT_EQ(none.heidi_snps.offsets, std::vector<int32_t>{0});
    EXPECT_TRUE(none.heidi_snps.names.empty());
    // A p_ZOX gate that every probe fails: the INFO line, records with -9, no lists.
    ProbeLoopSettings gate;
    // The limit is tiny but above 0, so an ordinary p_ZOX fails it while an extremely small one
    // could still pass.
    gate.pzox = 1e-300;
    std::string out;
    PlotLoopLists gated = run_loop(gate, 0.0, &out);
    int stopped = 0;
    for (const ZoxResult& r : gated.results) {
        // Records whose p_ZOX meets the limit are left out, because HEIDI is not skipped for them.
        if (!(r.p_zox > gate.pzox)) continue;
        ++stopped;
        EXPECT_NE(out.find("INFO: the HEIDI test for probe " + r.probe_id +
                           " is skipped because HEIDI test is turned "
                           "off by the --heidi-off option or p_ZOX does not pass the 1.000000e-300 threshold.\n"),
                  std::string::npos);
        EXPECT_EQ(r.p_heidi, -9);
        EXPECT_EQ(r.nsnp_heidi, -9);
        // phet is 0 in this run, so the -9 alone has to keep the probe out of the passing list.
        EXPECT_EQ(std::count(gated.passing_probe_names.begin(), gated.passing_probe_names.end(), r.probe_id), 0);
    }
    // Without this count the loop above could succeed without having checked a single gated probe.
    EXPECT_GT(stopped, 5);
}

TEST(PlotProbeLoop, TargetMustLieInTheProbesCisWindow) {
    const ExampleInputs& in = loaded().in;
    PlotLoopLists top = run_loop(ProbeLoopSettings{}, 0.0, nullptr);
    ASSERT_FALSE(top.results.empty());
    ProbeLoopSettings s;
    // The target is the top SNP of an existing record, so at least one probe is known to have it
    // in its window.
    s.target_snp = top.results[0].snp;
    PlotLoopLists lists = run_loop(s, 0.0, nullptr);
    const int t = index_of(in.snp, s.target_snp);
    size_t holding = 0;
    for (size_t j = 0; j < in.probe.size(); ++j) {
        // A probe should get a record when the target is on its chromosome, at most 2,000,000
        // bases away on either side with the limit included, and among its stored SNPs.
        const bool in_window = in.chr[t] == in.probe_chr[j] && std::abs(in.bp[t] - in.probe_bp[j]) <= 2000000 &&
                               std::find(in.rows[j].begin(), in.rows[j].end(), t) != in.rows[j].end();
        bool present = false;
        for (const ZoxResult& r : lists.results)
            if (r.probe_id == in.probe[j]) {
                present = true;
                // The record must report the target even for probes whose own strongest SNP is a
                // different one.
                EXPECT_EQ(r.snp, s.target_snp);
            }
        EXPECT_EQ(present, in_window) << in.probe[j];
        holding += in_window;
    }
    // More than one probe must hold the target and at least one must not, so both outcomes of the
    // window rule are seen.
    EXPECT_GT(holding, 1u);
    EXPECT_LT(holding, in.probe.size());
}

TEST(LoadGwasFromBesdProbe, OneRowPerValueWithMissingSampleSize) {
    EqtlData q;
    q.snp_name = {"a", "b", "c", "d"};
    q.snp_allele1 = {"A", "C", "G", "T"};
    q.snp_allele2 = {"G", "T", "A", "C"};
    q.snp_freq = {0.1f, -9.0f, 0.3f, 0.4f};
    q.snp_bp = {10, 20, 30, 40};
    // Index 2, SNP c, is left out here although it has valid values for the probe, so leaving it
    // out can only come from this list.
    q.snp_include = {0, 1, 3};
    q.snp_num = 4;
    q.probe_num = 2;
    q.layout = ValueLayout::Dense;
    q.dense_beta = {{1, 1, 1, 1}, {0.3f, -0.2f, 0.5f, 0.4f}};
    // The -9 standard error marks SNP b as missing for probe 1. The row for probe 0 is filler that
    // must not be picked up.
    q.dense_se = {{1, 1, 1, 1}, {0.1f, -9.0f, 0.1f, 0.2f}};
    GwasData g;
    // Stale contents of a different length show that loading replaces the earlier record.
    g.n = {5, 5, 5, 5, 5};
    g.snp_include = {7};
    load_gwas_from_besd_probe(g, q, 1);
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"a", "d"}));  // b is missing, c not included
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1}));
    EXPECT_EQ(g.n, (std::vector<int>{-9, -9}));
    EXPECT_EQ(g.snp_bp, (std::vector<int>{10, 40}));
    EXPECT_EQ(g.allele1[1], "T");
    // The source values are floats, so the expected number is a widened 0.4f; a plain double 0.4
    // differs from it by about 6e-9.
    EXPECT_DOUBLE_EQ(g.freq[1], static_cast<double>(0.4f));
    EXPECT_DOUBLE_EQ(g.beta[1], static_cast<double>(0.4f));
    // SNP a has z = 0.3 / 0.1 = 3, so its two-sided p is erfc(3 / sqrt(2)), about 0.0027.
    EXPECT_NEAR(g.p[0], std::erfc(3.0 / std::sqrt(2.0)), 1e-6 * g.p[0]);
    EXPECT_EQ(g.snp_num, 2u);
    // The lookup by name must follow the new rows: d had index 3 in the QTL data and is row 1
    // here.
    EXPECT_EQ(g.snp_row("d"), 1);

    // Sparse: stored order, stored SNPs outside the include list left out.
    q.layout = ValueLayout::Sparse;
    q.dense_beta.clear();
    q.dense_se.clear();
    // Each probe has two runs of values, effects and then standard errors. Probe 0 is empty; probe
    // 1 has effects at 0 to 2 and errors at 3 to 5, with the SNP indices 3, 2, 0 repeated for both
    // runs. Leaving out index 2 gives d and then a.
    q.sparse_offsets = {0, 0, 0, 3, 6};
    q.sparse_snp_index = {3, 2, 0, 3, 2, 0};
    q.sparse_values = {0.4f, 0.5f, -0.3f, 0.1f, 0.1f, 0.1f};
    q.value_num = 6;
    load_gwas_from_besd_probe(g, q, 1);
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"d", "a"}));
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1}));
    EXPECT_DOUBLE_EQ(g.beta[1], static_cast<double>(-0.3f));
    EXPECT_EQ(g.n, (std::vector<int>{-9, -9}));
    // Compaction of the record keeps every row.
    compact_gwas_to_include_list(g);
    EXPECT_EQ(g.snp_name, (std::vector<std::string>{"d", "a"}));
    // Probe 0 has no stored values, so the result is an empty record, and the rows of the previous
    // load must be gone.
    load_gwas_from_besd_probe(g, q, 0);
    EXPECT_TRUE(g.snp_name.empty());
    // With two probes the valid indices are 0 and 1, so index 2 must end the run.
    Captured c = capture([&] { load_gwas_from_besd_probe(g, q, 2); });
    EXPECT_TRUE(c.ended);
}
