/*
 * Tests how the SNP and probe tables of several data sets are joined into one union and then
 * sorted. The tests write small data sets to a temporary folder, run the collect functions on
 * their prefixes under capture, and check the union together with the printed messages. The order
 * of the prefixes matters: the first data set that holds a name supplies its fields, and a probe's
 * files entries are indexes into that list. The sort tests then check that ties keep their order
 * and that the row maps follow the rows.
 */
#include "besd/merge/merge_union.h"

#include <gtest/gtest.h>

#include "besd/merge/merge_test_data.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Three small data sets: a holds rs0..rs3 and prb0..prb1, b holds rs2..rs5 and
// prb1..prb2, c holds rs0 and prb0; the alleles and frequencies of b differ.
struct ThreeSets {
    TempDir dir;
    std::vector<std::string> prefixes;
    ThreeSets() {
        TestQtlData a = make_test_qtl_data(2, 4, 1), b = make_test_qtl_data(3, 6, 2), c = make_test_qtl_data(1, 1, 3);
        // Rows of the larger set are cut out, so row 0 of b is now rs2 and prb1. The three edits
        // below therefore hit names that a holds too, with other contents.
        b = sub_data(b, {1, 2}, {2, 3, 4, 5});
        b.snp_a1[0] = "T";
        b.snp_freq[0] = 0.5f;
        b.probe_gene[0] = "other";
        for (const auto& [name, d] : {std::make_pair("a", &a), std::make_pair("b", &b), std::make_pair("c", &c)}) {
            prefixes.push_back(dir.file(name));
            write_test_besd_set(prefixes.back(), *d, TestBesdWord::Sparse);
        }
    }
};

TEST(MergeUnion, FirstHolderGivesTheFieldsAndEveryHolderIsListed) {
    ThreeSets s;
    MergeSnpUnion snps;
    MergeProbeUnion probes;
    const Captured c = capture([&] {
        collect_snps_from_esi_files(snps, s.prefixes, false);
        collect_probes_from_epi_files(probes, s.prefixes);
    });
    ASSERT_FALSE(c.ended) << c.out << c.message;
    EXPECT_NE(c.out.find("Total 6 SNPs to be included from 3 esi files.\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("Total 3 probes to be included from 3 epi files.\n"), std::string::npos) << c.out;
    ASSERT_EQ(snps.snps.size(), 6u);
    // Before sorting, the union is in order of first appearance: a gives rs0 to rs3 at places 0 to
    // 3, then b adds rs4 and rs5.
    EXPECT_STREQ(snps.snps[2].snp, "rs2");
    EXPECT_STREQ(snps.snps[2].a1, "G");  // from a, not b's T
    // Lines per file, repeats included: 4 + 4 + 1 = 9 lines for 6 different SNPs.
    EXPECT_EQ(snps.esi_lines, (std::vector<uint64_t>{4, 4, 1}));
    ASSERT_EQ(probes.probes.size(), 3u);
    EXPECT_EQ(probes.probes[0].probe_id, "prb0");
    EXPECT_EQ(probes.probes[0].files, (std::vector<uint32_t>{0, 2}));  // a and c
    EXPECT_EQ(probes.probes[0].epi_rows, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(probes.probes[1].files, (std::vector<uint32_t>{0, 1}));
    // epi_rows runs parallel to files: prb1 is row 1 in a but row 0 in b, because b was cut from
    // its second probe on.
    EXPECT_EQ(probes.probes[1].epi_rows, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(probes.probes[1].gene, "gene1");
    EXPECT_EQ(probes.epi_lines, (std::vector<uint64_t>{2, 2, 1}));
}

// The second data set is replaced by a copy of the first one's layout with rs1 and prb1 moved by
// one base. A shift that small must already end the run, for SNPs and for probes.
TEST(MergeUnion, ANameAtAnotherPositionStopsTheRun) {
    ThreeSets s;
    TestQtlData moved = make_test_qtl_data(2, 4, 1);
    moved.snp_bp[1] += 1;
    moved.probe_bp[1] += 1;
    write_test_besd_set(s.prefixes[1], moved, TestBesdWord::Sparse);
    MergeSnpUnion snps;
    EXPECT_TRUE(
        ended_on_stdout(capture([&] { collect_snps_from_esi_files(snps, s.prefixes, false); }),
                        "ERROR: inconsistent position for the SNP rs1 in different ESI files. Please check.\n"));
    MergeProbeUnion probes;
    EXPECT_TRUE(
        ended_on_stdout(capture([&] { collect_probes_from_epi_files(probes, s.prefixes); }),
                        "ERROR: inconsistent position for the probe prb1  in different EPI files. Please check.\n"));
}

// The position is unchanged here and the chromosome alone differs, which is treated more mildly
// than a moved position: the run goes on and the first chromosome stays.
TEST(MergeUnion, TheSamePositionOnAnotherChromosomeWarnsAndKeepsTheFirst) {
    ThreeSets s;
    TestQtlData other = make_test_qtl_data(2, 4, 1);
    other.snp_chr[3] = 3;
    write_test_besd_set(s.prefixes[1], other, TestBesdWord::Sparse);
    MergeSnpUnion snps;
    const Captured c = capture([&] { collect_snps_from_esi_files(snps, s.prefixes, false); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("WARNING: SNP rs3 at bp 4000 is on chromosome 3 in [" + s.prefixes[1] +
                         ".esi] but on chromosome 1 in a file read before; chromosome 1 is kept.\n"),
              std::string::npos)
        << c.out;
    EXPECT_EQ(snps.snps[3].chr, 1);
}

TEST(MergeUnion, GenoUniReadsTheFirstEsiAndMapsItsRowsThroughTheSort) {
    TempDir dir;
    TestQtlData d = make_test_qtl_data(2, 6, 4);
    // Rows out of order, two of them at one position.
    d = sub_data(d, {0, 1}, {4, 1, 5, 0, 3, 2});
    d.snp_bp[2] = d.snp_bp[0];  // rs5 at rs4's position, after it in the file
    std::vector<std::string> prefixes;
    for (const char* name : {"a", "b", "c"}) {
        prefixes.push_back(dir.file(name));
        write_test_besd_set(prefixes.back(), d, TestBesdWord::Sparse);
    }
    // A file that could not be parsed as an .esi shows that the second table is left alone: the
    // run has to succeed and report one file.
    write_file(prefixes[1] + ".esi", "not read\n");
    MergeSnpUnion snps;
    const Captured c = capture([&] {
        collect_snps_from_esi_files(snps, prefixes, true);
        sort_merge_snp_union(snps);
    });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("Total 6 SNPs to be included from 1 esi files.\n"), std::string::npos);
    std::vector<std::string> names;
    for (const TextEntry& e : snps.snps) names.push_back(e.snp);
    EXPECT_EQ(names, (std::vector<std::string>{"rs0", "rs1", "rs2", "rs3", "rs4", "rs5"}));
    EXPECT_EQ(snps.line_of_row, (std::vector<uint32_t>{4, 1, 5, 0, 3, 2}));
    EXPECT_EQ(snps.line_of.at("rs5"), 5);
    EXPECT_EQ(snps.line_of.at("rs0"), 0);
}

TEST(MergeUnion, ProbesSortByChromosomeThenPositionKeepingTiesInOrder) {
    MergeProbeUnion u;
    auto add = [&](const char* id, int chr, int bp) {
        MergeProbe p;
        p.probe_id = id;
        p.chr = chr;
        p.bp = bp;
        u.probes.push_back(p);
    };
    // b is added before a at the same place, so a tie broken by name would give "cdabx" and fail.
    add("x", 23, 5);
    add("b", 2, 100);
    add("a", 2, 100);
    add("c", 1, 900);
    add("d", 2, 50);
    sort_merge_probe_union(u);
    std::string order;
    for (const MergeProbe& p : u.probes) order += p.probe_id;
    EXPECT_EQ(order, "cdbax");
    // Rows 2 and 3 are the tied b and a. Neither may come before the other, as a sort's comparison
    // has to be false both ways for equal elements.
    EXPECT_FALSE(compare_merge_probes_by_position(u.probes[2], u.probes[3]));
    EXPECT_FALSE(compare_merge_probes_by_position(u.probes[3], u.probes[2]));
}

}  // namespace
