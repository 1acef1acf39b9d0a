// --update-epi, --update-esi and --update-freq through the zox binary: the
// rewritten tables, the backups, the refusals, and failures injected into the
// writes (a kill, a full device, a read-only folder).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>

#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"
#include "tools_fixture.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Mixed separators, X, a repeated id, an orientation "NA", a blank line and a
// last line without a line break.
const char* const kEpi =
    "1 pA 0 1000 GA +\n"
    "X\tpB\t5\t2000\tGB\t-\n"
    "\n"
    "2   pC  0 3000 GC NA\n"
    "2 pA 0 4000 GA2 +\n"
    "3 pD 0 5000 GD +";
// The rows carry seven, six, seven and seven fields, split by tabs, spaces or commas. The second
// has no frequency at all and the third an "NA"; the fourth repeats rs1, so an update has to call
// it rs1_4.
const char* const kEsi =
    "1\trs1\t0\t100\tA\tG\t0.1234567\n"
    "1 rs2 0 200 c t\n"
    "X,rs3,0,300,A,C,NA\n"
    "1\trs1\t0\t400\tG\tT\t0.5\n";

// A data set of its own in a fresh temporary folder for each object. Only the .epi and .esi are
// written, which is enough for the update runs here. dir must stay declared before prefix, because
// members are initialised in that order and prefix is built from dir.
struct DataSet {
    TempDir dir;
    std::string prefix = dir.file("d");
    DataSet() {
        write_file(prefix + ".epi", kEpi);
        write_file(prefix + ".esi", kEsi);
    }
    // Puts --beqtl-summary and the prefix before the options of the test; a case that needs the
    // program without them has to call run_zox itself.
    RunResult run(const std::vector<std::string>& extra, const std::function<void()>& before_exec = nullptr) const {
        std::vector<std::string> args = {"--beqtl-summary", prefix};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_zox(args, "", before_exec);
    }
    std::string epi() const { return read_file(prefix + ".epi"); }
    std::string esi() const { return read_file(prefix + ".esi"); }
};
}  // namespace

// Runs two updates in a row on one data set: the first checks how rows are matched and rewritten,
// the second what happens to the backup that the first one made.
TEST(UpdateEpi, MatchedRowsReplacedOthersKeptByteForByte) {
    DataSet d;
    write_file(d.dir.file("up.txt"),
               "Chr ProbeID GD BP Gene Orientation\n"  // a header: no probe is called ProbeID
               "23,pB,0,2500,GBnew,+\n"
               "2 pC 9 3500 GCnew NA\n"
               "NA absent 0 NA x y\n"  // an id that is not there is not looked at
               "3 pD 0 5500 GD1 -\r\n"
               "3 pD 0 5600 GD2 +\n"  // the later line wins; both count
               "1 pA_4 0 4100 GAd -\n");
    RunResult r = d.run({"--update-epi", d.dir.file("up.txt")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Replaced rows come out tab-separated with X as 23 and the orientation NA as "*", while pA's
    // first row keeps its spaces and the blank line stays. The genetic distance is the table's
    // own: pB keeps 5 although the update says 0, and pC keeps 0 although it says 9. The row
    // addressed as pA_4 is written back under its own id, pA.
    EXPECT_EQ(d.epi(),
              "1 pA 0 1000 GA +\n"
              "23\tpB\t5\t2500\tGBnew\t+\n"
              "\n"
              "2\tpC\t0\t3500\tGCnew\t*\n"
              "1\tpA\t0\t4100\tGAd\t-\n"
              "3\tpD\t0\t5600\tGD2\t+\n");
    EXPECT_EQ(read_file(d.prefix + ".bak.epi"), kEpi);
    // Only the table named by the option is touched: the .esi has neither a change nor a backup.
    EXPECT_EQ(d.esi(), kEsi);
    EXPECT_FALSE(file_exists(d.prefix + ".bak.esi"));
    // The first number counts matching update lines, not changed rows: pB, pC, pD twice and pA_4
    // make 5, though four rows changed. The header and the absent id do not count.
    EXPECT_TRUE(holds(r.out, "5 of 5 probes are updated.\n")) << r.out;
    // The suffix is the row's place among the probes with the blank line left out: pA, pB, pC,
    // then pA again as number 4.
    EXPECT_TRUE(holds(r.out, "Warning: Duplicated probe ID \"pA\" has been changed to \"pA_4\".\n")) << r.out;
    // A second update keeps the first backup, the file as it was at first.
    write_file(d.dir.file("up2.txt"), "1 pA 0 1500 GA +\n");
    // The plain id pA now reaches the first row only, since the repeated one is again known as
    // pA_4. That is why one probe is updated here and not two.
    r = d.run({"--update-epi", d.dir.file("up2.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(holds(r.out, "NOTE: the backup file " + d.prefix + ".bak.epi already exists and is kept")) << r.out;
    // Still the text from before the first update; a backup taken anew would hold the rows of the
    // first update instead.
    EXPECT_EQ(read_file(d.prefix + ".bak.epi"), kEpi);
    EXPECT_TRUE(holds(d.epi(), "1\tpA\t0\t1500\tGA\t+\n23\tpB")) << d.epi();
    EXPECT_TRUE(holds(r.out, "1 of 5 probes are updated.\n")) << r.out;
}

TEST(UpdateEsi, MatchedRowsReplacedOthersKeptByteForByte) {
    DataSet d;
    write_file(d.dir.file("up.txt"),
               "1 rs2 0 250 a t 0.3\n"      // seven fields: the frequency too; alleles as written
               "Y rs3 0 350 C A\n"          // six: the frequency stays (missing)
               "1 rs1 0 150 A G 0.2 x\n");  // eight: the frequency stays
    RunResult r = d.run({"--update-esi", d.dir.file("up.txt")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // A replaced row is formatted anew even where its frequency stays, so 0.1234567 becomes
    // 0.123457. Y is written as 24, and rs3 takes the alleles in the order of the update with its
    // frequency still NA. The repeated rs1 matches no update line and keeps its bytes.
    EXPECT_EQ(d.esi(),
              "1\trs1\t0\t150\tA\tG\t0.123457\n"
              "1\trs2\t0\t250\ta\tt\t0.3\n"
              "24\trs3\t0\t350\tC\tA\tNA\n"
              "1\trs1\t0\t400\tG\tT\t0.5\n");
    EXPECT_EQ(read_file(d.prefix + ".bak.esi"), kEsi);
    EXPECT_EQ(d.epi(), kEpi);
    EXPECT_TRUE(holds(r.out, "3 of 4 SNPs are updated.\n")) << r.out;
}

TEST(UpdateEpiEsi, BothUpdatesAndRestoringFromTheBackup) {
    DataSet d;
    // Tabs throughout and a line break at the end, the form in which replaced rows are written.
    // Only so can the restored table equal this text byte for byte; kEpi with its mixed separators
    // could not come back that way.
    const std::string tab_epi = "1\tpA\t0\t1000\tGA\t+\n2\tpB\t0\t2000\tGB\t-\n";
    write_file(d.prefix + ".epi", tab_epi);
    write_file(d.dir.file("e.txt"), "1 pA 0 1111 GAx +\n");
    write_file(d.dir.file("s.txt"), "1 rs2 0 222 C T\n");
    RunResult r = d.run({"--update-epi", d.dir.file("e.txt"), "--update-esi", d.dir.file("s.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(d.epi(), "1\tpA\t0\t1111\tGAx\t+\n2\tpB\t0\t2000\tGB\t-\n");
    // The row of rs2 had no seventh field and the update gives none, so the rewritten row says NA.
    // The leading line break in the pattern ties the match to the start of a row.
    EXPECT_TRUE(holds(d.esi(), "\n1\trs2\t0\t222\tC\tT\tNA\n")) << d.esi();
    EXPECT_TRUE(holds(r.out, "1 of 2 probes are updated.\n") && holds(r.out, "1 of 4 SNPs are updated.\n"));
    // The backup as the update file: read whole before anything is written,
    // and itself never rewritten.
    r = d.run({"--update-epi", d.prefix + ".bak.epi"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Both rows of the backup match and are written again, so GAx at 1111 goes back to GA at 1000.
    EXPECT_EQ(d.epi(), tab_epi);
    // This run finds the backup name taken by its own input. Had it made a new backup, the file
    // would now hold the GAx row.
    EXPECT_EQ(read_file(d.prefix + ".bak.epi"), tab_epi);
}

// An update reads a table that the strict readers refuse (missing
// chromosomes and positions, as a --qfile conversion writes them): the rows
// stay where they are, the matched ones are replaced, the others kept as they
// are, and nothing is said of missing values.
TEST(UpdateEpiEsi, TablesWithMissingPositionsAreReadWithTheirRowsInPlace) {
    DataSet d;
    // Each row has one fault in a column: no chromosome, no position, and -9 for the chromosome.
    // Only pX gets an update, so the other two have to pass through unread by the stricter rules.
    const std::string epi = "NA pX 0 0 G1 +\n1 pY 0 NA G2 -\n-9 pZ 0 300 G3 +\n";
    const std::string esi = "NA rs1 0 NA A G 0.2\n0 rs2 0 200 C T abc\n1 rs3 0 300 NA G NA\n";
    write_file(d.prefix + ".epi", epi);
    write_file(d.prefix + ".esi", esi);
    write_file(d.dir.file("e.txt"), "1 pX 0 100 G1 +\n");
    write_file(d.dir.file("s.txt"), "1 rs1 0 150 A G\n2 rs2 0 250 C T\n");
    const RunResult r = d.run({"--update-epi", d.dir.file("e.txt"), "--update-esi", d.dir.file("s.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    // Only the first row turns to tabs; a lost or shifted row would show up in this whole-file
    // comparison.
    EXPECT_EQ(d.epi(), "1\tpX\t0\t100\tG1\t+\n1 pY 0 NA G2 -\n-9 pZ 0 300 G3 +\n");
    // A frequency that is no number is missing, never a number of its text.
    EXPECT_EQ(d.esi(), "1\trs1\t0\t150\tA\tG\t0.2\n2\trs2\t0\t250\tC\tT\tNA\n1 rs3 0 300 NA G NA\n");
    EXPECT_FALSE(holds(r.out, "WARNING")) << r.out;
    EXPECT_TRUE(holds(r.out, "1 of 3 probes are updated.\n") && holds(r.out, "2 of 3 SNPs are updated.\n")) << r.out;
}

// A backup name held by anything but a regular file could hold no copy: the
// update stops before any write, and what stands there is left as it was.
TEST(UpdateEpiEsi, ABackupNameHeldByAnythingButAFileStopsTheUpdate) {
    // One way to occupy the backup name. what is the wording expected in the error message, and
    // make creates the object at the path backup; elsewhere is the target used by the links. make
    // returns void because the ASSERT macros leave a function without a value.
    struct Holder {
        const char* what;
        void (*make)(const std::string& backup, const std::string& elsewhere);
    };
    const std::vector<Holder> holders = {
        {"a folder", [](const std::string& b, const std::string&) { ASSERT_EQ(mkdir(b.c_str(), 0755), 0); }},
        {"a symbolic link",
         [](const std::string& b, const std::string& e) {
             write_file(e, "other\n");
             ASSERT_EQ(symlink(e.c_str(), b.c_str()), 0);
         }},
        {"a symbolic link",  // to nothing yet: a copy would land where it points
         [](const std::string& b, const std::string& e) { ASSERT_EQ(symlink(e.c_str(), b.c_str()), 0); }},
        {"not a regular file", [](const std::string& b, const std::string&) { ASSERT_EQ(mkfifo(b.c_str(), 0644), 0); }},
    };
    // Each holder is tried at both backup names, while the run always asks for both updates. With
    // the .esi backup blocked, the .epi must stay unchanged too, which shows that both names are
    // looked at before the first write.
    for (const char* table : {"epi", "esi"}) {
        for (const Holder& h : holders) {
            SCOPED_TRACE(std::string(table) + ": " + h.what);
            DataSet d;
            const std::string backup = d.prefix + ".bak." + table;
            const std::string elsewhere = d.dir.file("elsewhere.txt");
            h.make(backup, elsewhere);
            // True only for the link whose target was written beforehand; the dangling link points
            // at a name that does not exist yet.
            const bool had_target = file_exists(elsewhere);
            write_file(d.dir.file("e.txt"), "1 pA 0 1111 GAx +\n");
            write_file(d.dir.file("s.txt"), "1 rs2 0 222 C T\n");
            // Listed after the update files are written, so that these do not count as a
            // difference later.
            const std::vector<std::string> before = folder_entries(d.dir.path());
            RunResult r = d.run({"--update-epi", d.dir.file("e.txt"), "--update-esi", d.dir.file("s.txt")});
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_TRUE(holds(r.out, "ERROR: the backup name " + backup + " is " + h.what +
                                         ", so it cannot hold the copy of " + d.prefix + "." + table +
                                         "; nothing has been changed.\n"))
                << r.out;
            EXPECT_EQ(d.epi(), kEpi);
            EXPECT_EQ(d.esi(), kEsi);
            EXPECT_EQ(folder_entries(d.dir.path()), before);
            // For the dangling link this fails if a copy was written through it, since that would
            // create the target.
            EXPECT_EQ(file_exists(elsewhere), had_target);
            if (had_target) {
                EXPECT_EQ(read_file(elsewhere), "other\n");
            }
        }
    }
}

TEST(UpdateEpiEsi, BadUpdateLinesStopTheRunBeforeAnyWrite) {
    // One refused update file: the option that reads it, its whole text, and a part of the output
    // that must appear.
    struct Case {
        const char* option;
        std::string update;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"--update-epi", "1 pA 0 1000 GA +\n\n1 pB 0 2 G +\n", "ERROR: line 2 has less than 6 items.\n"},
        {"--update-epi", "1 pA 0 1000 GA\n", "ERROR: line 1 has less than 6 items.\n"},
        {"--update-esi", "1 rs1 0 100 A G\n1 rs2 0 200\n", "ERROR: line 2 has less than 6 items.\n"},
        {"--update-epi", "0 pA 0 1000 GA +\n",
         "ERROR: unrecongized chromomose found:\n0 pA 0 1000 GA +\nERROR: please use a different number to keep "
         "this probe:\n"},
        {"--update-epi", "NA pA 0 1000 GA +\n", "ERROR: unrecongized chromomose found:\nNA pA 0 1000 GA +\n"},
        {"--update-epi", "-9 pA 0 1000 GA +\n", "ERROR: unrecongized chromomose found:\n-9 pA 0 1000 GA +\n"},
        {"--update-epi", "1 pA 0 NA GA +\n", "ERROR: probe BP is missing:\n1 pA 0 NA GA +\n"},
        {"--update-epi", "1 pA 0 0 GA +\n", "ERROR: probe BP must be a positive number:\n1 pA 0 0 GA +\n"},
        {"--update-epi", "1 pA 0 -5 GA +\n", "ERROR: probe BP must be a positive number:\n1 pA 0 -5 GA +\n"},
        {"--update-esi", "-9 rs1 0 100 A G\n",
         "ERROR: unrecongized chromomose found:\n-9 rs1 0 100 A G\nERROR: please use a different number to keep "
         "this SNP:\n"},
        {"--update-esi", "1 rs1 0 na A G\n", "ERROR: SNP BP is missing:\n1 rs1 0 na A G\n"},
        {"--update-esi", "1 rs1 0 100 A G 1.5\n", "ERROR: frequency should be between (0 , 1) in line:\n"},
        {"--update-esi", "1 rs1 0 100 A G 0\n", "ERROR: frequency should be between (0 , 1) in line:\n"},
        {"--update-esi", "1 rs1 0 100 A G 1e-50\n", "ERROR: frequency should be between (0 , 1) in line:\n"},
    };
    for (const Case& c : cases) {
        // A new data set for each case, so that a table changed by one case cannot affect the
        // next.
        DataSet d;
        write_file(d.dir.file("up.txt"), c.update);
        RunResult r = d.run({c.option, d.dir.file("up.txt")});
        EXPECT_EQ(r.status, 1) << c.update << r.out;
        EXPECT_TRUE(holds(r.out, c.message)) << c.update << r.out;
        EXPECT_EQ(d.epi(), kEpi);
        EXPECT_EQ(d.esi(), kEsi);
        // The exact list of names also rules out a backup or a temporary file left by the stopped
        // run.
        EXPECT_EQ(folder_entries(d.dir.path()), (std::vector<std::string>{"d.epi", "d.esi", "up.txt"}));
    }
    // With both updates, a bad SNP update stops the run before the probe update is written.
    DataSet d;
    // The probe update is valid by itself and only the SNP line, with four fields, is bad. If the
    // tables were handled one after the other, the .epi would already be changed when the error
    // came.
    write_file(d.dir.file("e.txt"), "1 pA 0 1111 GAx +\n");
    write_file(d.dir.file("s.txt"), "1 rs1 0 100\n");
    RunResult r = d.run({"--update-epi", d.dir.file("e.txt"), "--update-esi", d.dir.file("s.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(d.epi(), kEpi);
    EXPECT_FALSE(file_exists(d.prefix + ".bak.epi"));
    // Called directly because DataSet::run would add the missing --beqtl-summary.
    r = run_zox({"--update-epi", d.dir.file("e.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(holds(r.out, "Error: please input the BESD file by the option --beqtl-summary.\n")) << r.out;
}

TEST(UpdateFreq, FrequenciesTurnedToTheDataSetsAlleles) {
    DataSet d;
    // Replaces the table of the constructor: rs2 is in lower case and the last row has no line
    // break, so the result shows how both are written back.
    write_file(d.prefix + ".esi",
               "1\trs1\t0\t100\tA\tG\t0.1234567\n"
               "1 rs2 0 200 c t\n"
               "X\trs3\t0\t300\tA\tC\tNA\n"
               "1\trs1\t0\t400\tG\tT\t0.5");
    // Three rows match: rs1, rs2 with 1 - 0.4 = 0.6 for its own first allele, and rs1_4 for the
    // repeated rs1. Alleles of the table are compared in upper case, those of this file as
    // written, so "T C" fits "c t" but "a c" does not fit "A C".
    write_file(d.dir.file("f.txt"),
               "rs1 A G 0.25\n"
               "rs2 T C 0.4\n"  // the alleles swapped: 1 - 0.4
               "rs3 A T 0.3\n"
               "rs9 A G 0.3\n"
               "rs3 a c 0.3\n"  // lower case is no match for the upper-case alleles
               "\n"
               "rs1_4 G T 0.9\n");
    RunResult r = d.run({"--update-freq", d.dir.file("f.txt")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // rs2 comes back with tabs and upper-case alleles. rs3 failed both times and keeps X and NA,
    // and the fourth row keeps the id rs1 without the suffix.
    EXPECT_EQ(d.esi(),
              "1\trs1\t0\t100\tA\tG\t0.25\n"
              "1\trs2\t0\t200\tC\tT\t0.6\n"
              "X\trs3\t0\t300\tA\tC\tNA\n"
              "1\trs1\t0\t400\tG\tT\t0.9\n");
    // The list follows the order of the update file and repeats an id that fails twice.
    EXPECT_EQ(read_file(d.dir.file("f.txt.unmatched.snp.list")),
              "rs3\tfailedAlleleCheck\nrs9\tfailedSNPMatch\nrs3\tfailedAlleleCheck\n");
    EXPECT_TRUE(holds(r.out, "6 SNPs to be included from [" + d.dir.file("f.txt") + "].\n"));
    // The three counts add up to the 6 rows read: 3 matched, rs9 is unknown, and rs3 failed twice.
    // The blank line is not among them.
    EXPECT_TRUE(holds(r.out, "3 SNPs hitted, 1 SNPs failed in SNP match and 2 SNPs failed in allele check.\n"));
    EXPECT_TRUE(holds(r.out, "4 SNPs have been saved in the file [" + d.prefix + ".esi].\n")) << r.out;
    // Every row matched: the list exists and is empty. A list that cannot be
    // created (here a folder stands at its name) is reported and left out.
    write_file(d.dir.file("g.txt"), "rs2 C T 0.45\n");
    mkdir(d.dir.file("g.txt.unmatched.snp.list").c_str(), 0755);
    r = d.run({"--update-freq", d.dir.file("g.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    // The run reports this yet ends with status 0 and still writes the frequency, as the next
    // check shows.
    EXPECT_TRUE(holds(r.out, "Error: Failed to open unmatched SNP log file.\n")) << r.out;
    EXPECT_TRUE(holds(d.esi(), "1\trs2\t0\t200\tC\tT\t0.45\n")) << d.esi();
    write_file(d.dir.file("h.txt"), "rs2 C T 0.5\n");
    r = d.run({"--update-freq", d.dir.file("h.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(d.dir.file("h.txt.unmatched.snp.list")), "");
}

TEST(UpdateFreq, BadRowsStopTheRunBeforeAnyWrite) {
    struct Case {
        std::string rows;
        std::string message;
    };
    // A header line is no exception here: its "freq" is checked as a frequency before the id is
    // looked up, so the first case stops in row 1. In the second case row 1 is good and matches
    // rs1, yet the table must not change.
    const std::vector<Case> cases = {
        {"SNP A1 A2 freq\n", "ERROR: frequency should be between (0 , 1) in row 1.\n"},
        {"rs1 A G 0.2\nrs2 C T\n", "ERROR: column number is not correct in row 2!\n"},
        {"NA A G 0.2\n", "ERROR: SNP name is \"NA\" in row 1.\n"},
        {"0 A G 0.2\n", "ERROR: SNP name is \"NA\" in row 1.\n"},
        {"rs1 A G NA\n", "ERROR: frequency of the effect allele is \"NA\" in row 1.\n"},
        {"rs1 A G 1\n", "ERROR: frequency should be between (0 , 1) in row 1.\n"},
        {"rs1 A G 0\n", "ERROR: frequency should be between (0 , 1) in row 1.\n"},
        {"rs1 A G nan\n", "ERROR: frequency should be between (0 , 1) in row 1.\n"},
    };
    for (const Case& c : cases) {
        DataSet d;
        write_file(d.dir.file("f.txt"), c.rows);
        RunResult r = d.run({"--update-freq", d.dir.file("f.txt")});
        EXPECT_EQ(r.status, 1) << c.rows;
        EXPECT_TRUE(holds(r.out, c.message)) << r.out;
        // Frequencies taken from rows before the bad one must not reach the file.
        EXPECT_EQ(d.esi(), kEsi);
        // The unmatched list of the rows before the stop stays (none here).
        EXPECT_EQ(folder_entries(d.dir.path()),
                  (std::vector<std::string>{"d.epi", "d.esi", "f.txt", "f.txt.unmatched.snp.list"}));
        EXPECT_EQ(read_file(d.dir.file("f.txt.unmatched.snp.list")), "");
    }
    {
        // Rows that found no match before the bad row are listed.
        DataSet d;
        // Row 4 stops the run. By then rs9 has found no SNP, rs1 has matched and rs3 has failed on
        // its alleles; rs8 in row 5 is not reached and so must not be in the list.
        write_file(d.dir.file("f.txt"), "rs9 A G 0.3\nrs1 A G 0.2\nrs3 A T 0.3\nrs2 C T 1.5\nrs8 A G 0.3\n");
        RunResult r = d.run({"--update-freq", d.dir.file("f.txt")});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(holds(r.out, "ERROR: frequency should be between (0 , 1) in row 4.\n")) << r.out;
        EXPECT_EQ(d.esi(), kEsi);
        EXPECT_EQ(read_file(d.dir.file("f.txt.unmatched.snp.list")), "rs9\tfailedSNPMatch\nrs3\tfailedAlleleCheck\n");
        EXPECT_EQ(folder_entries(d.dir.path()),
                  (std::vector<std::string>{"d.epi", "d.esi", "f.txt", "f.txt.unmatched.snp.list"}));
    }
    DataSet d;
    // Frequencies close to both ends that are still accepted: with six significant digits they
    // read 1e-09 and 0.999999, neither 0 nor 1.
    write_file(d.dir.file("f.txt"), "rs1 A G 1e-9\nrs2 C T 0.999999\n");
    RunResult r = d.run({"--update-freq", d.dir.file("f.txt")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(holds(d.esi(), "1\trs1\t0\t100\tA\tG\t1e-09\n1\trs2\t0\t200\tC\tT\t0.999999\n")) << d.esi();
}

// Runs the same analysis before and after updates that change nothing but the gene names, then
// expects equal results apart from that column. A shifted row, a swapped allele or a lost digit in
// the tables could show up as a different cell.
TEST(UpdateEpiEsi, TheUpdatedDataSetRunsThroughTheCisAnalysis) {
    TempDir dir;
    const std::string prefix = make_example(dir, "demo", {});
    // Runs the analysis and returns the header with the rows by probe. It checks with EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    auto cis = [&](const std::string& out) {
        RunResult r = run_zox(
            {"--bfile", prefix, "--gwas-summary", prefix + ".ma", "--beqtl-summary", prefix, "--out", dir.file(out)});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string header;
        auto rows = read_zox(dir.file(out + ".zox"), &header);
        return std::make_pair(header, rows);
    };
    const auto before = cis("before");
    // Without this an analysis that found nothing would pass, as the loop at the end would have no
    // rows to compare.
    ASSERT_FALSE(before.second.empty());
    // Every probe gets a new gene name; every SNP is rewritten with its own
    // values; every frequency is given for the swapped alleles.
    std::string epi_up, esi_up, freq_up;
    for (const std::string& line : split_lines(read_file(prefix + ".epi"))) {
        std::istringstream w(line);
        std::string chr, id, gd, bp, gene, orient;
        w >> chr >> id >> gd >> bp >> gene >> orient;
        // The new name is built from the old one, so the expected cell can be derived at the end
        // by the same prefix.
        epi_up += chr + " " + id + " 0 " + bp + " UPD_" + gene + " " + orient + "\n";
    }
    for (const std::string& line : split_lines(read_file(prefix + ".esi"))) {
        std::istringstream w(line);
        std::string chr, id, gd, bp, a1, a2, freq;
        w >> chr >> id >> gd >> bp >> a1 >> a2 >> freq;
        // Six fields without the frequency, so the run has to keep the one in the table.
        esi_up += chr + "\t" + id + "\t" + gd + "\t" + bp + "\t" + a1 + "\t" + a2 + "\n";
        // With the alleles exchanged, the frequency given is 1 - f and the program has to turn it
        // back: 0.3 goes in as 0.7 and must be stored as 0.3. std::stod throws on text such as
        // "NA", so each SNP of the example needs a numeric frequency.
        freq_up += id + " " + a2 + " " + a1 + " " + stream_text(1 - std::stod(freq)) + "\n";
    }
    write_file(dir.file("epi_up.txt"), epi_up);
    write_file(dir.file("esi_up.txt"), esi_up);
    write_file(dir.file("freq_up.txt"), freq_up);
    // Read before the first update, since it serves both as the expected backup and as the
    // reference for the rows below.
    const std::string esi_before = read_file(prefix + ".esi");
    RunResult r = run_zox(
        {"--beqtl-summary", prefix, "--update-epi", dir.file("epi_up.txt"), "--update-esi", dir.file("esi_up.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(prefix + ".bak.esi"), esi_before);
    // A separate run after the first one, so it reads the .esi that --update-esi has just
    // rewritten.
    r = run_zox({"--beqtl-summary", prefix, "--update-freq", dir.file("freq_up.txt")});
    ASSERT_EQ(r.status, 0) << r.out;
    // Every row is rewritten with its own values: the frequency is f again
    // (the generator's four decimals, now without trailing zeros).
    const std::vector<std::string> was = split_lines(esi_before), now = split_lines(read_file(prefix + ".esi"));
    ASSERT_EQ(now.size(), was.size());
    for (size_t i = 0; i < was.size(); ++i) {
        // The last tab separates the frequency from the other columns. Those must agree as text,
        // while the frequency is compared as a float because 0.2500 and 0.25 differ only in
        // spelling.
        const size_t cut_was = was[i].rfind('\t'), cut_now = now[i].rfind('\t');
        EXPECT_EQ(now[i].substr(0, cut_now), was[i].substr(0, cut_was));
        EXPECT_EQ(std::stof(now[i].substr(cut_now + 1)), std::stof(was[i].substr(cut_was + 1))) << now[i];
    }
    const auto after = cis("after");
    EXPECT_EQ(after.first, before.first);
    // Equal sizes together with the lookup of each earlier probe below mean that no probe was
    // added or lost.
    ASSERT_EQ(after.second.size(), before.second.size());
    for (const auto& [probe, cells] : before.second) {
        // The cells are compared as text, so a number that differs in its last printed digit fails
        // as well.
        std::vector<std::string> expected = cells;
        expected[2] = "UPD_" + expected[2];  // probeID, ProbeChr, Gene, ...
        EXPECT_EQ(after.second.at(probe), expected) << probe;
    }
}
