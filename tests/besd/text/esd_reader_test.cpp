/*
 * Writes small ESD tables to a temporary directory, runs them through read_esd_columns and
 * read_esd_entries inside capture, and checks the values, the printed warnings and the messages
 * that end a run. The two readers share the rule for the standard error, but differ in what they
 * do with a row that has no values: the columns keep it as -9, the entries drop it. Expected
 * standard errors come from expected_se, and se_from_p_value is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "besd/text/text_fixtures.h"
#include "besd/text/text_input.h"
#include "common/chi_square.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// The header is row 1 in the readers' messages, so the first line of a test body is row 2.
const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";

// Each helper fills either columns or entries; the other one stays empty.
struct Read {
    Captured c;
    TextColumns columns;
    std::vector<TextEntry> entries;
};

Read read_columns(const std::string& path) {
    Read r;
    r.c = capture([&] { read_esd_columns(r.columns, path); });
    return r;
}

// The arena comes from the caller because the entries hold C strings that are looked at after this
// call returns.
Read read_entries(const std::string& path, TextArena& texts) {
    Read r;
    r.c = capture([&] { read_esd_entries(r.entries, texts, path); });
    return r;
}

// A p-value strictly between 0 and 1 replaces the se column with an SE derived from beta and p.
// With p of NA, 0 or 1 the se column is used. If that is missing too, p of 0 is taken as the
// smallest normal double, while p of 1 or NA leaves the row without values.
TEST(EsdReaders, StandardErrorRule) {
    TempDir dir;
    const std::string path = dir.file("p.esd");
    write_file(path, kEsdHeader +
                         "1\trs1\t100\ta\tg\t0.2\t0.1\t0.05\tNA\n"
                         "1\trs2\t200\tA\tG\t0.2\t0.1\t0.05\t1e-200\n"
                         "1\trs3\t300\tA\tG\tNA\t0.1\tNA\t1e-200\n"
                         "1\trs4\t400\tA\tG\t0.2\t0.1\t0.05\t0.01\n"
                         "1\trs5\t500\tA\tG\t0.2\t0.1\t0.05\t1\n"
                         "1\trs6\t600\tA\tG\t0.2\t0.1\t0.05\t0\n"
                         "1\trs7\t700\tA\tG\t0.2\t-0.1\tnA\t0\n"
                         "1\trs8\t800\tA\tG\t0.2\tna\t0.05\t0.01\n"
                         "1\trs9\t900\tA\tG\t0.2\t0.1\tNA\tNa\n"
                         "1\trs10\t1000\tA\tG\t0.2\t0\t0.05\t0.5\n"
                         "1\trs11\t1100\tA\tG\t0.2\t0.1\tNA\t1\n");
    const double tiny = 2.2250738585072014e-308;
    // SNP, beta, se (-9: a row without values).
    const std::vector<std::pair<float, float>> want = {
        {0.1f, 0.05f},
        {0.1f, 0.05f},
        {0.1f, static_cast<float>(expected_se(0.1, 1e-200))},
        {0.1f, static_cast<float>(expected_se(0.1, 0.01))},
        {0.1f, 0.05f},
        {0.1f, 0.05f},
        {-0.1f, static_cast<float>(expected_se(-0.1, tiny))},
        {-9.0f, -9.0f},
        {-9.0f, -9.0f},
        {-9.0f, -9.0f},  // a derived SE of 0 leaves the row without values
        {-9.0f, -9.0f},  // p of 1 with no SE gives none
    };
    Read r = read_columns(path);
    ASSERT_FALSE(r.c.ended) << r.c.message;
    // Rows without values keep their place in the columns, so all 11 are here and index i is data
    // row i.
    ASSERT_EQ(r.columns.se.size(), want.size());
    // A fixed number that does not go through expected_se: the 1% point of chi-square with one
    // degree of freedom is about 6.635, its root 2.576, and 0.1 / 2.576 is 0.0388.
    EXPECT_NEAR(r.columns.se[3], 0.0388, 1e-4);  // 0.1 / sqrt of the 1% point
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(r.columns.beta[i], want[i].first) << i;
        // The tolerance is relative, a few float steps: for an SE of 0.05 it is 1e-8.
        EXPECT_NEAR(r.columns.se[i], want[i].second, 2e-7 * std::fabs(want[i].second)) << i;
    }
    // The first row has lower case alleles, which are read as upper case.
    EXPECT_EQ(r.columns.a1[0], "A");
    EXPECT_EQ(r.columns.a2[0], "G");
    EXPECT_EQ(r.columns.freq[2], -9.0f);
    EXPECT_EQ(r.columns.chr.size(), want.size());
    // rs6 is the sixth data row, hence row 7. The warning is printed even though its SE still
    // comes from the se column.
    EXPECT_NE(r.c.out.find("WARNING: p-value of 0 found in row 7 and changed to min double value 2.225074e-308.\n"
                           "1\trs6\t600"),
              std::string::npos);
    EXPECT_NE(r.c.out.find("WARNING: this row is omitted because beta is missing or both SE and P are missing "
                           "(\"NA\").\n1\trs8"),
              std::string::npos);
    EXPECT_NE(r.c.out.find("the SE derived from its p-value is 0 or not finite in row 11.\n1\trs10"),
              std::string::npos);
    EXPECT_NE(r.c.out.find("11 SNPs to be included from [" + path + "]."), std::string::npos);

    TextArena texts;
    Read e = read_entries(path, texts);
    ASSERT_FALSE(e.c.ended) << e.c.message;
    ASSERT_EQ(e.entries.size(), 7u);  // the rows without values are left out
    // The four rows without values stand last in the table, so the kept entries have the same
    // indexes as want and the columns.
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(e.entries[i].beta, want[i].first);
        EXPECT_EQ(e.entries[i].se, r.columns.se[i]);
    }
    EXPECT_STREQ(e.entries[0].snp, "rs1");
    EXPECT_STREQ(e.entries[0].a1, "A");
    EXPECT_EQ(e.entries[0].freq, 0.2f);
    EXPECT_EQ(e.entries[2].freq, -9.0f);
    EXPECT_EQ(e.entries[6].bp, 700);
    EXPECT_NE(e.c.out.find("Reading eQTL information from [" + path + "]."), std::string::npos);
    EXPECT_NE(e.c.out.find("11 SNPs infomation to be included from [" + path + "]."), std::string::npos);
}

// Both readers must end on each bad row, and the message must name the row with the header
// counted.
TEST(EsdReaders, BadRowsStopWithTheRowNumber) {
    // An empty entry_message means that both readers give the column message.
    struct Case {
        std::string body;
        std::string column_message;
        std::string entry_message;
    };
    // Two good rows in front put the bad one in row 4, which shows that rows are counted and not
    // fixed at 2.
    const std::string ok = "1\trs1\t100\tA\tG\t0.2\t0.1\t0.05\t0.01\n1\trs2\t200\tA\tG\t0.2\t0.1\t0.05\t0.01\n";
    // A lone carriage return is not a blank line but a row with too few columns. Both frequency
    // bounds are exclusive, and 0.99999999 is refused because it rounds to 1 as a float.
    const std::vector<Case> cases = {
        {ok + "1\trs3\t300\tA\tG\t0.2\t0.1\t0.05\n", "ERROR: column number is not correct in row 4.!",
         "ERROR: the number of columns is incorrect in row 4.\n"},
        {"\r\n", "ERROR: column number is not correct in row 2.!",
         "ERROR: the number of columns is incorrect in row 2."},
        {ok + "1\tNA\t300\tA\tG\t0.2\t0.1\t0.05\t0.01\n", "ERROR: the SNP name is 'NA' in row 4.\n", ""},
        {"na\trs1\t100\tA\tG\t0.2\t0.1\t0.05\t0.01\n", "ERROR: the chromosome is 'NA' in row 2.\n", ""},
        {"1\trs1\tNA\tA\tG\t0.2\t0.1\t0.05\t0.01\n", "ERROR: the SNP position is 'NA' in row 2.\n", ""},
        {"1\trs1\t100\tA\tG\t0\t0.1\t0.05\t0.01\n", "ERROR: allele frequency should be between 0 and 1 in row 2.\n",
         "ERROR: freq should be between 0 and 1 in row 2.\n"},
        {"1\trs1\t100\tA\tG\t0.99999999\t0.1\t0.05\t0.01\n",
         "ERROR: allele frequency should be between 0 and 1 in row 2.\n",
         "ERROR: freq should be between 0 and 1 in row 2.\n"},
        {"1\trs1\t100\tA\tG\t0.5\t0.1\t0.05\t-0.01\n",
         "ERROR: p-value should be positive in row 2.\n1\trs1\t100\tA\tG\t0.5\t0.1\t0.05\t-0.01\n", ""},
        {"1\trs1\t100\tA\tG\t0.5\t0.1\t0.05\t1.5\n", "ERROR: p-value should not be above 1 in row 2.\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.esd");
        write_file(path, kEsdHeader + c.body);
        Read r = read_columns(path);
        EXPECT_TRUE(r.c.ended) << c.body;
        EXPECT_EQ(r.c.status, 1) << c.body;
        EXPECT_NE(r.c.message.find(c.column_message), std::string::npos) << c.body << " -> " << r.c.message;
        TextArena texts;
        Read e = read_entries(path, texts);
        EXPECT_TRUE(e.c.ended) << c.body;
        const std::string& want = c.entry_message.empty() ? c.column_message : c.entry_message;
        EXPECT_NE(e.c.message.find(want), std::string::npos) << c.body << " -> " << e.c.message;
    }
}

TEST(EsdReaders, HeadersAndOpening) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string message;
    };
    // Only a first line with no characters at all counts as an empty first row; spaces or a
    // carriage return get as far as the check for "Chr".
    const std::vector<Case> cases = {
        {"", "ERROR: the first row of the file"},
        {"\nChr\n", "ERROR: the first row of the file"},
        {"SNP\tChr\n", "ERROR: the headers should start with \"Chr\""},
        {"   \n", "ERROR: the headers should start with \"Chr\""},
        {"\r\n", "ERROR: the headers should start with \"Chr\""},
    };
    for (const Case& c : cases)
        for (bool gz : {false, true}) {
            const std::string path = dir.file(gz ? "h.esd.gz" : "h.esd");
            gz ? write_gz_file(path, c.content) : write_file(path, c.content);
            Read r = read_columns(path);
            EXPECT_TRUE(r.c.ended);
            EXPECT_NE(r.c.message.find(c.message), std::string::npos) << c.content << " -> " << r.c.message;
        }
    // A missing plain file and a missing compressed one end the run in different ways: the first
    // with an error of kind Message, the second with text on stderr and status 1. For the
    // compressed file the two readers also word it differently.
    Read plain = read_columns(dir.file("none.esd"));
    EXPECT_EQ(plain.c.kind, ErrorKind::Message);
    EXPECT_EQ(plain.c.message, "Error: can not open the file [" + dir.file("none.esd") + "] to read.");
    Read gz = read_columns(dir.file("none.esd.gz"));
    EXPECT_TRUE(gz.c.to_stderr);
    EXPECT_EQ(gz.c.status, 1);
    EXPECT_NE(gz.c.message.find(": Error: can not open the file "), std::string::npos) << gz.c.message;
    TextArena texts;
    Read gz_entries = read_entries(dir.file("none.esd.gz"), texts);
    EXPECT_NE(gz_entries.c.message.find(dir.file("none.esd.gz") + ": Couldn't open file "), std::string::npos);
}

// Repeats are found by the chromosome as written plus the SNP name. So 23 and X both keep their
// rs1 although both become chromosome 23, while the second "1 rs1" is left out.
TEST(EsdReaders, CompressedPlainRepeatsBlankLinesAndLongLines) {
    TempDir dir;
    // A name this long makes one line of over 100000 characters, which must be read whole.
    const std::string long_name(100000, 'r');
    const std::string body =
        "\n1\trs1\t100\tA\tG\t0.2\t0.1\t0.05\tNA\n\n"
        "1\trs1\t150\tC\tT\t0.3\t0.3\t0.05\tNA\n"  // the same chromosome text and SNP: left out
        "23\trs1\t160\tA\tG\t0.2\t0.2\t0.05\tNA\n"
        "X\trs1\t170\tA\tG\t0.2\t0.2\t0.05\tNA\n" +
        ("2\t" + long_name + "\t5\tA\tG\t0.2\t0.4\t0.05\tNA\n");
    for (const char* name : {"a.esd", "a.esd.gz", "a.esd.GZ"}) {
        const std::string path = dir.file(name);
        // The comparison is with a lower case z, so a.esd.GZ is written as plain text and must
        // still give the same rows.
        std::string(name).back() == 'z' ? write_gz_file(path, kEsdHeader + body) : write_file(path, kEsdHeader + body);
        Read r = read_columns(path);
        ASSERT_FALSE(r.c.ended) << name << ": " << r.c.message;
        EXPECT_EQ(r.columns.snp.size(), 4u) << name;
        EXPECT_EQ(r.columns.chr, (std::vector<int32_t>{1, 23, 23, 2})) << name;
        EXPECT_EQ(r.columns.snp[3], long_name);
        EXPECT_NE(r.c.out.find("WARNING: duplicated SNP ID rs1 in file " + path +
                               ". The duplicated entry is omitted:\n1\trs1\t150"),
                  std::string::npos)
            << r.c.out;
        // The leading line break keeps a count such as 14 from matching.
        EXPECT_NE(r.c.out.find("\n4 SNPs to be included from ["), std::string::npos) << name;
    }
}

TEST(StandardError, FromPValue) {
    // A p-value of 1 gives a chi-square of 0, which cannot be divided by; the result is then
    // exactly 1e10. The readers do not pass this value on: StandardErrorRule expects no values for
    // such a row.
    EXPECT_EQ(se_from_p_value(0.5, 1.0), 1e10);
    // The sign of the effect does not matter, the SE is positive.
    EXPECT_NEAR(se_from_p_value(-0.1, 0.01), expected_se(0.1, 0.01), 1e-15);
    EXPECT_NEAR(se_from_p_value(0.2, 1e-100), expected_se(0.2, 1e-100), 1e-15);
}

}  // namespace
