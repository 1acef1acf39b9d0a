// The SNP-probe pair file and the probe selection it drives.
#include <gtest/gtest.h>

#include "harmonise/harmonise_fixtures.h"
#include "harmonise/selection.h"
#include "support/temp_files.h"

TEST(SnpProbePairs, ReadsPairsAndRejectsBadLines) {
    struct Case {
        const char* label;
        std::string content;
        // Keyed by probe, the reverse of the field order in the file: "rs1 p1" is stored as p1 to
        // rs1. A SNP may therefore appear with several probes, while a repeated probe is an error.
        SnpProbePairMap pairs;  // expected on success
        std::string error;      // expected ending text, empty on success
    };
    const std::vector<Case> cases = {
        {"Unix line ends", "rs1 p1\nrs2 p2\n", {{"p1", "rs1"}, {"p2", "rs2"}}, ""},
        {"Windows line ends, tabs and commas", "rs1\tp1\r\nrs2,p2\r\n", {{"p1", "rs1"}, {"p2", "rs2"}}, ""},
        {"last line without a line end", "rs1 p1\nrs2 p2", {{"p1", "rs1"}, {"p2", "rs2"}}, ""},
        {"a header-like first line is a pair", "SNP PROBE\nrs1 p1\n", {{"PROBE", "SNP"}, {"p1", "rs1"}}, ""},
        {"one SNP with two probes", "rs1 p1\nrs1 p2\n", {{"p1", "rs1"}, {"p2", "rs1"}}, ""},
        {"an empty line", "rs1 p1\n\nrs2 p2\n", {}, "ERROR: line 2 doesn't have 2 items.\n"},
        {"a file ending in two line ends", "rs1 p1\nrs2 p2\n\n", {}, "ERROR: line 3 doesn't have 2 items.\n"},
        {"three fields", "rs1 p1 comment\n", {}, "ERROR: line 1 doesn't have 2 items.\n"},
        {"a probe listed twice", "rs1 p1\nrs2 p1\n", {}, "ERROR: Duplicate probe found : p1.\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = dir.file("pairs.txt");
        write_file(file, c.content);
        // Both outputs start with an old entry, so the checks below fail if the function adds to
        // them instead of clearing them first.
        std::vector<std::string> probes{"stale"};
        SnpProbePairMap pairs{{"stale", "x"}};
        const Captured o = capture([&] { read_snp_probe_pairs(file, probes, pairs); });
        if (!c.error.empty()) {
            EXPECT_TRUE(ended_on_stdout(o, c.error)) << o.message;
            // What the outputs hold after an error is not checked, so callers can't rely on it
            // from this test.
            continue;
        }
        ASSERT_FALSE(o.ended) << o.message;
        EXPECT_EQ(pairs, c.pairs);
        // Probes are unique in a valid file, so the list and the map must have the same size.
        EXPECT_EQ(probes.size(), c.pairs.size());
        EXPECT_EQ(o.out, "Reading the SNP - probe list from " + file + " ...\n" + std::to_string(c.pairs.size()) +
                             " SNP - probe pairs have been read from " + file + ".\n");
    }
    std::vector<std::string> probes;
    SnpProbePairMap pairs;
    // A file that won't open ends the run on standard output here, unlike the SNP lists, where the
    // text is in the error itself.
    const Captured o = capture([&] { read_snp_probe_pairs(dir.file("none"), probes, pairs); });
    EXPECT_TRUE(ended_on_stdout(o, "ERROR: File " + dir.file("none") + " open failed.\n"));
}

TEST(SnpProbePairs, SelectsListedIncludedProbesAndKeepsEveryPair) {
    TempDir dir;
    const std::string file = dir.file("pairs.txt");
    write_file(file, "rs9 p3\nrs1 p1\nrs2 p_absent\nrs3 p4\n");
    EqtlData e = make_eqtl({}, {{"p1", 1, 1, ""}, {"p2", 1, 2, ""}, {"p3", 1, 3, ""}, {"p4", 1, 4, ""}});
    // Rows of p3, p2 and p1, in reverse order. The file lists p3 and p1 of these, and the expected
    // 0, 2 shows that the result is sorted.
    e.probe_include = {2, 1, 0};  // p4 is not included
    SnpProbePairMap pairs;
    const Captured o = capture([&] { extract_probes_by_snp_probe_pairs(e, file, pairs); });
    ASSERT_FALSE(o.ended) << o.message;
    EXPECT_EQ(e.probe_include, (std::vector<int>{0, 2}));
    // The map is not narrowed with the probes: it keeps the pair of p4, which is not included, and
    // of p_absent, which is not in the data. Callers can't take a key of the map as proof that the
    // probe was selected.
    EXPECT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs.at("p_absent"), "rs2");
    EXPECT_NE(o.out.find("2 probes are extracted from [" + file + "].\n"), std::string::npos);
}
