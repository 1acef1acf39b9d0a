// Allele checks with an LD file as the reference, and without a reference.
#include <gtest/gtest.h>

#include "genotype/ld_file.h"
#include "harmonise/allele_check.h"
#include "harmonise/harmonise_fixtures.h"

namespace {

using Names = std::vector<std::string>;

// Runs the LD-file, GWAS/QTL and GWAS-layout allele checks on small in-memory records and compares
// the surviving SNPs, the recoded effects and the printed text with expectations. For the LD-file
// check one case table drives both sides: build_ld_records turns it into three records with
// differing row orders, and the test derives the expected names and failure counts from the same
// table. The checks edit their arguments in place, so each pass builds its records afresh before
// the call. Rows are then found by a plain search, because the LD-file check removes failed SNPs
// from the name maps.
struct LdRow {
    std::string name;
    std::string a1, a2;
    float freq;
};

LdSnpInfo make_ld(const std::vector<LdRow>& rows) {
    LdSnpInfo ld;
    for (const LdRow& r : rows) {
        // Read before the name is appended, so it is the index of the row being added. The include
        // entry and the map value both reuse it, which makes a new record list its rows in order.
        const int row = static_cast<int>(ld.snp_name.size());
        ld.snp_chr.push_back(1);
        ld.snp_name.push_back(r.name);
        ld.snp_gd.push_back(0);
        ld.snp_bp.push_back(row * 100);
        ld.snp_allele1.push_back(r.a1);
        ld.snp_allele2.push_back(r.a2);
        ld.snp_freq.push_back(r.freq);
        ld.snp_include.push_back(row);
        ld.snp_map.emplace(r.name, row);
    }
    ld.snp_num = rows.size();
    return ld;
}

// One SNP of the LD-file check: its three frequencies and alleles, and the
// test it fails first at --maf 0.05 ("" when kept).
struct LdCase {
    std::string name;
    std::string ld1, ld2;
    float ld_freq;
    std::string gwas1, gwas2;
    // The frequency belongs to gwas1: gwas_swapped gives 0.4 for G, which is 0.6 for A and so
    // agrees with the other two sets.
    double gwas_freq;
    float qtl_freq;
    std::string fails;
};

// The QTL alleles are A/G throughout. With a frequency limit of 0.2, ld_swapped becomes 1 - 0.2 =
// 0.8 against 0.75 and 0.8 and passes, while ld_swapped_gwas_far has 0.55 against 0.8, a gap of
// 0.25, and fails. An LD frequency of -9 counts as missing and fails neither test by itself, but
// the GWAS and QTL values are still compared, as in ld_missing_gwas_far (0.5 against 0.8).
const std::vector<LdCase> kLdCases = {
    {"maf_low", "A", "G", 0.03f, "A", "G", 0.03, 0.03f, "maf"},
    {"maf_high", "A", "G", 0.97f, "A", "G", 0.97, 0.97f, "maf"},
    {"maf_equal", "A", "G", 0.05f, "A", "G", 0.05, 0.05f, ""},
    {"ld_freq_missing", "A", "G", -9.0f, "A", "G", 0.5, 0.5f, ""},
    {"ld_swapped", "G", "A", 0.2f, "A", "G", 0.75, 0.8f, ""},
    {"ld_swapped_gwas_far", "G", "A", 0.2f, "A", "G", 0.55, 0.8f, "freq"},
    {"ld_missing_gwas_far", "A", "G", -9.0f, "A", "G", 0.5, 0.8f, "freq"},
    {"gwas_strand", "A", "G", 0.5f, "T", "C", 0.5, 0.5f, "allele"},
    {"ld_lower_case", "a", "g", 0.5f, "A", "G", 0.5, 0.5f, "allele"},
    {"gwas_swapped", "A", "G", 0.6f, "G", "A", 0.4, 0.6f, ""},
};

struct LdRecords {
    LdSnpInfo ld;
    GwasData gwas;
    EqtlData eqtl;
};

// LD rows reversed against the .esi, with a row the SNP options removed from
// the map; the .esi also holds a SNP missing from the GWAS data.
LdRecords build_ld_records() {
    LdRecords r;
    std::vector<LdRow> ld;
    // Reversing makes row numbers differ between the sets: ld_swapped is row 4 of the GWAS and QTL
    // records but row 5 of the LD record, so a row number used on the wrong record shows up.
    for (auto it = kLdCases.rbegin(); it != kLdCases.rend(); ++it)
        ld.push_back({it->name, it->ld1, it->ld2, it->ld_freq});
    ld.push_back({"not_in_ld_map", "A", "G", 0.5f});
    std::vector<GwasRow> gwas;
    std::vector<SnpRow> esi;
    for (const LdCase& c : kLdCases) {
        gwas.push_back({c.name, c.gwas1, c.gwas2, c.gwas_freq, 0.5});
        esi.push_back({c.name, 1, 0, "A", "G", c.qtl_freq});
    }
    // This SNP has a row in all three records but no LD map entry, so it must not count among the
    // 10 common SNPs.
    gwas.push_back({"not_in_ld_map", "A", "G", 0.5, 0.5});
    esi.push_back({"not_in_ld_map", 1, 0, "A", "G", 0.5f});
    esi.push_back({"not_in_gwas", 1, 0, "A", "G", 0.5f});
    r.ld = make_ld(ld);
    r.ld.snp_map.erase("not_in_ld_map");
    r.gwas = make_gwas(gwas);
    r.eqtl = make_eqtl(esi);
    // The QTL include order, reversed, decides the order of the result.
    std::reverse(r.eqtl.snp_include.begin(), r.eqtl.snp_include.end());
    return r;
}

// Returns the first matching row, or -1 when the name is absent; callers index with the result
// directly, so they must pass a name the record holds. The template parameter hides the alias of
// the same name and lets the search accept each record's own column type.
template <class Names>
int row_of(const Names& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// At 0.05 the table loses two SNPs to each test and keeps four; at 0 the MAF test is off, its two
// SNPs are kept as well, and the summary has no MAF count.
TEST(LdFileAlleles, MafAlleleAndFrequencyTestsInQtlOrder) {
    for (const double maf : {0.05, 0.0}) {
        SCOPED_TRACE(maf);
        LdRecords r = build_ld_records();
        std::vector<int8_t> sign;
        const double diff_freq = 0.2;
        const Captured o =
            capture([&] { sign = check_ld_file_gwas_eqtl_alleles(r.ld, r.gwas, r.eqtl, maf, diff_freq); });
        ASSERT_FALSE(o.ended) << o.message;

        Names kept;
        int failed_maf = 0, failed_allele = 0, failed_freq = 0;
        // Walks the table backwards because the reversed QTL include list sets the order of the
        // result.
        for (auto it = kLdCases.rbegin(); it != kLdCases.rend(); ++it) {
            // The two MAF cases have equal frequencies in all three sets and matching alleles, so
            // without the MAF test nothing else rejects them.
            const std::string fails = (it->fails == "maf" && maf == 0) ? "" : it->fails;
            failed_maf += fails == "maf";
            failed_allele += fails == "allele";
            failed_freq += fails == "freq";
            if (fails.empty()) kept.push_back(it->name);
        }
        EXPECT_EQ(included(r.eqtl.snp_name, r.eqtl.snp_include), kept);
        EXPECT_EQ(included(r.gwas.snp_name, r.gwas.snp_include), kept);
        EXPECT_EQ(included(r.ld.snp_name, r.ld.snp_include), kept);
        const std::string summary =
            maf > 0
                ? "Total 10 SNPs in common, among which " + std::to_string(failed_maf) + " failed in MAF threshold, " +
                      std::to_string(failed_allele) + " failed in allele check and " + std::to_string(failed_freq) +
                      " failed in frequency check.\n"
                : "Total 10 SNPs in common, among which " + std::to_string(failed_allele) +
                      " failed in allele check and " + std::to_string(failed_freq) + " failed in frequency check.\n";
        EXPECT_EQ(o.out,
                  "Checking the consistency of the alleles of each SNP between pairwise data "
                  "sets (including the GWAS summary data, the eQTL summary data and the LD "
                  "reference data).\n" +
                      summary + std::to_string(kept.size()) + " SNPs are finally included.\n");

        // The maps hold only the kept SNPs, each at its own record's row.
        EXPECT_EQ(r.ld.snp_map.size(), kept.size());
        EXPECT_EQ(r.gwas.snp_map.size(), kept.size());
        EXPECT_EQ(r.eqtl.snp_map.size(), kept.size());
        for (const std::string& name : kept) {
            // The map values are rows of the full record, not positions in the shortened include
            // list; at() throws if a kept name was removed from the map.
            EXPECT_EQ(r.ld.snp_map.at(name), row_of(r.ld.snp_name, name));
            EXPECT_EQ(r.gwas.snp_row(name), row_of(r.gwas.snp_name, name));
            EXPECT_EQ(r.eqtl.snp_row(name), row_of(r.eqtl.snp_name, name));
        }

        // The swapped LD row takes the QTL coding and is marked for LD signs.
        const int swapped = row_of(r.ld.snp_name, "ld_swapped");
        EXPECT_EQ(r.ld.snp_allele1[swapped], "A");
        EXPECT_EQ(r.ld.snp_allele2[swapped], "G");
        EXPECT_FLOAT_EQ(r.ld.snp_freq[swapped], 0.8f);
        // The signs are indexed by LD record row and cover dropped rows too, so the length is that
        // of the name column and not of the include list.
        ASSERT_EQ(sign.size(), r.ld.snp_name.size());
        for (size_t l = 0; l < sign.size(); ++l)
            EXPECT_EQ(sign[l], static_cast<int>(l) == swapped ? -1 : 1) << r.ld.snp_name[l];
        // A failed SNP keeps its LD alleles.
        EXPECT_EQ(r.ld.snp_allele1[row_of(r.ld.snp_name, "ld_swapped_gwas_far")], "G");

        const int g = row_of(r.gwas.snp_name, "gwas_swapped");
        EXPECT_EQ(r.gwas.beta[g], -0.5);
        EXPECT_EQ(r.gwas.allele1[g], "A");
        EXPECT_DOUBLE_EQ(r.gwas.freq[g], 0.6);
        // Here the LD row was the swapped one; the GWAS alleles already matched the QTL data, so
        // the effect keeps its sign.
        EXPECT_EQ(r.gwas.beta[row_of(r.gwas.snp_name, "ld_swapped")], 0.5);
    }
}

// The SNP is common to all three sets but T/C does not match A/G. Losing the last SNP to a test
// ends with empty lists and a count of 0, not with an error.
TEST(LdFileAlleles, NothingLeftIsNoError) {
    LdSnpInfo ld = make_ld({{"a", "A", "G", 0.5f}});
    GwasData gwas = make_gwas({{"a", "T", "C", 0.5, 1}});
    EqtlData eqtl = make_eqtl({{"a", 1, 1, "A", "G", 0.5f}});
    const Captured o = capture([&] { check_ld_file_gwas_eqtl_alleles(ld, gwas, eqtl, 0, 0.2); });
    EXPECT_FALSE(o.ended);
    EXPECT_TRUE(ld.snp_include.empty() && gwas.snp_include.empty() && eqtl.snp_include.empty());
    EXPECT_NE(o.out.find("0 SNPs are finally included.\n"), std::string::npos);
}

TEST(GwasEqtlAlleles, AlignsToTheQtlAllelesInQtlOrder) {
    struct Case {
        std::string name;
        std::string g1, g2;
        double freq;
        bool kept;
        bool flipped;
    };
    const std::vector<Case> cases = {
        {"same", "A", "G", 0.4, true, false},          {"swapped", "G", "A", 0.4, true, true},
        {"swapped_missing", "G", "A", -9, true, true}, {"strand", "T", "C", 0.4, false, false},
        {"lower_case", "g", "a", 0.4, false, false},
    };
    for (const bool narrowed : {false, true}) {
        SCOPED_TRACE(narrowed);
        std::vector<GwasRow> gwas_rows;
        std::vector<SnpRow> esi;
        for (const Case& c : cases) {
            // Inserting at the front reverses the GWAS rows against the .esi, so "same" is GWAS
            // row 4 and QTL row 0.
            gwas_rows.insert(gwas_rows.begin(), {c.name, c.g1, c.g2, c.freq, 0.5});
            esi.push_back({c.name, 1, 0, "A", "G", 0.6f});
        }
        esi.push_back({"qtl_only", 1, 0, "A", "G", 0.6f});
        GwasData gwas = make_gwas(gwas_rows);
        gwas.snp_include.clear();  // not consulted
        EqtlData eqtl = make_eqtl(esi);
        // Lists strand, swapped_missing, swapped and same in that order; after strand is dropped,
        // the remaining three must come out in this reversed order.
        if (narrowed) eqtl.snp_include = {3, 2, 1, 0};
        const Captured o = capture([&] { check_gwas_eqtl_alleles(gwas, eqtl); });
        ASSERT_FALSE(o.ended) << o.message;
        const Names expect =
            narrowed ? Names{"swapped_missing", "swapped", "same"} : Names{"same", "swapped", "swapped_missing"};
        EXPECT_EQ(included(eqtl.snp_name, eqtl.snp_include), expect);
        EXPECT_EQ(included(gwas.snp_name, gwas.snp_include), expect);
        for (const Case& c : cases) {
            const int g = row_of(gwas.snp_name, c.name);
            EXPECT_EQ(gwas.beta[g], c.flipped ? -0.5 : 0.5) << c.name;
            EXPECT_EQ(gwas.allele1[g], c.flipped ? "A" : c.g1) << c.name;
            // A flipped frequency of 0.4 becomes 0.6, but the missing marker -9 must stay as it is
            // and not turn into 10.
            EXPECT_DOUBLE_EQ(gwas.freq[g], c.flipped && c.freq > 0 ? 1 - c.freq : c.freq) << c.name;
        }
        EXPECT_EQ(o.out,
                  "Checking the consistency of the alleles of each SNP between pairwise data "
                  "sets (including the GWAS summary data and the eQTL summary data).\n \n3 SNPs "
                  "are included after allele check.\n");
    }
}

TEST(GwasEqtlAlleles, NoCommonSnpThrowsAndLeavesListsAlone) {
    GwasData gwas = make_gwas({{"a", "A", "G", 0.4, 1}});
    EqtlData eqtl = make_eqtl({{"a", 1, 1}, {"b", 1, 2}});
    // Leaves only "b" included, so "a" does not count as common although the QTL record still has
    // a row for it.
    eqtl.snp_include = {1};
    const Captured o = capture([&] { check_gwas_eqtl_alleles(gwas, eqtl); });
    EXPECT_TRUE(threw_message(o, "Error: no SNPs in common."));
    EXPECT_EQ(eqtl.snp_include, (std::vector<int>{1}));
    EXPECT_EQ(gwas.snp_include, (std::vector<int>{0}));
}

// SNP "a" is swapped and gets its effect negated from 1 to -1, while its alleles and frequency
// stay in the old coding, unlike in the check above. SNP "b" is T/C against A/G and leaves both
// lists.
TEST(GwasEqtlAlleles, GwasLayoutVariantNegatesOnlyTheEffect) {
    GwasData gwas = make_gwas({{"a", "G", "A", 0.4, 1}, {"b", "T", "C", 0.4, 1}});
    GwasData qtl = make_gwas({{"b", "A", "G", 0.4, 1}, {"a", "A", "G", 0.4, 1}});
    const Captured o = capture([&] { check_gwas_eqtl_alleles_gwas_layout(gwas, qtl); });
    ASSERT_FALSE(o.ended) << o.message;
    EXPECT_EQ(gwas.snp_include, (std::vector<int>{0}));
    EXPECT_EQ(qtl.snp_include, (std::vector<int>{1}));
    EXPECT_EQ(gwas.beta[0], -1);
    EXPECT_EQ(gwas.allele1[0], "G");
    EXPECT_DOUBLE_EQ(gwas.freq[0], 0.4);
    GwasData none = make_gwas({{"z", "A", "G", 0.4, 1}});
    EXPECT_TRUE(
        threw_message(capture([&] { check_gwas_eqtl_alleles_gwas_layout(none, qtl); }), "Error: no SNPs in common."));
}
