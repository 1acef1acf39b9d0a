/*
 * Checks how SNPs inside a probe's hybridization region are excluded, from parsing the region file
 * to filling a probe workspace. Each case starts from a fresh data set, loads regions into its
 * eQTL data from a temporary file, then fills a workspace and looks at the SNP rows kept and the
 * text printed. The regions are held in the eQTL data itself, so the file has to be read before
 * the fill. Malformed input ends the run, which the tests observe through the captured status and
 * message.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/summary_data.h"
#include "engine/workspace.h"
#include "genotype/bfile.h"
#include "genotype/ld_file.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Three probes and six SNPs on chromosome 1 (bp 1000, 1999, 2000, 2500, 3000,
// 3001), every SNP in the cis window of probe 0 and 1.
struct Data {
    EqtlData qtl;
    GwasData gwas;
    BfileData ref;
    LdSnpInfo ld;
    Data() {
        qtl.probe_name = {"pA", "pB", "pC"};
        qtl.probe_chr = {1, 1, 1};
        // The tests pass a window of 100000 bases: pA and pB reach all six SNPs, while pC's window
        // begins at 800000, beyond the last SNP at 3001.
        qtl.probe_bp = {2500, 2400, 900000};
        qtl.probe_gene = {"GA", "GB", "GC"};
        qtl.probe_orientation = {'+', '-', '+'};
        qtl.probe_num = 3;
        for (int p = 0; p < 3; ++p) {
            qtl.probe_map[qtl.probe_name[p]] = p;
            qtl.probe_include.push_back(p);
        }
        // Chosen around the region 1999-3000: two SNPs sit exactly on its ends, and 3001 is one
        // base outside.
        qtl.snp_bp = {1000, 1999, 2000, 2500, 3000, 3001};
        for (int s = 0; s < 6; ++s) {
            qtl.snp_chr.push_back(1);
            qtl.snp_name.push_back("s" + std::to_string(s));
            qtl.snp_allele1.push_back("T");
            qtl.snp_allele2.push_back("C");
            // s1 has no frequency; the -9 reappears as it stands in the expected technical eQTL
            // line.
            qtl.snp_freq.push_back(s == 1 ? -9.0f : 0.25f);
            qtl.snp_include.push_back(s);
            gwas.beta.push_back(0.01);
            gwas.se.push_back(0.02);
            gwas.p.push_back(0.3);
            // The reference and the LD file list the same six rows, so both forms of the fill can
            // be held to the same result.
            ref.snp_include.push_back(s);
            ref.mu.push_back(1.0);
            ld.snp_include.push_back(s);
            ld.snp_freq.push_back(0.4f);
        }
        qtl.snp_num = 6;
        qtl.layout = ValueLayout::Dense;
        qtl.dense_beta.assign(3, std::vector<float>(6, 0.5f));
        qtl.dense_se.assign(3, std::vector<float>(6, 0.1f));
        // Every other pair has z = 5; this one gives -2.5, so the printed line can be traced to pA
        // and s1 alone.
        qtl.dense_beta[0][1] = -0.25f;
    }
};

// Changes d.qtl in place, so a later cis_rows call on the same d sees these regions. A parse
// failure comes back in the Captured result instead of stopping the test program.
Captured read_regions(Data& d, const std::string& text) {
    TempDir dir;
    const std::string path = dir.file("hyb.txt");
    write_file(path, text);
    return capture([&] { read_probe_hybridization_regions(d.qtl, path); });
}

// Uses a new workspace per call, so the returned rows come from this fill only. Pass null for
// shown when the printed text doesn't matter.
std::vector<int32_t> cis_rows(const Data& d, int probe, bool ld_form, std::string* shown) {
    ProbeWorkspace ws;
    ws.probe_index = probe;
    Captured c = capture([&] {
        if (ld_form)
            fill_probe_workspace_cis_ld_file(d.ld, d.gwas, d.qtl, ws, "", 100000, false);
        else
            fill_probe_workspace_cis(d.ref, d.gwas, d.qtl, ws, "", 100000, false);
    });
    if (shown) *shown = c.out;
    return ws.snp_index;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Resumes one character after each match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(HybridizationRegions, ReadsIntervalsWhateverTheSeparators) {
    struct Case {
        std::string text;
        // Expected values per probe in the order pA, pB, pC; -9 marks a probe without a region.
        // The count takes matched lines, not probes: two lines for pC count as 2 though only the
        // last is kept.
        std::vector<int> start, end;
        std::string count_line;
    } cases[] = {
        {"1 pA 1999 3000\n", {1999, -9, -9}, {3000, -9, -9}, "1 rows are included from"},
        {"1,pA,1999,3000\r\n1\tpB\t5\t5\textra words\n", {1999, 5, -9}, {3000, 5, -9}, "2 rows"},
        // Unknown probes are skipped, whatever their numbers; a later line wins.
        {"1 nope x -1\n1 pC 1 2\n1 pC 10 20\n", {-9, -9, 10}, {-9, -9, 20}, "and 2 of them are matched with 3"},
        {"1 pA 7 +8", {7, -9, -9}, {8, -9, -9}, "1 rows"},
    };
    for (const Case& c : cases) {
        // Regions from an earlier case would otherwise remain in the vectors.
        Data d;
        Captured r = read_regions(d, c.text);
        ASSERT_FALSE(r.ended) << c.text << r.message;
        EXPECT_EQ(d.qtl.hybridization_start, c.start) << c.text;
        EXPECT_EQ(d.qtl.hybridization_end, c.end) << c.text;
        EXPECT_NE(r.out.find(c.count_line), std::string::npos) << r.out;
    }
}

TEST(HybridizationRegions, BadLinesEndTheRun) {
    struct Case {
        std::string text, message;
    } cases[] = {
        {"1 pA 1 2\n1 pB 3\n", "ERROR: line 2 of"},
        {"1 pA 1 2\n\n", "ERROR: line 2 of"},
        {"1 pA 3\n", "ERROR: line 1 of"},
        {"1 pA 12abc 20\n", "the start position \"12abc\" is not a whole number"},
        {"1 pA 1 2\n1 pA 12 end\n", "ERROR: line 2 of"},
        {"1 pA 5 99999999999\n", "the end position \"99999999999\" is not a whole number"},
        {"1 pA -5 20\n", "ERROR: the start position -5 should not be negative.\n"},
        {"1 pA 5 -20\n", "ERROR: the end position -20 should not be negative.\n"},
        {"1 pA 30 20\n", "ERROR: the start position 30 should not be larger than the end position 20.\n"},
    };
    for (const Case& c : cases) {
        Data d;
        Captured r = read_regions(d, c.text);
        EXPECT_TRUE(r.ended) << c.text;
        EXPECT_EQ(r.status, 1);
        // Only a fragment is compared, since some messages may also carry the temporary file's
        // path.
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.text << " -> " << r.message;
    }
    Data d;
    Captured r = capture([&] { read_probe_hybridization_regions(d.qtl, "/nonexistent/hyb.txt"); });
    EXPECT_EQ(r.message, "ERROR: File /nonexistent/hyb.txt open failed.\n");
}

TEST(TechnicalEqtl, SnpsInsideTheRegionAreLeftOutAndShown) {
    Data d;
    // pA's region covers s1 to s4 (1999, 2000, 2500, 3000), hence four notices below; pB's covers
    // s3 alone.
    ASSERT_FALSE(read_regions(d, "1 pA 1999 3000\n1 pB 2500 2500\n").ended);
    std::string shown;
    // Both ends belong to the region; one base outside does not.
    EXPECT_EQ(cis_rows(d, 0, false, &shown), (std::vector<int32_t>{0, 5}));
    EXPECT_EQ(count_of(shown, "Shown below is the technical eQTL and will be excluded from the analysis.\n"), 4u);
    // The two-sided normal p-value depends on |z| only, so the negative effect doesn't matter
    // here; it is about 1.24e-2.
    const double p = std::erfc(2.5 / std::sqrt(2.0));  // z = -0.25 / 0.1
    char want[64];
    std::snprintf(want, sizeof want, "%e", p);
    EXPECT_NE(shown.find("s1\t1\t1999\tT\tC\t-9\tpA\t1\t2500\tGA\t+\t-0.25\t0.1\t" + std::string(want) + "\n\n"),
              std::string::npos)
        << shown;
    // The LD-file form has to leave out the same rows as the reference form.
    EXPECT_EQ(cis_rows(d, 0, true, nullptr), (std::vector<int32_t>{0, 5}));
    // A single-position region; a probe without a line loses nothing.
    EXPECT_EQ(cis_rows(d, 1, false, nullptr), (std::vector<int32_t>{0, 1, 2, 4, 5}));
    shown.clear();
    EXPECT_EQ(cis_rows(d, 2, false, &shown).size(), 0u);  // far from every SNP
    // No region file is read for this data, so the fill must also work with the region vectors as
    // they were constructed: all rows stay and nothing is printed.
    Data none;
    EXPECT_EQ(cis_rows(none, 0, false, &shown).size(), 6u);
    EXPECT_EQ(shown, "");
}
