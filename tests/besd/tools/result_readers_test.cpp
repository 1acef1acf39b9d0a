// The readers of a ZOX result table and of probe variances, which no command
// reaches.
#include <gtest/gtest.h>

#include "analysis/exposure_outcome.h"
#include "besd/tools/besd_tools.h"
#include "engine/zox_result.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Only the probe and the two HEIDI fields vary between rows; the rest is fixed so that the checks
// can name the values directly.
ZoxResult result_row(const std::string& probe, int nsnp, double p_heidi) {
    ZoxResult r;
    r.probe_id = probe;
    r.probe_chr = 23;
    r.gene = "G" + probe;
    r.probe_bp = 1234;
    r.snp = "rs9";
    r.snp_chr = 23;
    r.snp_bp = 777;
    r.a1 = "a";
    r.a2 = "t";
    r.freq = 0.25f;
    r.b_gwas = 0.5f, r.se_gwas = 0.1f, r.p_gwas = 1e-3;
    r.b_eqtl = 0.75f, r.se_eqtl = 0.05f, r.p_eqtl = 1e-20;
    // Each of these has at most six significant digits, so its printed text reads back as the
    // double the test names. 0.2f widened to double would be about 0.200000003 and fail that
    // comparison; the text 0.2 does not.
    r.b_zox = 0.666667f, r.se_zox = 0.2f, r.p_zox = 3.5e-4;
    r.p_heidi = p_heidi;
    r.nsnp_heidi = nsnp;
    return r;
}
}  // namespace

TEST(ReadZoxResultTable, ReadsBackTheExposureOutcomeTable) {
    TempDir dir;
    // Lines written by the exposure-to-outcome table's own line builder.
    std::string text = exposure_outcome_header(false);
    OutcomeProbe outcome;
    outcome.name = "out1";
    outcome.chr = 2;
    outcome.gene = "OG";
    outcome.bp = 99;
    append_exposure_outcome_row(text, result_row("e1", 14, 0.0125), outcome, false);
    text += "\n";  // an empty line is skipped
    // -9 marks both HEIDI fields as missing. The table prints them as NA, and the reader has to
    // turn them back into -9.
    append_exposure_outcome_row(text, result_row("e2", -9, -9), outcome, false);
    write_file(dir.file("r.zox"), text);
    ZoxResultTable t;
    t.expo_id = {"earlier"};  // rows are appended
    Captured c = capture([&] { read_zox_result_table(t, dir.file("r.zox")); });
    ASSERT_FALSE(c.ended) << c.message << c.out;
    EXPECT_EQ(c.out, "Reading ZOX result information from [" + dir.file("r.zox") +
                         "].\n2 SNPs summary info to be "
                         "included from [" +
                         dir.file("r.zox") + "].\n");
    // Counts the rows read by this call, not the length of the columns: expo_id has three entries,
    // the earlier one included, and the empty line is not counted.
    EXPECT_EQ(t.row_count, 2);
    EXPECT_EQ(t.expo_id, (std::vector<std::string>{"earlier", "e1", "e2"}));
    // The row indices start at 0 for the rows read, whatever expo_id held before.
    EXPECT_EQ(t.row_index, (std::vector<int32_t>{0, 1}));
    // Only expo_id was filled beforehand, so in the other columns e1 is entry 0 and e2 entry 1,
    // while in expo_id they are 1 and 2.
    EXPECT_EQ(t.expo_chr[0], 23);
    EXPECT_EQ(t.expo_gene[1], "Ge2");
    EXPECT_EQ(t.expo_bp[0], 1234);
    EXPECT_EQ(t.outco_id[0], "out1");
    EXPECT_EQ(t.outco_chr[1], 2);
    EXPECT_EQ(t.outco_gene[0], "OG");
    EXPECT_EQ(t.outco_bp[0], 99);
    EXPECT_EQ(t.top_snp[0], "rs9");
    EXPECT_EQ(t.top_snp_chr[0], 23);
    EXPECT_EQ(t.top_snp_bp[0], 777);
    EXPECT_EQ(t.a1[0], "A");  // upper-cased
    EXPECT_EQ(t.a2[0], "T");
    EXPECT_FLOAT_EQ(t.freq[0], 0.25f);
    EXPECT_DOUBLE_EQ(t.b_zox[0], 0.666667);
    EXPECT_DOUBLE_EQ(t.se_zox[0], 0.2);
    EXPECT_DOUBLE_EQ(t.p_zox[0], 3.5e-4);
    EXPECT_DOUBLE_EQ(t.p_heidi[0], 0.0125);
    EXPECT_EQ(t.nsnp_heidi[0], 15);  // as the table prints it
    EXPECT_EQ(t.p_heidi[1], -9);     // "NA"
    EXPECT_EQ(t.nsnp_heidi[1], -9);
}

TEST(ReadZoxResultTable, HeaderOnlyLowerCaseNaAndBadRows) {
    TempDir dir;
    write_file(dir.file("h.zox"), exposure_outcome_header(false));
    ZoxResultTable t;
    Captured c = capture([&] { read_zox_result_table(t, dir.file("h.zox")); });
    // A table with nothing but its header is valid input: it gives no rows and no error.
    EXPECT_EQ(t.row_count, 0);
    EXPECT_TRUE(holds(c.out, "0 SNPs summary info to be included from [" + dir.file("h.zox") + "].\n"));
    // Fourteen fields are written here and the loop adds nine, which makes 23. The two HEIDI
    // fields appended for na.zox complete the 25 columns of a row.
    std::string row = "e\t1\tg\t5\to\t2\th\t6\trs\t1\t7\tA\tG\t0.5";
    for (int k = 0; k < 9; ++k) row += "\t0.1";
    write_file(dir.file("na.zox"), exposure_outcome_header(false) + row + "\tna\tna\n");
    ZoxResultTable l;
    capture([&] { read_zox_result_table(l, dir.file("na.zox")); });
    ASSERT_EQ(l.row_count, 1);
    EXPECT_EQ(l.p_heidi[0], 0);  // only "NA" is missing; "na" converts to 0
    EXPECT_EQ(l.nsnp_heidi[0], 0);
    write_file(dir.file("short.zox"), exposure_outcome_header(false) + row + "\n");
    c = capture([&] { read_zox_result_table(l, dir.file("short.zox")); });
    EXPECT_EQ(c.status, 1);
    EXPECT_TRUE(holds(c.message, "line 2 of the file [" + dir.file("short.zox") + "] has 23 columns")) << c.message;
    c = capture([&] { read_zox_result_table(l, dir.file("missing.zox")); });
    EXPECT_EQ(c.message, "Error: can not open the file [" + dir.file("missing.zox") + "] to read.");
}

TEST(ReadProbeVariances, FirstLineOfEachProbeInProbeOrder) {
    TempDir dir;
    EqtlData e;
    // Only the probe names are filled in, as they are what the lines of the file are matched
    // against.
    e.probe_name = {"p1", "p2", "p3"};
    // One file covers several rules: the probes are out of order, a third column and an empty line
    // are passed over, the second p2 line does not replace the first, and a probe that is not in e
    // is ignored.
    write_file(dir.file("v.txt"), "p3 0.3 extra\n\np2 2e-1\np1 1\np2 9\nunused 5\n");
    Captured c = capture([&] { read_probe_variances(e, dir.file("v.txt")); });
    ASSERT_FALSE(c.ended) << c.message;
    // The variances follow probe_name and not the file: p1 has 1, p2 has 0.2 from its first line
    // and p3 has 0.3.
    EXPECT_EQ(e.probe_variance, (std::vector<double>{1, 0.2, 0.3}));
    // The count is of the probes of e that were matched, 3, and not of the five filled lines.
    EXPECT_EQ(c.out, "Reading variance information from [" + dir.file("v.txt") +
                         "].\n3 probes variance info to be "
                         "included from [" +
                         dir.file("v.txt") + "].\n");
    // A header line is read as a probe called after its first word.
    write_file(dir.file("h.txt"), "Probe Variance\np1 1\np2 2\np3 3\n");
    capture([&] { read_probe_variances(e, dir.file("h.txt")); });
    // e still held the variances of the first file. There are three values again and not six, so a
    // new read replaces the old ones.
    EXPECT_EQ(e.probe_variance, (std::vector<double>{1, 2, 3}));
    struct Case {
        std::string text, message;
    };
    // The first file has no line for p3, and the second has a line for p2 without a number. Each
    // must end the run, since every probe of e needs a variance.
    for (const Case& k : std::vector<Case>{
             {"p1 1\np2 2\n", "Some Probes in summary data are not in variance data!\n"},
             {"p1 1\np2\np3 3\n", "line 2 of the file [" + dir.file("bad.txt") + "] holds a probe id but no variance"},
         }) {
        write_file(dir.file("bad.txt"), k.text);
        c = capture([&] { read_probe_variances(e, dir.file("bad.txt")); });
        EXPECT_EQ(c.status, 1);
        EXPECT_TRUE(holds(c.message, k.message)) << c.message;
    }
    c = capture([&] { read_probe_variances(e, dir.file("none.txt")); });
    EXPECT_EQ(c.message, "Error: can not open the file [" + dir.file("none.txt") + "] to read.");
}
