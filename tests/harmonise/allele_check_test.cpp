// Allele alignment of a PLINK reference, GWAS data and QTL data, the
// realignment after MAF pruning and the GWAS compaction.
#include "harmonise/allele_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "harmonise/harmonise_fixtures.h"

namespace {

using Names = std::vector<std::string>;

// One SNP of the alignment table, in all three data sets.
struct AlleleCase {
    std::string name;
    std::string ref1, ref2;  // .bim alleles
    std::string gwas1, gwas2;
    std::string qtl1, qtl2;
    // Frequency of gwas1; -9 and 0 both stand for values that must not be complemented on a swap.
    double gwas_freq;
    // Whether the SNP stays in all three include lists; the kept cases in table order are also the
    // expected result order.
    bool kept;
    // Expected change of the GWAS row: negated effect, exchanged alleles and, for a positive
    // frequency, its complement.
    bool gwas_flipped;
    // Expected to count the second .bim allele. For a dropped SNP this is false even when the
    // reference is swapped, because a rejected row must stay untouched.
    bool ref_flipped;
};

// The QTL alleles decide. gwas_swapped turns effect 0.5 into -0.5 and frequency 0.3 into 0.7.
// Alleles are compared as whole strings with case, so "a" does not match "A", and in multi_base
// the pair A/AT is a swap of AT/A with frequency 0.25 becoming 0.75. Strand complements such as
// T/C for A/G are dropped, not translated, whichever set has them.
const std::vector<AlleleCase> kCases = {
    {"agree", "A", "G", "A", "G", "A", "G", 0.3, true, false, false},
    {"gwas_swapped", "A", "G", "G", "A", "A", "G", 0.3, true, true, false},
    {"gwas_strand", "A", "G", "T", "C", "A", "G", 0.3, false, false, false},
    {"gwas_one_allele_differs", "A", "G", "A", "C", "A", "G", 0.3, false, false, false},
    {"ref_swapped", "G", "A", "A", "G", "A", "G", 0.3, true, false, true},
    {"both_swapped_missing_freq", "G", "A", "G", "A", "A", "G", -9, true, true, true},
    {"gwas_swapped_zero_freq", "A", "G", "G", "A", "A", "G", 0, true, true, false},
    {"ref_swapped_gwas_strand", "G", "A", "T", "C", "A", "G", 0.3, false, false, false},
    {"ref_strand", "T", "C", "A", "G", "A", "G", 0.3, false, false, false},
    {"ref_lower_case", "a", "g", "A", "G", "A", "G", 0.3, false, false, false},
    {"gwas_lower_case", "A", "G", "g", "a", "A", "G", 0.3, false, false, false},
    {"multi_base", "AT", "A", "A", "AT", "AT", "A", 0.25, true, true, false},
};

struct Records {
    BfileData ref;
    GwasData gwas;
    EqtlData eqtl;
};

// The reference holds the cases in table order plus a SNP of its own; the GWAS
// data holds them reversed plus one of its own; the .esi rotated.
Records build_records() {
    Records r;
    std::vector<BimRow> bim;
    std::vector<GwasRow> gwas;
    std::vector<SnpRow> esi;
    for (const AlleleCase& c : kCases) bim.push_back({c.name, c.ref1, c.ref2});
    bim.push_back({"ref_only", "A", "G"});
    // Case k of the 12 lands in GWAS row 11 - k, while its reference row is k.
    for (auto it = kCases.rbegin(); it != kCases.rend(); ++it)
        gwas.push_back({it->name, it->gwas1, it->gwas2, it->gwas_freq, 0.5});
    gwas.push_back({"gwas_only", "A", "G", 0.1, 0.5});
    for (size_t i = 0; i < kCases.size(); ++i) {
        // Starts at case 5 and wraps round, so "agree" is reference row 0, GWAS row 11 and QTL row
        // 7. No row number can then be right by accident in all three sets.
        const AlleleCase& c = kCases[(i + 5) % kCases.size()];
        esi.push_back({c.name, 1, static_cast<int>(i), c.qtl1, c.qtl2, 0.3f});
    }
    r.ref = make_bfile(bim);
    r.gwas = make_gwas(gwas);
    r.eqtl = make_eqtl(esi);
    return r;
}

// Plain search for the first row with this name, -1 if there is none. The tests use it instead of
// the reference's map because the check removes dropped SNPs from that map, and their rows must be
// inspected too.
template <class Names>
int row_of(const Names& names, const std::string& name) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

// The lookups run on several threads in parts of the reference: the same
// SNPs in the same order for every count.
class ReferenceGwasEqtlAllelesThreads : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Threads, ReferenceGwasEqtlAllelesThreads, testing::Values(1, 3, 8));

// Goes through the whole table for each thread count, looking at dropped SNPs as well as kept
// ones, so a change to a rejected row is caught.
TEST_P(ReferenceGwasEqtlAllelesThreads, DecisionTableSignsAndReferenceOrder) {
    Records r = build_records();
    const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(r.ref, r.gwas, r.eqtl, GetParam()); });
    ASSERT_FALSE(o.ended) << o.message;

    // All three lists are expected in reference order, which is the table order, although the GWAS
    // and QTL records are arranged differently.
    Names expect_order;
    for (const AlleleCase& c : kCases)
        if (c.kept) expect_order.push_back(c.name);
    EXPECT_EQ(included(r.ref.snp_name, r.ref.snp_include), expect_order);
    EXPECT_EQ(included(r.gwas.snp_name, r.gwas.snp_include), expect_order);
    EXPECT_EQ(included(r.eqtl.snp_name, r.eqtl.snp_include), expect_order);
    EXPECT_EQ(o.out,
              "Checking the consistency of the alleles of each SNP between pairwise data sets "
              "(including the GWAS summary data, the eQTL summary data and the LD reference "
              "data).\n" +
                  std::to_string(expect_order.size()) + " SNPs are included after allele checking. \n");

    for (const AlleleCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const int g = row_of(r.gwas.snp_name, c.name);
        const int b = row_of(r.ref.snp_name, c.name);
        EXPECT_EQ(r.gwas.beta[g], c.gwas_flipped ? -0.5 : 0.5);
        EXPECT_EQ(r.gwas.allele1[g], c.gwas_flipped ? c.gwas2 : c.gwas1);
        EXPECT_EQ(r.gwas.allele2[g], c.gwas_flipped ? c.gwas1 : c.gwas2);
        const double f = c.gwas_freq;
        // The complement is taken just for positive values: 0.3 gives 0.7, while 0 stays 0 and -9
        // stays -9.
        EXPECT_DOUBLE_EQ(r.gwas.freq[g], c.gwas_flipped && f > 0 ? 1 - f : f);
        // The .bim alleles never change; the counted allele follows the QTL data.
        EXPECT_EQ(r.ref.allele1[b], c.ref1);
        EXPECT_EQ(r.ref.allele2[b], c.ref2);
        EXPECT_EQ(ref_allele_of(r.ref, b), c.ref_flipped ? c.ref2 : c.ref1);
        EXPECT_EQ(other_allele_of(r.ref, b), c.ref_flipped ? c.ref1 : c.ref2);
        // Ties the table's flag to the rule behind it: after a reference swap the counted allele
        // is the first QTL allele.
        if (c.ref_flipped) {
            EXPECT_EQ(ref_allele_of(r.ref, b), c.qtl1);
        }
        // Only the kept SNPs stay in the reference name map.
        EXPECT_EQ(r.ref.snp_map.count(c.name), c.kept ? 1u : 0u);
    }
    EXPECT_EQ(r.ref.snp_map.size(), expect_order.size());
    // Unlike the reference map, the GWAS and QTL maps keep their dropped names, so a name found
    // there is not necessarily an included SNP.
    EXPECT_EQ(r.gwas.snp_map.size(), r.gwas.snp_name.size());
    EXPECT_EQ(r.eqtl.snp_map.size(), r.eqtl.snp_name.size());
}

// Inputs of a few thousand SNPs, more than a block of lookups and several per
// part, laid out as each case says; the rows found and the alleles swapped
// must be those of a plain search (first row of a name; first listed QTL row
// when the QTL data is narrowed), whatever the order, on 1, 2 and 7 threads.
TEST(ReferenceGwasEqtlAlleles, InputOrderAndRepeatsNeverChangeTheRowsFound) {
    // Sorted input lets a lookup expect the next name close to the last one; the other layouts
    // break that expectation by order, by a repeated name or by shortened lists. The rows found
    // must not depend on it.
    enum Layout { sorted_with_gaps, blocks_out_of_order, repeated_gwas_name, narrowed_lists };
    const struct {
        const char* label;
        Layout layout;
    } cases[] = {{"sorted alike, SNPs missing and extra", sorted_with_gaps},
                 {"GWAS in rotated blocks, .esi shuffled", blocks_out_of_order},
                 {"a GWAS name repeated further on", repeated_gwas_name},
                 {"reference and QTL include lists narrowed", narrowed_lists}};
    const int n = 3000;
    auto name = [](int i) { return "rs" + std::to_string(i); };
    // SNP i has the QTL alleles A and G, or a long second allele every 7th
    // (kept apart from the row's cell); i % 5: 0 agree, 1 GWAS swapped,
    // 2 reference swapped, 3 GWAS strand, 4 both swapped.
    auto second = [](int i) { return std::string(i % 7 == 1 ? "GTTTTTTTTTTTT" : "G"); };
    // For i = 1 this gives the long allele first and A second; for i = 3 it gives T/C whatever the
    // second QTL allele is, which the check must reject.
    auto gwas_row = [&](int i) {
        const bool swap = i % 5 == 1 || i % 5 == 4;
        const std::string a = swap ? second(i) : "A", b = swap ? "A" : second(i);
        return GwasRow{name(i), i % 5 == 3 ? "T" : a, i % 5 == 3 ? "C" : b, 0.2, 1.0};
    };
    for (const auto& c : cases) {
        std::vector<BimRow> bim;
        for (int i = 0; i < n; ++i) {
            // Remainder 4 is swapped in both the reference and the GWAS data, so the two agree
            // with each other and both differ from the QTL coding.
            const bool swap = i % 5 == 2 || i % 5 == 4;
            bim.push_back({name(i), swap ? second(i) : "A", swap ? "A" : second(i)});
        }
        std::vector<int> gwas_order, esi_order;
        for (int i = 0; i < n; ++i) {
            // In the gapped layout the GWAS data lacks 4, 15, 26 and so on, and the .esi lacks 6,
            // 19, 32 and so on, so the gaps of the two seldom coincide.
            if (c.layout != sorted_with_gaps || i % 11 != 4) gwas_order.push_back(i);
            if (c.layout != sorted_with_gaps || i % 13 != 6) esi_order.push_back(i);
        }
        if (c.layout == blocks_out_of_order) {
            for (size_t b = 0; b + 300 <= gwas_order.size(); b += 300)
                std::rotate(gwas_order.begin() + b, gwas_order.begin() + b + 120, gwas_order.begin() + b + 300);
            // The reversed stretch crosses the block limits at 900 and 1200, so the names run
            // downwards there as well as jumping.
            std::reverse(gwas_order.begin() + 700, gwas_order.begin() + 1500);
            for (size_t i = 0; i < esi_order.size(); ++i)
                std::swap(esi_order[i], esi_order[(i * 7919 + 13) % esi_order.size()]);
        }
        std::vector<GwasRow> gwas_rows;
        for (size_t k = 0; k < gwas_order.size(); ++k) {
            gwas_rows.push_back(gwas_row(gwas_order[k]));
            if (c.layout == sorted_with_gaps && k % 17 == 3)
                gwas_rows.push_back({"extra" + std::to_string(k), "A", "G", 0.2, 1});
        }
        // A second row for rs1001 at the very end with the same swapped alleles as the first. Row
        // 1001 must be the one used and flipped, and row 3000 must keep its G and its effect of 1.
        if (c.layout == repeated_gwas_name) gwas_rows.push_back({name(1001), "G", "A", 0.2, 1.0});
        std::vector<SnpRow> esi;
        for (int i : esi_order) esi.push_back({name(i), 1, i, "A", second(i)});
        // One extra QTL row at position 40 moves the rows after it down by one.
        if (c.layout == sorted_with_gaps) esi.insert(esi.begin() + 40, SnpRow{"esi_only", 1, 0});

        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
            // Built again for each thread count, because the check rewrites alleles, effects and
            // include lists.
            BfileData ref = make_bfile(bim);
            GwasData gwas = make_gwas(gwas_rows);
            EqtlData eqtl = make_eqtl(esi);
            if (c.layout == narrowed_lists) {
                ref.snp_include.clear();
                // Keeps two of every three reference rows, 2000 in all, so the parts are cut from
                // a list whose entries are no longer consecutive.
                for (int i = 0; i < n; ++i)
                    if (i % 3 != 1) ref.snp_include.push_back(i);
                std::vector<int> listed;
                for (int e : eqtl.snp_include)
                    if (e % 7 != 2) listed.push_back(e);
                eqtl.snp_include = listed;
            }
            // The plain search, on the records as they are before the check.
            std::vector<int> want_ref, want_gwas, want_eqtl;
            // Copies of the full columns: rows the search does not select keep their original
            // value here, so the comparisons below also catch a stray write.
            std::vector<double> want_beta = gwas.beta, want_freq = gwas.freq;
            std::vector<std::string> want_allele1;
            for (size_t g = 0; g < gwas.allele1.size(); ++g) want_allele1.push_back(std::string(gwas.allele1[g]));
            for (int r : ref.snp_include) {
                int g = -1, e = -1;
                // The loop condition stops at the first match, which is what fixes the choice for
                // the repeated name.
                for (size_t k = 0; k < gwas.snp_name.size() && g < 0; ++k)
                    if (gwas.snp_name[k] == ref.snp_name[r]) g = static_cast<int>(k);
                // Goes through the include list and not the record, so a QTL row that was left out
                // counts as absent even though its name exists.
                for (int k : eqtl.snp_include)
                    if (e < 0 && eqtl.snp_name[k] == ref.snp_name[r]) e = k;
                // T marks the strand cases. The reference alleles need no test of their own, since
                // they equal the QTL pair in one order or the other by construction.
                if (g < 0 || e < 0 || gwas.allele1[g] == "T") continue;
                want_ref.push_back(r);
                want_gwas.push_back(g);
                want_eqtl.push_back(e);
                // With T excluded, a first allele other than A means a swapped row, so the effect
                // changes sign and the frequency goes from 0.2 to 0.8.
                if (gwas.allele1[g] != "A") {
                    want_beta[g] = -want_beta[g];
                    want_freq[g] = 1 - want_freq[g];
                    want_allele1[g] = "A";
                }
            }
            // Guards against an empty comparison passing unnoticed. The narrowed layout keeps the
            // fewest, roughly 3000 * 2/3 * 4/5 * 6/7, or about 1370.
            ASSERT_GT(want_ref.size(), 1000u);
            const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(ref, gwas, eqtl, threads); });
            ASSERT_FALSE(o.ended) << o.message;
            EXPECT_EQ(ref.snp_include, want_ref);
            EXPECT_EQ(gwas.snp_include, want_gwas);
            EXPECT_EQ(eqtl.snp_include, want_eqtl);
            EXPECT_EQ(gwas.beta, want_beta);
            EXPECT_EQ(gwas.freq, want_freq);
            EXPECT_EQ(gwas.allele1, want_allele1);
            for (size_t k = 0; k < want_gwas.size(); ++k) {
                // The second allele must equal the QTL one after the flip, including the long
                // form, which shows that both alleles were exchanged.
                EXPECT_EQ(gwas.allele2[want_gwas[k]], eqtl.snp_allele2[want_eqtl[k]]);
                EXPECT_EQ(ref_allele_of(ref, want_ref[k]), "A") << ref.snp_name[want_ref[k]];
                EXPECT_EQ(other_allele_of(ref, want_ref[k]), eqtl.snp_allele2[want_eqtl[k]]);
            }
        }
    }
}

// A reference name repeated at the two sides of the middle, where the parts of
// 2 and 7 threads meet (every other row ascends): its GWAS row, swapped against
// the QTL alleles, is flipped once, by the first of the two reference rows; the
// second then finds the alleles agreeing, as a check in order does.
TEST(ReferenceGwasEqtlAlleles, ARowRepeatedWhereThePartsMeetIsFlippedOnce) {
    const int n = 3000;
    auto name = [](int i) { return "rs" + std::to_string(i); };
    std::vector<BimRow> bim;
    std::vector<GwasRow> gwas_rows;
    std::vector<SnpRow> esi;
    for (int i = 0; i < n; ++i) {
        // Rows 1499 and 1500 both read rs1499, and rs1500 is missing from the reference.
        bim.push_back({i == n / 2 ? name(n / 2 - 1) : name(i), "A", "G"});
        // Row 1499 is named explicitly because 1499 % 9 is 5; without this it would not be swapped
        // and the repeated name would test nothing.
        const bool swapped = i == n / 2 - 1 || i % 9 == 4;
        // The effect 1 + i is different in each row, so a wrong value tells which row it came
        // from.
        gwas_rows.push_back({name(i), swapped ? "G" : "A", swapped ? "A" : "G", 0.25, 1.0 + i});
        esi.push_back({name(i), 1, i, "A", "G"});
    }
    for (int threads : {1, 2, 7}) {
        SCOPED_TRACE(threads);
        BfileData ref = make_bfile(bim);
        GwasData gwas = make_gwas(gwas_rows);
        EqtlData eqtl = make_eqtl(esi);
        const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(ref, gwas, eqtl, threads); });
        ASSERT_FALSE(o.ended) << o.message;
        std::vector<int> want_ref, want_gwas;
        for (int i = 0; i < n; ++i) {
            want_ref.push_back(i);
            // The repeated name gives GWAS row 1499 twice in the list. Repeats in the reference
            // are kept and not merged.
            want_gwas.push_back(i == n / 2 ? n / 2 - 1 : i);
        }
        EXPECT_EQ(ref.snp_include, want_ref);
        EXPECT_EQ(gwas.snp_include, want_gwas);
        EXPECT_EQ(eqtl.snp_include, want_gwas);
        for (int g = 0; g < n; ++g) {
            // GWAS row 1499 must end at -1500 with frequency 0.75. A second flip would bring back
            // 1500, 0.25 and the allele G. Row 1500 is never looked up and stays as built.
            const bool swapped = g == n / 2 - 1 || g % 9 == 4;
            EXPECT_EQ(gwas.beta[g], swapped ? -(1.0 + g) : 1.0 + g) << g;
            EXPECT_EQ(gwas.freq[g], swapped ? 0.75 : 0.25) << g;
            EXPECT_EQ(gwas.allele1[g], "A") << g;
            EXPECT_EQ(gwas.allele2[g], "G") << g;
        }
    }
}

TEST(ReferenceGwasEqtlAlleles, NarrowedListsAndIgnoredGwasIncludeList) {
    Records r = build_records();
    // Removes the first kept case from the QTL include list but not from the record, so it must be
    // treated as not common.
    const int dropped = row_of(r.eqtl.snp_name, "agree");
    std::vector<int> keep;
    for (int e : r.eqtl.snp_include)
        if (e != dropped) keep.push_back(e);
    r.eqtl.snp_include = keep;
    r.gwas.snp_include.clear();  // not consulted
    const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(r.ref, r.gwas, r.eqtl); });
    ASSERT_FALSE(o.ended) << o.message;
    const Names got = included(r.eqtl.snp_name, r.eqtl.snp_include);
    // The next kept case in reference order moves to the front once "agree" is gone.
    EXPECT_EQ(got.front(), "gwas_swapped");
    EXPECT_EQ(included(r.gwas.snp_name, r.gwas.snp_include), got);
    EXPECT_EQ(included(r.ref.snp_name, r.ref.snp_include), got);
}

// The check looks for SNPs shared with the GWAS data first and with the QTL data second. The first
// failure has two texts that differ by one space: the double space belongs to complete lists, the
// single space to a narrowed reference or QTL list. A failure must leave the include lists and the
// reference map as they were.
TEST(ReferenceGwasEqtlAlleles, NoCommonSnpTextsLeaveListsAlone) {
    struct Case {
        const char* label;
        std::vector<GwasRow> gwas;
        bool narrow_qtl;
        bool narrow_ref;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing shared with the GWAS data, complete lists",
         {{"x", "A", "G", 0.1, 1}},
         false,
         false,
         "Error: no SNPs in common  between reference data and GWAS data."},
        {"nothing shared with the GWAS data, QTL narrowed",
         {{"x", "A", "G", 0.1, 1}},
         true,
         false,
         "Error: no SNPs in common between reference data and GWAS data."},
        {"nothing shared with the GWAS data, reference narrowed",
         {{"x", "A", "G", 0.1, 1}},
         false,
         true,
         "Error: no SNPs in common between reference data and GWAS data."},
        {"reference and GWAS share a SNP the QTL data lacks",
         {{"r2", "A", "G", 0.1, 1}},
         false,
         false,
         "Error: no SNPs in common."},
        {"the shared QTL SNP is not included", {{"r1", "A", "G", 0.1, 1}}, true, false, "Error: no SNPs in common."},
    };
    for (const Case& c : cases)
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(c.label) + ", threads " + std::to_string(threads));
            BfileData ref = make_bfile({{"r1", "A", "G"}, {"r2", "A", "G"}, {"r3", "A", "G"}});
            GwasData gwas = make_gwas(c.gwas);
            EqtlData eqtl = make_eqtl({{"r1", 1, 1}, {"r3", 1, 3}});
            // Row 1 is r3, so r1 is no longer available from the QTL data.
            if (c.narrow_qtl) eqtl.snp_include = {1};
            if (c.narrow_ref) ref.snp_include = {0, 1};
            const auto ref_before = ref.snp_include;
            const auto eqtl_before = eqtl.snp_include;
            const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(ref, gwas, eqtl, threads); });
            EXPECT_TRUE(threw_message(o, c.text)) << o.message;
            EXPECT_EQ(ref.snp_include, ref_before);
            EXPECT_EQ(eqtl.snp_include, eqtl_before);
            EXPECT_EQ(gwas.snp_include.size(), 1u);
            // The map keeps all three names even when the include list was narrowed, because the
            // call fails before any SNP is removed.
            EXPECT_EQ(ref.snp_map.size(), 3u);
        }
}

// The SNP is found in all three sets and then fails on its alleles. That gives empty lists and a
// count of 0, whereas having nothing in common is an error.
TEST(ReferenceGwasEqtlAlleles, EverySnpDroppedIsNoError) {
    BfileData ref = make_bfile({{"r1", "A", "G"}});
    GwasData gwas = make_gwas({{"r1", "T", "C", 0.1, 1}});
    EqtlData eqtl = make_eqtl({{"r1", 1, 1}});
    const Captured o = capture([&] { check_reference_gwas_eqtl_alleles(ref, gwas, eqtl); });
    EXPECT_FALSE(o.ended);
    EXPECT_TRUE(ref.snp_include.empty() && gwas.snp_include.empty() && eqtl.snp_include.empty());
    EXPECT_NE(o.out.find("0 SNPs are included after allele checking. \n"), std::string::npos);
}

TEST(ReferenceGwasEqtlAlleles, UnreachedVariantsFlipOnlyTheEffect) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        BfileData ref = make_bfile({{"r1", "G", "A"}, {"r2", "A", "G"}, {"r3", "A", "G"}});
        // GWAS rows run r3, r2, r1 against r1, r2, r3 in the reference, so the two result orders
        // can be told apart. For r3 the pair A/T meets A/G.
        GwasData gwas = make_gwas({{"r3", "A", "T", 0.2, 1}, {"r2", "G", "A", 0.2, 1}, {"r1", "A", "G", 0.2, 1}});
        EqtlData eqtl = make_eqtl({{"r1", 1, 1}, {"r2", 1, 2}, {"r3", 1, 3}});
        const Captured o = capture([&] {
            if (variant == 0)
                EXPECT_TRUE(try_check_reference_gwas_eqtl_alleles(ref, gwas, eqtl));
            else
                check_reference_gwas_eqtl_alleles_in_gwas_order(ref, gwas, eqtl);
        });
        ASSERT_FALSE(o.ended) << o.message;
        // r3 has three distinct alleles and is dropped by both.
        const Names expect = variant == 0 ? Names{"r1", "r2"} : Names{"r2", "r1"};
        EXPECT_EQ(included(ref.snp_name, ref.snp_include), expect);
        EXPECT_EQ(included(gwas.snp_name, gwas.snp_include), expect);
        // Row 1 is r2, whose GWAS alleles are swapped: the effect is negated, but the allele stays
        // G and the frequency stays 0.2.
        EXPECT_EQ(gwas.beta[1], -1);
        EXPECT_EQ(gwas.allele1[1], "G");
        EXPECT_DOUBLE_EQ(gwas.freq[1], 0.2);
        // The reference row of r1 is G/A, and both variants must switch its counted allele to A.
        EXPECT_EQ(ref_allele_of(ref, 0), "A");
    }
    BfileData ref = make_bfile({{"r1", "A", "G"}});
    GwasData gwas = make_gwas({{"x", "A", "G", 0.2, 1}});
    EqtlData eqtl = make_eqtl({{"r1", 1, 1}});
    // Starts as true so that a false afterwards can come only from the call. This variant reports
    // missing common SNPs by its return value and does not throw.
    bool result = true;
    const Captured o = capture([&] { result = try_check_reference_gwas_eqtl_alleles(ref, gwas, eqtl); });
    EXPECT_FALSE(result);
    EXPECT_FALSE(o.ended);
    EXPECT_EQ(ref.snp_include, (std::vector<int>{0}));
}

// Each reference entry is taken as a position in the GWAS and QTL lists, which works only while
// the reference was numbered from 0 in step with them. Positions 0, 2 and 3 of {7, 5, 3, 1} give
// {7, 3, 1}; the reference list itself is not changed.
TEST(AlignToReference, PrunedPositionsLeaveAllLists) {
    BfileData ref = make_bfile({{"a", "A", "G"}, {"b", "A", "G"}, {"c", "A", "G"}, {"d", "A", "G"}});
    ref.snp_include = {0, 2, 3};  // position 1 pruned by MAF
    GwasData gwas = make_gwas({{"x", "A", "G", 0.1, 1}});
    gwas.snp_include = {7, 5, 3, 1};
    EqtlData eqtl;
    eqtl.snp_include = {40, 30, 20, 10};
    align_gwas_eqtl_to_reference(ref, gwas, eqtl);
    EXPECT_EQ(gwas.snp_include, (std::vector<int>{7, 3, 1}));
    EXPECT_EQ(eqtl.snp_include, (std::vector<int>{40, 20, 10}));
    EXPECT_EQ(ref.snp_include, (std::vector<int>{0, 2, 3}));

    // The other two lists now have three entries, so position 9 lies outside them and must give an
    // error instead of a read past the end.
    ref.snp_include = {0, 9};
    const Captured o = capture([&] { align_gwas_eqtl_to_reference(ref, gwas, eqtl); });
    EXPECT_TRUE(o.ended && o.kind == ErrorKind::Message);
}

// The columns are copied on several threads: the same rows for every count,
// and of two short columns the first one in column order gives the error.
class CompactGwasThreads : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Threads, CompactGwasThreads, testing::Values(1, 4));

TEST_P(CompactGwasThreads, RowsFollowTheIncludeList) {
    GwasData g = make_gwas({{"a", "A", "G", 0.1, 1}, {"b", "C", "T", 0.2, 2}, {"c", "A", "C", 0.3, 3}});
    g.se = {0.01, 0.02, 0.03};
    g.p = {1e-3, 2e-3, 3e-3};
    g.n = {10, 20, 30};
    // New row 0 comes from old row 2 and new row 1 from old row 0, so the compaction has to
    // reorder and not just delete.
    g.snp_include = {2, 0};
    compact_gwas_to_include_list(g, GetParam());
    EXPECT_EQ(g.snp_name, (Names{"c", "a"}));
    EXPECT_EQ(g.allele1, (Names{"A", "A"}));
    EXPECT_EQ(g.allele2, (Names{"C", "G"}));
    EXPECT_EQ(g.freq, (std::vector<double>{0.3, 0.1}));
    EXPECT_EQ(g.beta, (std::vector<double>{3, 1}));
    EXPECT_EQ(g.se, (std::vector<double>{0.03, 0.01}));
    EXPECT_EQ(g.p, (std::vector<double>{3e-3, 1e-3}));
    EXPECT_EQ(g.n, (std::vector<int>{30, 10}));
    // A column that was empty before stays empty; it is not taken for a short one.
    EXPECT_TRUE(g.snp_bp.empty());
    EXPECT_EQ(g.snp_num, 2u);
    // After the copy the old row numbers mean nothing, so the include list and the map must be
    // renumbered to the new rows.
    EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1}));
    EXPECT_EQ(g.snp_map.size(), 2u);
    EXPECT_EQ(g.snp_row("c"), 0);
    EXPECT_EQ(g.snp_row("a"), 1);

    // A record built from a probe has positions and no sample sizes.
    GwasData q = make_gwas({{"a", "A", "G", 0.1, 1}, {"b", "A", "G", 0.1, 2}});
    q.n.clear();
    q.snp_bp = {100, 200};
    q.snp_include = {1};
    compact_gwas_to_include_list(q, GetParam());
    EXPECT_EQ(q.snp_bp, (std::vector<int>{200}));
    EXPECT_TRUE(q.n.empty());
    EXPECT_EQ(q.beta, (std::vector<double>{2}));

    // Works on the record compacted above. An empty include list empties the columns and the map
    // and is no error.
    g.snp_include.clear();
    compact_gwas_to_include_list(g, GetParam());
    EXPECT_TRUE(g.snp_name.empty() && g.beta.empty() && g.snp_map.empty());
    EXPECT_EQ(g.snp_num, 0u);
}

// Both beta (1 row) and p (2 rows) are too short, and the message must name the 1 row of beta for
// any thread count. The 3 rows needed are those of the record, not the 2 in the include list.
TEST_P(CompactGwasThreads, FirstShortColumnGivesTheError) {
    GwasData g = make_gwas({{"a", "A", "G", 0.1, 1}, {"b", "C", "T", 0.2, 2}, {"c", "A", "C", 0.3, 3}});
    g.snp_include = {2, 0};
    g.beta.resize(1);
    g.p.resize(2);
    const Captured o = capture([&] { compact_gwas_to_include_list(g, GetParam()); });
    EXPECT_TRUE(threw_message(o, "Error: a GWAS column holds 1 rows where 3 are needed.")) << o.message;
}

// Every row kept in place: the record reads as a rebuilt one would, whether
// the name map already names every row or a repeated name left it short, and
// a short column is still an error.
TEST_P(CompactGwasThreads, EveryRowKeptInPlace) {
    const struct {
        const char* label;
        std::vector<GwasRow> rows;
        bool short_beta;
        // With x repeated in row 2, the name leads to its first row, 0; z does not occur in that
        // case and gives -1.
        std::vector<int> rows_of_names;  // snp_row of the names x, y, z; -1 absent
    } cases[] = {
        {"distinct names",
         {{"x", "A", "G", 0.1, 1}, {"y", "C", "T", 0.2, 2}, {"z", "A", "C", 0.3, 3}},
         false,
         {0, 1, 2}},
        {"a repeated name",
         {{"x", "A", "G", 0.1, 1}, {"y", "C", "T", 0.2, 2}, {"x", "A", "C", 0.3, 3}},
         false,
         {0, 1, -1}},
        {"a short column", {{"x", "A", "G", 0.1, 1}, {"y", "C", "T", 0.2, 2}, {"z", "A", "C", 0.3, 3}}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GwasData g = make_gwas(c.rows);
        g.snp_num = 7;  // what a reader counted; the compaction sets the rows held
        // The length must be checked even though an include list naming each row in order leaves
        // nothing to move.
        if (c.short_beta) g.beta.resize(1);
        const Captured o = capture([&] { compact_gwas_to_include_list(g, GetParam()); });
        if (c.short_beta) {
            EXPECT_TRUE(threw_message(o, "Error: a GWAS column holds 1 rows where 3 are needed.")) << o.message;
            // Nothing more is compared after the error, and this case has an empty rows_of_names
            // that the lines below would index.
            continue;
        }
        ASSERT_FALSE(o.ended) << o.message;
        EXPECT_EQ(g.snp_num, 3u);
        EXPECT_EQ(g.snp_include, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(g.allele2, (Names{c.rows[0].a2, c.rows[1].a2, c.rows[2].a2}));
        EXPECT_EQ(g.beta, (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(g.snp_row("x"), c.rows_of_names[0]);
        EXPECT_EQ(g.snp_row("y"), c.rows_of_names[1]);
        EXPECT_EQ(g.snp_row("z"), c.rows_of_names[2]);
        // Two entries for the repeated name, three otherwise: the map can be smaller than the
        // record, so its size is no row count.
        EXPECT_EQ(g.snp_map.size(), c.rows_of_names[2] < 0 ? 2u : 3u);
    }
}
