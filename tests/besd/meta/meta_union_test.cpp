// The probe and SNP unions of the meta-analysis cohorts.
#include "besd/meta/meta_union.h"

#include <gtest/gtest.h>

#include "common/text_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// Writes PREFIX.epi / PREFIX.esi from rows of text.
void write_rows(const std::string& path, const std::vector<std::string>& rows) {
    std::string text;
    // The last row ends in a newline too, so a file has exactly as many lines as rows; the
    // line_counts checks below rely on this.
    for (const auto& r : rows) text += r + "\n";
    write_file(path, text);
}
}  // namespace

// Three cohorts share probes in different file orders and p2 is excluded, which leaves p1, p3 and
// p4 in order of first appearance. Cohort b repeats p3 with another gene and strand, so the record
// checks show whose fields are kept.
TEST(MetaUnion, ProbesJoinByIdWithTheFirstCohortsFields) {
    TempDir dir;
    write_rows(dir.file("a.epi"), {"1 p1 0 100 g1 +", "1 p2 0 200 g2 -", "2 p3 0 50 g3 +"});
    write_rows(dir.file("b.epi"), {"2 p3 0 50 other -", "1 p4 0 10 g4 +", "1 p1 0 100 g1 +"});
    write_rows(dir.file("c.epi"), {"1 p2 0 200 g2 -"});
    write_rows(dir.file("drop.list"), {"p2"});
    Options opt;
    opt.exclude_probe = dir.file("drop.list");
    MetaProbeUnion u;
    const Captured c = capture([&] { collect_cohort_probes(u, {dir.file("a"), dir.file("b"), dir.file("c")}, opt); });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_NE(c.out.find("A total 3 probes to be included from 3 epi files.\n"), std::string::npos);
    // Counts are whole line counts, not narrowed by the selection.
    EXPECT_EQ(u.line_counts, (std::vector<uint64_t>{3, 3, 1}));
    ASSERT_EQ(u.records.size(), 3u);
    EXPECT_EQ(u.records[1].probe_id, "p3");
    EXPECT_EQ(u.records[1].gene, "g3");
    EXPECT_EQ(u.records[1].orientation, '+');
    // One block of three cohort entries per union probe, -9 where the cohort lacks it. p1 is row 0
    // of a and row 2 of b. p3 is row 2 of a although p2 before it was excluded, so rows count the
    // lines of the whole file.
    EXPECT_EQ(u.rows, (std::vector<int32_t>{0, 2, -9, 2, 0, -9, -9, 1, -9}));
    sort_probe_union(u);
    EXPECT_EQ(u.records[0].probe_id, "p4");
    EXPECT_EQ(u.records[2].probe_id, "p3");
    // Sorting must move the row blocks along with the records: p4, now first, is still row 1 of b,
    // and p3, now last, is still row 2 of a.
    EXPECT_EQ(u.row(0, 1), 1);
    EXPECT_EQ(u.row(2, 0), 2);
}

TEST(MetaUnion, ProbeAtAnotherPositionOrChromosomeStops) {
    TempDir dir;
    write_rows(dir.file("a.epi"), {"1 p1 0 100 g1 +"});
    write_rows(dir.file("bp.epi"), {"1 p1 0 101 g1 +"});
    write_rows(dir.file("chr.epi"), {"5 p1 0 100 g1 +"});
    // Each case differs from a.epi in one field only, by a single base pair or by the chromosome,
    // so either difference alone has to stop the run.
    for (const char* other : {"bp", "chr"}) {
        MetaProbeUnion u;
        const Captured c = capture([&] { collect_cohort_probes(u, {dir.file("a"), dir.file(other)}, Options()); });
        EXPECT_TRUE(c.ended) << other;
        EXPECT_EQ(c.status, 1);
        EXPECT_EQ(c.message, "ERROR: inconsistent physical position of probe p1  in different .epi files.\n");
    }
}

TEST(MetaUnion, SnpAllelesAgainstTheFirstCohort) {
    TempDir dir;
    write_rows(dir.file("1.esi"), {"1 s1 0 100 A G 0.1", "1 s2 0 200 C T 0.2", "1 s3 0 300 A C NA"});
    write_rows(dir.file("2.esi"), {"1 s2 0 200 T C 0.8", "1 s1 0 100 g a 0.9", "1 s4 0 400 A T 0.5"});
    write_rows(dir.file("3.esi"), {"1 s1 0 100 A C 0.1", "1 s3 0 300 A C 0.3"});
    write_rows(dir.file("4.esi"), {"1 s1 0 100 A G 0.1", "1 s2 0 200 C T 0.2", "1 s0 0 50 A G 0.4"});
    TempDir work;
    MetaSnpUnion u;
    FileWriter failed;
    const std::string list = work.file("failed.snp.list");
    const Captured c = capture([&] {
        // The writer belongs to the caller, which closes it before the list is read back.
        collect_cohort_snps(u, {dir.file("1"), dir.file("2"), dir.file("3"), dir.file("4")}, Options(), list, failed);
        failed.close();
    });
    ASSERT_FALSE(c.ended) << c.message;
    // s1: A/G, then g/a (upper-cased: swapped), then A/C: dropped for every
    // cohort, and cohort 4's A/G does not bring it back.
    EXPECT_EQ(read_file(list), "s1\n");
    EXPECT_NE(c.out.find("A total of 5 SNPs to be included from 4 esi files (1 SNPs failed in allele check. 4 SNPs "
                         "retained for analysis).\n"),
              std::string::npos);
    EXPECT_NE(c.out.find("1 SNPs that failed in allele check are saved in file " + list + ".\n"), std::string::npos);
    ASSERT_EQ(u.records.size(), 4u);
    EXPECT_EQ(u.records[0].snp, "s2");
    // Four cohort entries per retained SNP, in the order s2, s3, s4, s0. s2 is row 1, row 0,
    // absent and row 1, giving 1, 0, -9, 1. The dropped s1 has no block, but its lines still count
    // in the row numbers.
    EXPECT_EQ(u.rows, (std::vector<int32_t>{1, 0, -9, 1, 2, -9, 1, -9, -9, 2, -9, -9, -9, -9, -9, 2}));
    // Laid out like rows. The single 1 is s2 in the second cohort, which lists T/C against the
    // first cohort's C/T.
    EXPECT_EQ(u.swapped, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The NA frequency of s3 is held as -9.
    EXPECT_EQ(u.records[1].freq, -9.0f);
    EXPECT_EQ(u.records[2].a1, "A");
    EXPECT_EQ(u.line_counts, (std::vector<uint64_t>{3, 3, 2, 3}));
    sort_snp_union(u);
    EXPECT_EQ(u.records[0].snp, "s0");
    EXPECT_EQ(u.records[1].snp, "s2");
    // Chromosome position puts s0 (50) before s2 (200), so s2 moves from index 0 to 1 and its swap
    // flag for the second cohort must move with it.
    EXPECT_TRUE(u.is_swapped(1, 1));
    EXPECT_EQ(u.row(0, 3), 2);
}

TEST(MetaUnion, SnpSelectionAndPositionConflicts) {
    TempDir dir, work;
    write_rows(dir.file("1.esi"), {"1 s1 0 100 A G", "1 s2 0 200 C T"});
    write_rows(dir.file("2.esi"), {"1 s2 0 200 C T", "1 s1 0 100 A G"});
    write_rows(dir.file("moved.esi"), {"2 s2 0 200 C T"});
    write_rows(dir.file("keep.list"), {"s2"});
    Options opt;
    opt.extract_snp = dir.file("keep.list");
    MetaSnpUnion u;
    FileWriter failed;
    Captured c = capture([&] {
        collect_cohort_snps(u, {dir.file("1"), dir.file("2")}, opt, work.file("f.list"), failed);
    });
    ASSERT_FALSE(c.ended) << c.message;
    ASSERT_EQ(u.records.size(), 1u);
    // s2 is the only record: row 1 of the first file and row 0 of the second, counted before the
    // selection.
    EXPECT_EQ(u.rows, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(u.line_counts, (std::vector<uint64_t>{2, 2}));
    failed.close();
    // With no allele conflict the list is still expected to read back as empty text.
    EXPECT_EQ(read_file(work.file("f.list")), "");
    MetaSnpUnion v;
    FileWriter failed2;
    c = capture([&] {
        collect_cohort_snps(v, {dir.file("1"), dir.file("moved")}, Options(), work.file("g.list"), failed2);
    });
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.message, "ERROR: inconsistent physical positions of the SNP s2 in different .esi files.\n");
}

// Chromosome is compared before position: chromosome 1 at 500 comes before chromosome 2 at 100.
// Two records at the same place give -1, so a caller cannot detect a tie by testing for 0.
TEST(MetaUnion, ComparisonNeverReturnsZero) {
    MetaSnp a, b;
    a.chr = b.chr = 1;
    a.bp = b.bp = 500;
    EXPECT_EQ(compare_meta_records_by_position(a, b), -1);
    b.chr = 2, b.bp = 100;
    EXPECT_EQ(compare_meta_records_by_position(a, b), -1);
    EXPECT_EQ(compare_meta_records_by_position(b, a), 1);
    MetaProbe p, q;
    p.chr = q.chr = 3, p.bp = 10, q.bp = 9;
    EXPECT_EQ(compare_meta_records_by_position(p, q), 1);
}
