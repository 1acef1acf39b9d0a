// The single SNP and probe selection operations and the exclusions.
#include <gtest/gtest.h>

#include "harmonise/harmonise_fixtures.h"
#include "harmonise/selection.h"
#include "support/temp_files.h"

namespace {

using Names = std::vector<std::string>;

// s7 is close to the largest signed 32-bit value, 2147483647, for the cases whose Kb bounds exceed
// that limit once turned into base pairs.
EqtlData snps() {
    return make_eqtl({{"s1", 1, 0},
                      {"s2", 1, 30000},
                      {"s3", 1, 80000},
                      {"s4", 1, 80001},
                      {"s5", 2, 50000},
                      {"s6", 3, 150000},
                      {"s7", 3, 2100000000}});
}

// The gene texts cover the ways a name can be joined: semicolon, comma, a control character, and a
// separator with nothing after it.
EqtlData probes() {
    return make_eqtl({}, {{"p1", 1, 30000, "GENE1"},
                          {"p2", 1, 1500000, "GENE1;GENE2"},
                          {"p3", 1, 1500001, "GENE1;"},
                          {"p4", 2, 100000, "GENE2"},
                          {"p5", 3, 150000, "GENE3,GENE4"},
                          {"p6", 3, 200000, "GENE7\rGENE8"},
                          {"p7", 1, 500000, "GENE6"}});
}

// Names in the order of the include list, so the comparisons below also check that order.
Names snp_names(const EqtlData& e) { return included(e.snp_name, e.snp_include); }
Names probe_names(const EqtlData& e) { return included(e.probe_name, e.probe_include); }

}  // namespace

// Each case runs one operation on fresh data and checks the names kept and the last line printed.
TEST(SnpSelection, ClosedBoundsAndKbArithmetic) {
    struct Case {
        const char* label;
        std::function<void(EqtlData&)> call;
        Names expect;
        std::string line;
    };
    // Two cases check that Kb bounds are turned into base pairs in a type wider than 32 bits.
    // Around s6 the upper end is 150000 + 3000000 * 1000 = 3000150000, above 2147483647; a wrapped
    // value would be negative and lose s7. The range up to 4000000 Kb does the same with
    // 4000000000.
    const std::vector<Case> cases = {
        {"chromosome without SNPs",
         [](EqtlData& e) { extract_snps_by_chromosome(e, 9); },
         {},
         "0 SNPs are extracted from chromosome [9].\n"},
        {"window reaching below 0 is raised to 0; both ends kept",
         [](EqtlData& e) { extract_snps_in_window(e, "s2", 50, WindowCentre::snp); },
         {"s1", "s2", "s3"},
         "3 SNPs are extracted from the region: 50 Kb around [s2].\n"},
        {"window of 0 Kb keeps the centre position only",
         [](EqtlData& e) { extract_snps_in_window(e, "s3", 0, WindowCentre::snp); },
         {"s3"},
         "1 SNPs are extracted from the region: 0 Kb around [s3].\n"},
        {"window whose bp end leaves 32 bits",
         [](EqtlData& e) { extract_snps_in_window(e, "s6", 3000000, WindowCentre::snp); },
         {"s6", "s7"},
         "2 SNPs are extracted from the region: 3000000 Kb around [s6].\n"},
        {"between two SNPs given in reverse order",
         [](EqtlData& e) { extract_snps_between_snps(e, "s3", "s2"); },
         {"s2", "s3"},
         "2 SNPs are extracted from SNP s3 to SNP s2.\n"},
        {"Kb range in reverse order, both ends kept",
         [](EqtlData& e) { extract_snps_by_kb_range(e, 1, 80, 30); },
         {"s2", "s3"},
         "2 SNPs are extracted from SNP BP: 80 Kb to SNP BP: 30 Kb.\n"},
        {"Kb range whose bp bound leaves 32 bits",
         [](EqtlData& e) { extract_snps_by_kb_range(e, 3, 2100000, 4000000); },
         {"s7"},
         "1 SNPs are extracted from SNP BP: 2100000 Kb to SNP BP: 4000000 Kb.\n"},
        {"single SNP replaces the include list",
         [](EqtlData& e) {
             // Narrows to s5 first, so that getting s1 back proves the include list is replaced
             // and not intersected.
             extract_snps_by_chromosome(e, 2);
             extract_single_snp(e, "s1");
         },
         {"s1"},
         "s1 is extracted. \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EqtlData e = snps();
        const Captured o = capture([&] { c.call(e); });
        ASSERT_FALSE(o.ended) << o.message;
        EXPECT_EQ(snp_names(e), c.expect);
        // Compares only the end of the output, because the last case also prints the line of its
        // chromosome filter. The min keeps the start from wrapping below zero when the output is
        // shorter than the line; the comparison then fails normally.
        EXPECT_EQ(o.out.substr(o.out.size() - std::min(o.out.size(), c.line.size())), c.line);
    }
}

// The names must be checked before the include list is touched, so that a run that ends leaves the
// selection as it was.
TEST(SnpSelection, NamesNotFoundEndTheRunBeforeAnyChange) {
    struct Case {
        const char* label;
        std::function<void(EqtlData&)> call;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"window centre SNP", [](EqtlData& e) { extract_snps_in_window(e, "sx", 5, WindowCentre::snp); },
         "ERROR: Can't find the SNP sx. Please check.\n"},
        {"window centre probe not included",
         [](EqtlData& e) { extract_snps_in_window(e, "p1", 5, WindowCentre::probe); },
         "ERROR: Can't find the probe p1. Please check.\n"},
        {"single SNP", [](EqtlData& e) { extract_single_snp(e, "sx"); },
         "ERROR: Can't find the SNP sx in the dataset. Please check.\n"},
        {"first of two SNPs", [](EqtlData& e) { extract_snps_between_snps(e, "sx", "sy"); },
         "ERROR: Can't find the SNP sx in the dataset. Please check.\n"},
        {"last of two SNPs", [](EqtlData& e) { extract_snps_between_snps(e, "s1", "sy"); },
         "ERROR: Can't find the SNP sy in the dataset. Please check.\n"},
        {"two SNPs on different chromosomes", [](EqtlData& e) { extract_snps_between_snps(e, "s1", "s5"); },
         "ERROR: SNP s1 and SNP s5 are not one the same chromosome. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EqtlData e = snps();
        // The probe table holds p1, but it is not included.
        e.probe_name = {"p1"};
        // The probe columns are parallel, so each gets one value for the single probe.
        e.probe_chr = {1};
        e.probe_bp = {0};
        // s1, s2 and s5 stay included. The case with two chromosomes needs both s1 and s5 to be
        // found, so that it is the chromosome comparison that fails.
        e.snp_include = {0, 1, 4};
        const Captured o = capture([&] { c.call(e); });
        EXPECT_TRUE(ended_on_stdout(o, c.error)) << o.message;
        // A narrowed list makes the check sharper than a full one would: both clearing it and
        // resetting it to all rows would show.
        EXPECT_EQ(e.snp_include, (std::vector<int>{0, 1, 4}));
    }
}

// Two probes share a name, and the centre must come from the included one. That is row 1, on
// chromosome 1 at 100, so the window ends at 100 + 5000 = 5100: s2 is on the bound and s3 is 1 bp
// past it. Row 0 would have given s4.
TEST(SnpSelection, WindowAroundAnIncludedProbe) {
    EqtlData e = make_eqtl({{"s1", 1, 100}, {"s2", 1, 5100}, {"s3", 1, 5101}, {"s4", 2, 100}},
                           {{"p1", 2, 1, ""}, {"p1", 1, 100, ""}});
    e.probe_include = {1};  // the first p1 is not included
    const Captured o = capture([&] { extract_snps_in_window(e, "p1", 5, WindowCentre::probe); });
    ASSERT_FALSE(o.ended) << o.message;
    EXPECT_EQ(snp_names(e), (Names{"s1", "s2"}));
}

TEST(SnpSelection, ListsAndExclusions) {
    TempDir dir;
    const std::string list = dir.file("list.txt");
    const std::string absent = dir.file("absent.txt");
    // Covers the forms a line can take: words after the name are ignored, an empty line is
    // skipped, a repeated name counts once, and a name not in the data is passed over without an
    // error.
    write_file(list, "s4 extra words\n\ns2\ns4\nnot_there\ns6\n");
    write_file(absent, "x1\nx2\n");

    EqtlData e = snps();
    e.snp_include = {5, 3, 0};  // narrowed and out of order: s6, s4, s1
    Captured o = capture([&] { extract_snps_by_list(e, list); });
    // s2 is not included; s4 listed twice is selected once; result ascending.
    EXPECT_EQ(e.snp_include, (std::vector<int>{3, 5}));
    EXPECT_EQ(o.out, "Reading a list of SNPs from [" + list + "].\n2 SNPs are extracted from [" + list + "].\n");

    e = snps();
    // A list that matches nothing is not an error; the include list becomes empty and the count
    // printed is 0.
    o = capture([&] { extract_snps_by_list(e, absent); });
    EXPECT_TRUE(e.snp_include.empty());
    EXPECT_NE(o.out.find("0 SNPs are extracted from [" + absent + "].\n"), std::string::npos);

    // The full data is restored because the list before left nothing to exclude from.
    e = snps();
    // Rows of s7, s5, s4 and s2, in descending order. Removing s4 and s2 leaves 6 and 4, and the
    // expected 4, 6 shows that the SNP exclusion also sorts.
    e.snp_include = {6, 4, 3, 1};
    o = capture([&] { exclude_snps_by_list(e, list); });
    // s2 and s4 are removed; s6 was not included and is not counted.
    EXPECT_EQ(e.snp_include, (std::vector<int>{4, 6}));
    EXPECT_NE(o.out.find("2 SNPs are excluded from [" + list + "] and there are 2 SNPs remaining.\n"),
              std::string::npos);

    e = snps();
    o = capture([&] { extract_snps_by_list(e, dir.file("missing.txt")); });
    // A file that cannot be opened ends the run with the text in the error itself and not on
    // standard output, so ended_on_stdout is not used here.
    EXPECT_TRUE(o.ended && o.kind == ErrorKind::Message);
    EXPECT_EQ(o.message, "Error: can not open the file [" + dir.file("missing.txt") + "] to read.");
}

TEST(SnpSelection, GwasListForms) {
    TempDir dir;
    write_file(dir.file("l.txt"), "b\nc\nb\n");
    GwasData g = make_gwas({{"a", "A", "G", 0.1, 1}, {"b", "A", "G", 0.1, 1}, {"c", "A", "G", 0.1, 1}});
    // Only "a" is included and it is not in the list. If the GWAS form intersected with the
    // include list as the eQTL form does, the result would be empty.
    g.snp_include = {0};
    Captured o = capture([&] { extract_gwas_snps_by_list(g, dir.file("l.txt")); });
    // Every row is a candidate, whatever the include list held.
    EXPECT_EQ(g.snp_include, (std::vector<int>{1, 2}));
    EXPECT_NE(o.out.find("2 SNPs are extracted from ["), std::string::npos);
    // All three rows are included again, in reverse order, so the exclusion of b and c has two
    // rows to remove and count.
    g.snp_include = {2, 1, 0};
    o = capture([&] { exclude_gwas_snps_by_list(g, dir.file("l.txt")); });
    EXPECT_EQ(g.snp_include, (std::vector<int>{0}));
    EXPECT_NE(o.out.find("2 SNPs are excluded from [" + dir.file("l.txt") + "] and there are 1 SNPs remaining.\n"),
              std::string::npos);
}

// A gene text with several parts matches a listed gene by any of them, and one with a single part
// only as a whole. The list form and the single-gene form differ in this, and both are tested.
TEST(ProbeSelection, GeneRules) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string genes;  // list file content
        Names expect;
    };
    // The single-part rule shows in two cases: "GENE1" leaves out p3, whose text is "GENE1;",
    // while a list holding "GENE1;" with its separator selects p3 and nothing else.
    const std::vector<Case> cases = {
        {"a name joined by a semicolon matches a listed part", "GENE2\n", {"p2", "p4"}},
        {"a text with a single part matches only as a whole", "GENE1\n", {"p1", "p2"}},
        {"a comma splits too", "GENE4\n", {"p5"}},
        {"a non-printable byte splits", "GENE8\n", {"p6"}},
        {"the whole text with its trailing separator", "GENE1;\n", {"p3"}},
        {"a probe matching two listed genes, and a repeated gene, is kept once",
         "GENE1\nGENE2\nGENE1\n",
         {"p1", "p2", "p4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The same file is overwritten for each case, so the path in the messages stays the same
        // while the content changes.
        write_file(dir.file("genes.txt"), c.genes);
        EqtlData e = probes();
        const Captured o = capture([&] { extract_probes_by_gene_list(e, dir.file("genes.txt")); });
        ASSERT_FALSE(o.ended) << o.message;
        // In row order, whatever the order of the genes in the file, with a probe matched by two
        // genes present once.
        EXPECT_EQ(probe_names(e), c.expect);
        EXPECT_NE(o.out.find("Reading a list of genes from ["), std::string::npos);
        EXPECT_NE(o.out.find(std::to_string(c.expect.size()) + " probes are extracted from [" + dir.file("genes.txt") +
                             "].\n"),
                  std::string::npos);
    }
    EqtlData e = probes();
    const Captured o = capture([&] { extract_probes_by_gene(e, "GENE2"); });
    // The single-gene form compares the whole text, so p2 with "GENE1;GENE2" is not selected here,
    // although the list form above takes it for the same gene.
    EXPECT_EQ(probe_names(e), Names{"p4"});
    EXPECT_EQ(o.out, "1 probes are extracted that are mapping to gene: GENE2.\n");
}

TEST(ProbeSelection, WindowsRangesAndMessages) {
    struct Case {
        const char* label;
        std::function<void(EqtlData&)> call;
        Names expect;
        std::string out;
    };
    // The range between two probes goes by position and not by row: p7 is the last row, but at
    // 500000 it lies between p1 at 30000 and p3 at 1500001 on the same chromosome, so it is
    // included.
    const std::vector<Case> cases = {
        {"probe at 500 Kb with a 1000 Kb window covers 0 to 1500 Kb",
         [](EqtlData& e) { extract_probes_in_window(e, "p7", 1000); },
         {"p1", "p2", "p7"},
         "3 probes are extracted from the region: 1000 Kb around [p7].\n"},
        {"chromosome",
         [](EqtlData& e) { extract_probes_by_chromosome(e, 3); },
         {"p5", "p6"},
         "2 probes are extracted from chromosome [3].\n"},
        {"between two probes in reverse order",
         [](EqtlData& e) { extract_probes_between_probes(e, "p3", "p1"); },
         {"p1", "p2", "p3", "p7"},
         "4 probes are extracted from probe : p3 to probe p1.\n"},
        {"Kb range, both ends kept",
         [](EqtlData& e) { extract_probes_by_kb_range(e, 3, 200, 150); },
         {"p5", "p6"},
         "2 probes are extracted from probe BP: 200Kb to probe BP: 150Kb.\n"},
        {"single probe without the confirmation line",
         [](EqtlData& e) { extract_single_probe(e, "p4", false); },
         {"p4"},
         ""},
        {"single probe with it",
         [](EqtlData& e) { extract_single_probe(e, "p4", true); },
         {"p4"},
         "p4 is extracted. \n"},
        {"excluding one included probe",
         [](EqtlData& e) { exclude_single_probe(e, "p2"); },
         {"p1", "p3", "p4", "p5", "p6", "p7"},
         "p2 is excluded from the dataset. \n"},
        {"excluding a probe excluded before",
         [](EqtlData& e) {
             // p5 is in the table but not in the include list. The exclusion looks only at
             // included probes, so it warns, changes nothing and lets the run go on.
             e.probe_include = {0, 1};
             exclude_single_probe(e, "p5");
         },
         {"p1", "p2"},
         "WARNING: Can't find probe p5 in the dataset. Nothing to exclude.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EqtlData e = probes();
        const Captured o = capture([&] { c.call(e); });
        ASSERT_FALSE(o.ended) << o.message;
        EXPECT_EQ(probe_names(e), c.expect);
        // The whole output is compared, so the single probe without its confirmation must print
        // nothing at all.
        EXPECT_EQ(o.out, c.out);
    }
}

// Like the SNP version, this requires an error to leave the include list untouched, in content and
// in order.
TEST(ProbeSelection, NamesNotFound) {
    struct Case {
        std::function<void(EqtlData&)> call;
        std::string error;
    };
    const std::vector<Case> cases = {
        {[](EqtlData& e) { extract_probes_in_window(e, "px", 1); },
         "ERROR: Can't find probe px in the dataset. Please check.\n"},
        {[](EqtlData& e) { extract_single_probe(e, "px", true); }, "ERROR: Can't find probe px. Please check.\n"},
        {[](EqtlData& e) { extract_probes_between_probes(e, "p1", "px"); },
         "ERROR: Can't find probe px in the dataset. Please check.\n"},
        {[](EqtlData& e) { extract_probes_between_probes(e, "p1", "p4"); },
         "ERROR: probe p1 and probe p4 are not on the same chromosome. Please check.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EqtlData e = probes();
        // Only p4 and p2 are included. The last case still finds p1 and goes on to compare
        // chromosomes, so the ends of a range are looked up in the whole table.
        e.probe_include = {3, 1};
        const Captured o = capture([&] { c.call(e); });
        EXPECT_TRUE(ended_on_stdout(o, c.error)) << o.message;
        EXPECT_EQ(e.probe_include, (std::vector<int>{3, 1}));
    }
}

TEST(ProbeSelection, ListsAndExclusions) {
    TempDir dir;
    const std::string list = dir.file("probes.txt");
    write_file(list, "p6\np2\np6\nnope\n");

    EqtlData e = probes();
    // Rows of p6, p5, p2 and p1. The extraction keeps p6 and p2 and returns them in ascending
    // order as 1, 5.
    e.probe_include = {5, 4, 1, 0};
    Captured o = capture([&] { extract_probes_by_list(e, list); });
    EXPECT_EQ(e.probe_include, (std::vector<int>{1, 5}));
    EXPECT_EQ(o.out, "Reading a list of probes from [" + list + "].\n2 probes are extracted from [" + list + "].\n");

    // The exclusion keeps the include order.
    e = probes();
    // The same start as for the extraction, but here the remaining rows 4 and 0 keep their order;
    // the SNP exclusion sorts them instead.
    e.probe_include = {5, 4, 1, 0};
    o = capture([&] { exclude_probes_by_list(e, list); });
    EXPECT_EQ(e.probe_include, (std::vector<int>{4, 0}));
    EXPECT_NE(o.out.find("2 probes are excluded from [" + list + "]and there are 2 probes remaining.\n"),
              std::string::npos);

    write_file(dir.file("none.txt"), "zz\n");
    e = probes();
    o = capture([&] { exclude_probes_by_list(e, dir.file("none.txt")); });
    // A list without a match removes nothing, and the message must still be printed, with a count
    // of 0.
    EXPECT_EQ(e.probe_include.size(), 7u);
    EXPECT_NE(
        o.out.find("0 probes are excluded from [" + dir.file("none.txt") + "]and there are 7 probes remaining.\n"),
        std::string::npos);
}
