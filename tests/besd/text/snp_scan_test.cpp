/*
 * Runs collect_snps_from_text_files over small tables in the ESD, PLINK qassoc, Merlin fastassoc,
 * GEMMA and BOLT-LMM formats, and checks the merged SNP list, the number of rows and the messages.
 * Files are read in list order and the first row of a SNP sets its record, so the order of the
 * files decides the expected values. Most tests go through the scan helper, which builds one probe
 * row per file. The test of the values for the writers calls the function itself, because it also
 * passes a KeptValues object that receives the values of each file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "besd/text/text_fixtures.h"
#include "besd/text/text_input.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Counted as row 1 in the messages, so data starts at row 2.
const std::string kEsdHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";

// rows counts the data rows read and snps holds the distinct SNPs. When a scan ends with an error,
// rows stays 0, since the assignment is never reached.
struct Scan {
    Captured c;
    std::vector<TextEntry> snps;
    uint64_t rows = 0;
};

// Scans the files (one list row each, with an optional reference file).
Scan scan(const std::vector<std::string>& files, TextFormat format, const std::string& reference = "",
          int rows_to_read = -1) {
    // Static, because the returned Scan holds entries with C strings and outlives this call.
    static TextArena texts;
    std::vector<TextProbe> rows(files.size());
    std::vector<std::string> keep(files.begin(), files.end());
    for (size_t i = 0; i < files.size(); ++i) {
        // The ids run P0, P1 and so on in file order; the message about a missing reference names
        // P0.
        rows[i].probe_id = texts.copy("P" + std::to_string(i));
        rows[i].esd_path = texts.copy(files[i]);
        // An empty reference becomes a null pointer, which is how a list row without a reference
        // file looks to the scan.
        rows[i].extra_path = reference.empty() ? nullptr : texts.copy(reference);
    }
    Scan s;
    s.c = capture([&] {
        // A negative rows_to_read stands for the whole list; a smaller count stops the scan after
        // that many files.
        s.rows = collect_snps_from_text_files(
            s.snps, texts, rows, rows_to_read < 0 ? static_cast<int32_t>(files.size()) : rows_to_read, format);
    });
    return s;
}

// Three data rows in the first file and four in the second make 7 rows but only 4 SNPs: rs1, rs9,
// rs2 and rs3 in order of first sight. Chromosomes are compared by value here, so X, x and 23 give
// one rs9, unlike in the ESD reader, which compares the text.
TEST(SnpScan, EsdFilesGiveOneRecordPerSnp) {
    TempDir dir;
    write_file(dir.file("a.esd"), kEsdHeader +
                                      "1\trs1\t100\ta\tg\t0.25\t0.1\t0.1\tNA\n"
                                      "X\trs9\t900\tC\tT\tNA\t0.1\t0.1\tNA\n"
                                      "\n"
                                      "1\trs2\t200\tna\tG\t1.5\t0.1\t0.1\tNA\n");
    write_gz_file(dir.file("b.esd.gz"),
                  kEsdHeader +
                      "1\trs1\t150\tC\tT\t0.3\t0.1\t0.1\tNA\n"   // known: the first file's values stay
                      "23\trs9\t900\tC\tT\t0.4\t0.1\t0.1\tNA\n"  // X and 23 meet
                      "x\trs9\t900\tC\tT\t0.4\t0.1\t0.1\tNA\n"
                      "1\trs3\t300\tA\tC\t0.5\t0.1\t0.1\tNA\n");
    Scan s = scan({dir.file("a.esd"), dir.file("b.esd.gz")}, TextFormat::Esd);
    ASSERT_FALSE(s.c.ended) << s.c.message;
    EXPECT_EQ(s.rows, 7u);  // every data row, known SNPs included
    ASSERT_EQ(s.snps.size(), 4u);
    EXPECT_STREQ(s.snps[0].snp, "rs1");
    EXPECT_EQ(s.snps[0].bp, 100);
    EXPECT_STREQ(s.snps[0].a1, "A");
    EXPECT_EQ(s.snps[0].freq, 0.25f);
    EXPECT_EQ(s.snps[1].chr, 23);
    EXPECT_EQ(s.snps[1].freq, -9.0f);
    // A missing allele is only warned about and stored as upper case "NA"; a missing position ends
    // the scan, as BadEsdFiles shows.
    EXPECT_STREQ(s.snps[2].a1, "NA");
    EXPECT_EQ(s.snps[2].freq, 1.5f);  // the scan takes frequencies as they are
    EXPECT_STREQ(s.snps[3].snp, "rs3");
    EXPECT_EQ(s.snps[3].genetic_distance, 0);
    // The row is named by its line, the blank line counted.
    EXPECT_NE(s.c.out.find("WARNING: Allele infomation of row 5 is \"NA\" in esd file"), std::string::npos) << s.c.out;

    // One row to read: only the first file.
    Scan first = scan({dir.file("a.esd"), dir.file("b.esd.gz")}, TextFormat::Esd, "", 1);
    // Only a.esd is read: its three data rows are three different SNPs, and rs3 from the second
    // file is absent.
    EXPECT_EQ(first.rows, 3u);
    EXPECT_EQ(first.snps.size(), 3u);
}

// Keeps what the scan hands over, file by file.
struct KeptValues : ScannedValues {
    // Holds indexes into the probe rows for which wants answers no; take is then not called for
    // them.
    std::vector<int32_t> unwanted;
    std::vector<ScannedFile> files;
    // These lists grow together, one element per call of take, so one index means the same file in
    // all of them.
    std::vector<std::vector<uint32_t>> records;
    std::vector<std::vector<float>> betas, ses;
    std::vector<std::string> messages;
    bool wants(int32_t row) override { return std::find(unwanted.begin(), unwanted.end(), row) == unwanted.end(); }
    void take(const ScannedFile& f, const std::vector<TextEntry>&) override {
        // The record numbers, values and messages are reached through f, so their contents are
        // copied during the call and the tests read these copies later.
        files.push_back(f);
        records.push_back(*f.record);
        betas.push_back(*f.beta);
        ses.push_back(*f.se);
        messages.push_back(*f.messages);
    }
};

// The values the scan reads for the writers: a file is clean only where the
// ESD reader would read every row silently with values, the record's position
// and its alleles (or swapped ones, the effect negated).
TEST(SnpScan, EsdValuesForTheWriters) {
    TempDir dir;
    // Gives records 0 (rs1, A/G, position 100) and 1 (rs2, C/T, position 200), which the files
    // below are compared with.
    const std::string first = "1\trs1\t100\tA\tG\t0.25\t0.5\t0.1\tNA\n1\trs2\t200\tC\tT\tNA\t-0.2\t0.05\t0.01\n";
    struct Case {
        std::string rows;
        bool clean;
    };
    // The order matters: the checks below use index 0 for the swapped alleles and index 9 for the
    // rows without values, and the last case must be the empty one. Rows without values do not
    // make a file unclean; their warnings are handed over instead. A file with no data rows is
    // clean as well.
    const std::vector<Case> cases = {
        {"1\trs1\t100\tg\ta\t0.75\t0.3\t0.2\tNA\n1\trs3\t300\tA\tC\t0.5\t0.1\t0.1\tNA\n", true},
        {"1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\tNA\n", false},   // repeat
        {"X\trs9\t900\tA\tG\t0.2\t0.5\t0.1\tNA\n23\trs9\t900\tA\tG\t0.2\t0.5\t0.1\tNA\n", false},  // one SNP
        {"1\trs1\t101\tA\tG\t0.2\t0.5\t0.1\tNA\n", false},                                         // another position
        {"1\trs1\t100\tA\tC\t0.2\t0.5\t0.1\tNA\n", false},                                         // other alleles
        {"1\trs1\t100\tA\tG\t1\t0.5\t0.1\tNA\n", false},  // frequency out of range
        {"1\trs1\t100\tA\tG\t0.0000\t0.5\t0.1\tNA\n", false},
        {"1\trs1\t100\tA\tG\t0.99999999\t0.5\t0.1\tNA\n", false},  // 1 as a float
        {"1\trs1\t100\tA\tG\t5e-1\t0.5\t0.1\tNA\n1\trs2\t200\tC\tT\t0.000001\t0.5\t0.1\tNA\n", true},
        {"1\trs1\t100\tA\tG\t0.2\tNA\t0.1\tNA\n1\trs3\t300\tA\tC\t0.2\t0.5\tNA\tna\n", true},  // no values
        {"1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\t0\n", false},                                      // p of 0
        {"1\trs1\t100\tA\tG\t0.2\t0.5\tNA\t1\n", false},                                       // p of 1 without SE
        {"1\trs1\t100\tA\tG\t0.2\t0.5\t0.1\t1.5\n", false},                                    // p above 1
        {"1\trs1\t100\tA\tG\t0.2\t0\t0.1\t0.5\n", false},                                      // SE from p is 0
        {"", true},
    };
    // The reference file comes first, so case i is file i + 1 in all the lists below.
    std::vector<std::string> files = {dir.file("first.esd.gz")};
    // The extra line break adds a blank line, which must not count: the file still has 2 rows.
    write_gz_file(files[0], kEsdHeader + first + "\n");
    for (size_t i = 0; i < cases.size(); ++i) {
        files.push_back(dir.file("c" + std::to_string(i) + ".esd"));
        write_file(files.back(), kEsdHeader + cases[i].rows);
    }
    // The same content as the first file, so only the answer of wants can keep it from being
    // handed over.
    files.push_back(dir.file("unwanted.esd"));
    write_file(files.back(), kEsdHeader + first);
    static TextArena texts;
    std::vector<TextProbe> rows(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        rows[i].probe_id = texts.copy("P" + std::to_string(i));
        rows[i].esd_path = texts.copy(files[i]);
    }
    KeptValues kept;
    kept.unwanted = {static_cast<int32_t>(files.size() - 1)};
    std::vector<TextEntry> snps;
    Captured c = capture([&] {
        collect_snps_from_text_files(snps, texts, rows, static_cast<int32_t>(rows.size()), TextFormat::Esd, &kept);
    });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(c.out.find("WARNING"), std::string::npos);  // the reader's messages are left to it
    // One less than the number of files scanned, as the unwanted one is not handed over.
    ASSERT_EQ(kept.files.size(), cases.size() + 1);
    EXPECT_TRUE(kept.files[0].clean);
    EXPECT_EQ(kept.files[0].rows, 2u);
    EXPECT_EQ(kept.records[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(kept.betas[0], (std::vector<float>{0.5f, -0.2f}));
    // rs1 has p of NA and keeps 0.1 from the se column. For rs2 the p-value of 0.01 wins: 0.2 /
    // 2.576 is about 0.078, not the 0.05 in the table.
    EXPECT_EQ(kept.ses[0][0], 0.1f);
    EXPECT_EQ(kept.ses[0][1], static_cast<float>(expected_se(0.2, 0.01)));  // from p, not the se column
    for (size_t i = 0; i < cases.size(); ++i) {
        // row is the index in the probe list, so it follows the order of the files.
        EXPECT_EQ(kept.files[i + 1].row, static_cast<int32_t>(i + 1));
        EXPECT_EQ(kept.files[i + 1].clean, cases[i].clean) << cases[i].rows;
    }
    // Rows without values: their warnings kept in row order, the values -9.
    const size_t none = 9 + 1;
    EXPECT_EQ(kept.betas[none], (std::vector<float>{-9.0f, -9.0f}));
    EXPECT_EQ(kept.ses[none], (std::vector<float>{-9.0f, -9.0f}));
    const std::string warning =
        "WARNING: this row is omitted because beta is missing or both SE and P are missing (\"NA\").\n";
    EXPECT_EQ(kept.messages[none],
              warning + "1\trs1\t100\tA\tG\t0.2\tNA\t0.1\tNA\n" + warning + "1\trs3\t300\tA\tC\t0.2\t0.5\tNA\tna\n");
    // Files that are not clean hand over no messages either, for example the one with a p-value of
    // 0.
    for (size_t i = 0; i < kept.messages.size(); ++i) EXPECT_TRUE(i == none || kept.messages[i].empty()) << i;
    // Swapped alleles in other letter case: the effect of the record's first allele.
    EXPECT_EQ(kept.records[1], (std::vector<uint32_t>{0, 2}));
    // In the file rs1 has 0.3 for g against a, so for A against G it is -0.3. The SE has no sign
    // and stays 0.2. rs3 is new, becomes record 2 and keeps its effect as written.
    EXPECT_EQ(kept.betas[1], (std::vector<float>{-0.3f, 0.1f}));
    EXPECT_EQ(kept.ses[1], (std::vector<float>{0.2f, 0.1f}));
    // The last file handed over is the empty case, since the unwanted one never reached take.
    EXPECT_EQ(kept.files.back().rows, 0u);
}

// The scan words its errors differently from the ESD readers and puts the path of the file into
// them.
TEST(SnpScan, BadEsdFiles) {
    TempDir dir;
    struct Case {
        std::string content;
        std::string message;
    };
    // One path is rewritten for each case, because the expected messages contain it.
    const std::string p = dir.file("bad.esd");
    // The row in the message counts the header: the NA position is in the second data row, so row
    // 3 is named.
    const std::vector<Case> cases = {
        {"", "ERROR: the first row of the file " + p + " is empty.\n"},
        {"SNP\tChr\n", "ERROR: the headers of file " + p + " should start with \"Chr\".\n"},
        {kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.1\t0.1\n",
         "ERROR: the number of columns is incorrect of row 2 in esd file \"" + p + "\"!\n"},
        {kEsdHeader + "\r\n", "ERROR: the number of columns is incorrect of row 2 in esd file"},
        {kEsdHeader + "1\trs1\t100\tA\tG\t0.2\t0.1\t0.1\tNA\n1\trs2\tna\tA\tG\t0.2\t0.1\t0.1\tNA\n",
         "ERROR: chromosome or SNP name or SNP position of row 3 can't be \"NA\" in esd file \"" + p + "\"!\n"},
    };
    for (const Case& c : cases) {
        write_file(p, c.content);
        Scan s = scan({p}, TextFormat::Esd);
        EXPECT_TRUE(s.c.ended);
        EXPECT_EQ(s.c.status, 1);
        EXPECT_NE(s.c.message.find(c.message), std::string::npos) << c.content << " -> " << s.c.message;
    }
    Scan none = scan({dir.file("none.esd")}, TextFormat::Esd);
    // Compared as a whole, and the same text as the ESD column reader gives for a missing plain
    // file.
    EXPECT_EQ(none.c.message, "Error: can not open the file [" + dir.file("none.esd") + "] to read.");
}

// A qassoc table has no alleles or frequency, so the alleles are looked up by SNP name in the
// reference and the frequency stays -9.
TEST(SnpScan, QassocAllelesComeFromTheBim) {
    TempDir dir;
    // The reference is passed as "ref" without the ending and read from ref.bim. rs1 is there
    // twice with different alleles, to show which row is taken.
    write_file(dir.file("ref.bim"), "1\trs1\t0\t100\ta\tg\n1\trs2\t0\t200\tC\tT\n1\trs1\t0\t300\tT\tC\n");
    const std::string header = " CHR SNP BP NMISS BETA SE R2 T P\n";
    write_file(dir.file("q1"), header + "1 rs1 100 9 0.1 0.1 0.1 1 0.5\n\r\n1 rs2 200 9 0.1 0.1 0.1 1 0.5\n");
    write_file(dir.file("q2"), header + "1 rs2 200 9 0.1 0.1 0.1 1 0.5\n");
    Scan s = scan({dir.file("q1"), dir.file("q2")}, TextFormat::PlinkQassoc, dir.file("ref"));
    ASSERT_FALSE(s.c.ended) << s.c.message;
    // Three rows from q1 and one from q2.
    EXPECT_EQ(s.rows, 4u);  // the lone carriage return counts as a row
    ASSERT_EQ(s.snps.size(), 2u);
    EXPECT_STREQ(s.snps[0].a1, "A");  // the first .bim row of rs1
    EXPECT_STREQ(s.snps[0].a2, "G");
    EXPECT_EQ(s.snps[0].freq, -9.0f);
    // Both rows name one reference: it is read once.
    EXPECT_EQ(s.c.out.find("Reading PLINK BIM file"), s.c.out.rfind("Reading PLINK BIM file"));

    write_file(dir.file("q3"), header + "1 rs7 700 9 0.1 0.1 0.1 1 0.5\n");
    Scan missing = scan({dir.file("q3")}, TextFormat::PlinkQassoc, dir.file("ref"));
    EXPECT_EQ(missing.c.message, "ERROR: can not find SNP rs7 in the bim file " + dir.file("ref.bim") + ".\n");
    // Four columns are enough here, so the row passes the column count and fails on its
    // chromosome.
    write_file(dir.file("q4"), header + "NA rs1 100 9\n");
    // The whole text is compared, including the double spaces in the message.
    EXPECT_EQ(scan({dir.file("q4")}, TextFormat::PlinkQassoc, dir.file("ref")).c.message,
              "ERROR: chromosome  can't be \"NA\" in  file \"" + dir.file("q4") + "\"!\n");
    // Two columns are one too few: the chromosome, the SNP name and the position must be there.
    write_file(dir.file("q5"), header + "1 rs1\n");
    EXPECT_NE(
        scan({dir.file("q5")}, TextFormat::PlinkQassoc, dir.file("ref"))
            .c.message.find("ERROR: line 2 of the file " + dir.file("q5") + " has 2 columns, fewer than the 3 read."),
        std::string::npos);
    // Without a reference path the scan stops, naming the probe and the list column.
    Scan no_reference = scan({dir.file("q1")}, TextFormat::PlinkQassoc);
    EXPECT_NE(no_reference.c.message.find("ERROR: the reference file (column 8) of probe P0 is missing"),
              std::string::npos);
}

// A Merlin table has alleles and a frequency but no position, which is looked up by SNP name in
// the SNP file.
TEST(SnpScan, MerlinPositionsComeFromTheSnpFile) {
    TempDir dir;
    write_file(dir.file("snps.txt"), "1 rs1 100\n1 rs2 200\n\n2 rs1 300\n");
    const std::string header = "CHR SNP A1 A2 FREQ N BETA SE CHISQ H2 P\n";
    // rs2 comes before rs1 here, so the result follows the order of the table and not that of the
    // SNP file.
    write_file(dir.file("m1"), header + "1 rs2 a c 0.3 1 1 1 1 1 1\n1 rs1 G T NA 1 1 1 1 1 1\n");
    Scan s = scan({dir.file("m1")}, TextFormat::MerlinFastassoc, dir.file("snps.txt"));
    ASSERT_FALSE(s.c.ended) << s.c.message;
    ASSERT_EQ(s.snps.size(), 2u);
    EXPECT_EQ(s.snps[0].bp, 200);
    EXPECT_STREQ(s.snps[0].a1, "A");
    EXPECT_EQ(s.snps[0].freq, 0.3f);
    // The second rs1, at 300, gets a new name, so a search for rs1 finds only the row at 100.
    EXPECT_EQ(s.snps[1].bp, 100);  // a repeated SNP is found at its first row
    EXPECT_NE(s.c.out.find("Warning: Duplicated SNP ID \"rs1\" has been changed to \"rs1_3\"."), std::string::npos);
    // Unlike for ESD files, the scan itself checks the frequency here. 1e-9 is refused together
    // with 0 although a float can hold it, so the lower bound lies a little above 0.
    for (const char* freq : {"1", "0", "1e-9"}) {
        write_file(dir.file("m2"), header + "1 rs2 A C " + freq + " 1 1 1 1 1 1\n");
        EXPECT_EQ(scan({dir.file("m2")}, TextFormat::MerlinFastassoc, dir.file("snps.txt")).c.message,
                  "ERROR: allele frequency should be between 0 and 1 in file " + dir.file("m2") + ".\n");
    }
    // The SNP file wants a number for the chromosome: X is refused here, though an ESD table may
    // use it.
    write_file(dir.file("bad.txt"), "1 rs1 100\nX rs2 200\n");
    EXPECT_NE(scan({dir.file("m1")}, TextFormat::MerlinFastassoc, dir.file("bad.txt"))
                  .c.message.find("ERROR: line 2 of the SNP file " + dir.file("bad.txt")),
              std::string::npos);
}

TEST(SnpScan, GemmaAndBoltHeadersAndFields) {
    TempDir dir;
    write_file(dir.file("g"),
               "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tl_remle\tp_wald\n"
               "x\trs1\t100\t0\tc\tt\t0.2\t1\t1\t1\t1\n"
               "1\trs1\t100\t0\tA\tG\t0.2\t1\t1\t1\t1\n");
    Scan g = scan({dir.file("g")}, TextFormat::Gemma);
    ASSERT_FALSE(g.c.ended) << g.c.message;
    // Both rows are named rs1 but lie on chromosomes 23 and 1. The name alone decides, so the
    // second row adds no record and the first one's values stay.
    ASSERT_EQ(g.snps.size(), 1u);
    EXPECT_EQ(g.snps[0].chr, 23);
    EXPECT_STREQ(g.snps[0].a1, "C");
    // The SNP name comes before the chromosome in this format, so the checks below would fail if
    // the GEMMA column order were used.
    write_file(dir.file("b"),
               "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF\t"
               "P_BOLT_LMM\nrs5\t2\t500\t0\tT\tG\t0.7\t0\t1\t1\t1\t1\n");
    Scan b = scan({dir.file("b")}, TextFormat::BoltLmm);
    ASSERT_FALSE(b.c.ended) << b.c.message;
    EXPECT_EQ(b.snps[0].chr, 2);
    EXPECT_EQ(b.snps[0].bp, 500);
    EXPECT_EQ(b.snps[0].freq, 0.7f);
}

// A header of the right first word but another layout of the tool is refused
// for its layout alone; a wrong first word names the file.
TEST(SnpScan, GemmaAndBoltHeaderMessages) {
    TempDir dir;
    const std::string p = dir.file("h");
    struct Case {
        TextFormat format;
        std::string header;
        std::string message;
    };
    const std::string lmm12 = "chr\trs\tps\tn_miss\tallele1\tallele0\taf\tbeta\tse\tlogl_H1\tl_remle\tp_wald";
    // Has the required 11 columns but with other names, so a check of the count alone would let it
    // through.
    const std::string lm = "chr\trs\tps\tn_mis\tn_obs\tallele1\tallele0\taf\tbeta\tse\tp_wald";
    const std::string bolt11 = "SNP\tCHR\tBP\tGENPOS\tALLELE1\tALLELE0\tA1FREQ\tF_MISS\tBETA\tSE\tP_BOLT_LMM_INF";
    const std::string gemma = " columns chr rs ps n_miss allele1 allele0 af beta se l_remle p_wald are required.\n";
    const std::string bolt =
        " columns SNP CHR BP GENPOS ALLELE1 ALLELE0 A1FREQ F_MISS BETA SE P_BOLT_LMM_INF P_BOLT_LMM are required.\n";
    const std::string of = "ERROR: the header of " + p + " has ";
    const std::vector<Case> cases = {
        {TextFormat::Gemma, lmm12, of + "12 columns (" + lmm12 + "); the 11" + gemma},
        {TextFormat::Gemma, lm, of + "11 columns (" + lm + "); the 11" + gemma},
        {TextFormat::Gemma, "rs\tchr", "ERROR: the headers of file " + p + " should start with \"Chr\".\n"},
        {TextFormat::BoltLmm, bolt11, of + "11 columns (" + bolt11 + "); the 12" + bolt},
        {TextFormat::BoltLmm, "CHR\tSNP", "ERROR: the headers of file " + p + " should start with \"SNP\".\n"},
    };
    for (const Case& c : cases) {
        // Only the header is written, so the message must come from it and not from a data row.
        write_file(p, c.header + "\n");
        Scan s = scan({p}, c.format);
        EXPECT_TRUE(s.c.ended) << c.header;
        // The whole message is compared; the header is quoted in it with its tabs.
        EXPECT_EQ(s.c.message, c.message) << c.header;
    }
}

}  // namespace
