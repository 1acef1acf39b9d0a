// The program run end to end: banner, usage listing, flag check, time stamps,
// the guard around the scan and the task, and the end lines.
#include "app/entry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>

#include "app/command_line.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// The frame line that opens and closes the banner; its length is part of the expected output.
const std::string kStars(67, '*');

// Plain substring search, case-sensitive and blind to position; callers put newlines into the part
// when they need whole lines.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The stamp of a local time, plain numbers without leading zeros.
const char* const kStampPattern =
    "([0-9]|1[0-9]|2[0-3]):([0-9]|[1-5][0-9]):([0-9]|[1-5][0-9]|60),"
    "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
    "([1-9]|[12][0-9]|3[01]),[0-9]{4}";

// Accepts a banner with any number of "* " lines between the version and the closing frame, so
// credits can change without touching the tests. A failed ASSERT returns from this helper only;
// the calling test runs on.
void expect_banner(const std::vector<std::string>& lines) {
    // The shortest banner has the opening frame, name, version and closing frame; fewer lines
    // would make the fixed indexes below run past the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], kStars);
    EXPECT_EQ(lines[1], "* ZOX");
    EXPECT_EQ(lines[2], "* version 1.03");
    // Index 3 is the first line after the version, where the closing frame may already stand.
    size_t close = 3;
    while (close < lines.size() && lines[close] != kStars) {
        EXPECT_EQ(lines[close].compare(0, 2, "* "), 0) << lines[close];
        ++close;
    }
    // Running into the end of the output means that no closing frame was found.
    EXPECT_LT(close, lines.size());
}

// Counts from the end, since the output before these lines differs from run to run: a blank line,
// the completion stamp, then the elapsed time must be the last three.
void expect_end_lines(const std::string& out) {
    std::vector<std::string> lines = split_lines(out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "");
    // regex_match must cover the whole line, so text before or after the stamp fails. The pattern
    // admits second 60, which std::tm allows for a leap second.
    EXPECT_TRUE(
        std::regex_match(lines[lines.size() - 2], std::regex(std::string("Analysis completed: ") + kStampPattern)))
        << lines[lines.size() - 2];
    // Hours and minutes are fixed at 0, so this holds only for runs shorter than a minute.
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Computational time: 0:0:[0-9]+"))) << lines.back();
}

}  // namespace

// No word at all, a flag alone and a plain word alone are each too few, and all three must print
// the same listing on stdout with status 1.
TEST(Entry, UsageListingWithTooFewWords) {
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--bfile"}, {"ref"}}) {
        RunResult r = run_zox(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = split_lines(r.out);
        expect_banner(lines);
        auto at = std::find(lines.begin(), lines.end(), "flags include:");
        // Has to come before at + 1 is formed, which would be invalid for the end iterator.
        ASSERT_NE(at, lines.end());
        std::vector<std::string> listing(at + 1, lines.end());
        ASSERT_EQ(listing.size(), 30u);
        EXPECT_EQ(listing.front(), "--bfile,--gwas-summary,--beqtl-summary,--maf,");
        EXPECT_EQ(listing.back(), "--nmecs,");
        std::vector<std::string> flags;
        for (size_t i = 0; i < listing.size(); ++i) {
            const std::string& line = listing[i];
            ASSERT_FALSE(line.empty());
            EXPECT_EQ(line.back(), ',');
            EXPECT_EQ(line.find(' '), std::string::npos);
            size_t start = 0;
            // Cuts the line at its commas, with start moving just past each one. Text after the
            // last comma would not be collected, which is why the line is first required to end in
            // a comma.
            for (size_t p = line.find(','); p != std::string::npos; p = line.find(',', start)) {
                flags.push_back(line.substr(start, p - start));
                start = p + 1;
            }
            // The total runs over all lines so far: index 28 expects 4 * 29 = 116, and index 29
            // would give 120 but is capped at 117.
            EXPECT_EQ(flags.size(), std::min<size_t>(4 * (i + 1), 117)) << line;
        }
        // Compares order as well as content, so the listing must follow the table of accepted
        // flags exactly.
        EXPECT_EQ(flags, accepted_flags());
        EXPECT_FALSE(contains(r.out, "Options:"));
        EXPECT_EQ(r.out.back(), '\n');
    }
}

// The count also governs the listing test above; both need the new number when a flag is added.
TEST(Entry, FlagTableHoldsTheDistinctFlags) {
    const std::vector<std::string>& flags = accepted_flags();
    EXPECT_EQ(flags.size(), 117u);
    // A set drops duplicates, so equal sizes prove that no flag is entered twice.
    EXPECT_EQ(std::set<std::string>(flags.begin(), flags.end()).size(), flags.size());
    for (const std::string& f : flags) EXPECT_EQ(f.compare(0, 2, "--"), 0) << f;
    EXPECT_TRUE(is_accepted_flag("--r2"));
    // Matching is case-sensitive.
    EXPECT_FALSE(is_accepted_flag("--R2"));
    EXPECT_FALSE(is_accepted_flag("--est-n"));
}

TEST(Entry, InvalidFlagsAnywhereStopBeforeTheScan) {
    struct Case {
        std::vector<std::string> args;
        std::string bad;
    };
    const std::vector<Case> cases = {
        {{"--bfile", "ref", "--bogus"}, "--bogus"},
        {{"--out", "--bogus"}, "--bogus"},
        {{"--bfile", "--"}, "--"},
        {{"--Bfile", "ref"}, "--Bfile"},
        {{"--bfile", "ref", "--maf", "--0.1"}, "--0.1"},
        {{"--first-bad", "x", "--second-bad"}, "--first-bad"},
        {{"--est-n", "x"}, "--est-n"},
        {{"--bfile", "ref", "--keep", "--bfile="}, "--bfile="},
    };
    for (const Case& c : cases) {
        RunResult r = run_zox(c.args);
        EXPECT_EQ(r.status, 1);
        // The whole of stderr is compared, so of --first-bad and --second-bad only the first may
        // be named.
        EXPECT_EQ(r.err, c.bad + ": Invalid option\n");
        expect_banner(split_lines(r.out));
        EXPECT_FALSE(contains(r.out, "Options:"));
        // Neither the start stamp nor the option echo may appear: the run ends right after the
        // banner.
        EXPECT_FALSE(contains(r.out, "Analysis started"));
    }
}

// The flag check asks only whether a word is known, not where it stands. --bfile after --out
// passes, and the scan then treats it as an option of its own with the value ref.
TEST(Entry, ValueThatIsAFlagPassesTheCheck) {
    RunResult r = run_zox({"--out", "--bfile", "ref"});
    EXPECT_FALSE(contains(r.err, "Invalid option"));
    // The blank line straight after --bfile ref shows that it is the only option echoed.
    EXPECT_TRUE(contains(r.out, "\nOptions:\n--bfile ref\n\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "--out"));
}

// Two plain words are enough to get past the usage listing, and with no leading hyphens they also
// pass the flag check, so the stamp and the options heading are reached.
TEST(Entry, StartStampOptionsAndEndLines) {
    TempDir dir;
    RunResult r = run_zox({"plain", "words"}, dir.path());
    EXPECT_FALSE(contains(r.err, "Invalid option"));
    std::vector<std::string> lines = split_lines(r.out);
    // The prefix "Analysis started: " is 18 characters long; the count must follow the text if
    // that changes.
    auto at = std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.compare(0, 18, "Analysis started: ") == 0; });
    ASSERT_NE(at, lines.end());
    EXPECT_TRUE(std::regex_match(*at, std::regex(std::string("Analysis started: ") + kStampPattern))) << *at;
    // Keeps at[1] and at[2] inside the vector.
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_EQ(at[1], "");
    EXPECT_EQ(at[2], "Options:");
}

// A missing value ends the run at once, without the completion stamp, unlike an unreadable list
// file further down.
TEST(Entry, MissingValueEndsWithoutEndLines) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--maf", "--bfile", "ref"}, {"--rm-technical", "--bfile", "ref"}, {"--bfile", "r", "--maf"}}) {
        RunResult r = run_zox(args);
        EXPECT_EQ(r.status, 1);
        // Picks the flag at fault: the first word, except in --bfile r --maf, where --bfile has
        // its value and the word at index 2 lacks one.
        EXPECT_EQ(r.err, "Please verify the flag " + args[args[0] == "--bfile" ? 2 : 0] + "!: \n");
        EXPECT_TRUE(contains(r.out, "\nOptions:\n"));
        EXPECT_FALSE(contains(r.out, "Analysis completed"));
    }
}

// Shows both orders. --maf is echoed first and then refused on stderr; --heidi-mtd is refused on
// stdout before its own echo.
TEST(Entry, RangeMessagesOnTheirStreams) {
    RunResult r = run_zox({"--bfile", "ref", "--maf", "0.6"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "\nOptions:\n--bfile ref\n--maf 0.6\n")) << r.out;
    EXPECT_EQ(r.err, "Error: --maf should be within the range from 0 to 0.5.\n");
    EXPECT_FALSE(contains(r.out, "Analysis completed"));

    r = run_zox({"--bfile", "ref", "--heidi-mtd", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // Compared character by character, so a change of wording in the program needs the same change
    // here and in the table of refusals.
    EXPECT_TRUE(contains(r.out, "--bfile ref\nERROR: only tow HEIDI methold avaliable.\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "--heidi-mtd"));
    EXPECT_FALSE(contains(r.out, "Analysis completed"));
}

// An unreadable file is reported by a thrown message that the guard catches, so the end lines
// still appear although the status is 1.
TEST(Entry, UnreadableListFileEndsTheRunWithStatusOne) {
    TempDir dir;
    RunResult r = run_zox({"--bfile", "ref", "--keep", "missing.txt", "--maf", "0.1"}, dir.path());
    EXPECT_EQ(r.status, 1);
    // The scan's own tests see this text without the newlines around it; they are added when the
    // message is printed.
    EXPECT_EQ(r.err, "\nError: can not open the file [missing.txt] to read.\n");
    // The echo of --keep precedes the attempt to open the file, and the end lines follow directly,
    // so --maf is never scanned.
    EXPECT_TRUE(contains(r.out, "\nOptions:\n--bfile ref\n--keep missing.txt\n\nAnalysis completed: ")) << r.out;
    EXPECT_FALSE(contains(r.out, "--maf"));
    expect_end_lines(r.out);
}

// This refusal comes after the scan: both options are already echoed when the error appears on
// stdout. The echo of --show-n ends in a space because it has no value.
TEST(Entry, ShowSampleSizeWithoutADataSet) {
    RunResult r = run_zox({"--show-n", "--bfile", "ref"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out,
                         "--show-n \n--bfile ref\n\n"
                         "Error: please input the BESD file by the option --beqtl-summary.\n"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "Analysis completed"));
}

TEST(TimeStamp, PlainNumbersWithoutPadding) {
    struct Case {
        int hour, min, sec, wday, mday, mon, year;
        const char* text;
    };
    // std::tm counts months from 0 and years from 1900, so 0 and 115 mean January 2015. The
    // weekday is taken from tm_wday and not worked out from the date: 31 December 1999 was a
    // Friday, yet wday 0 must print Sun.
    const Case cases[] = {
        {9, 5, 3, 1, 5, 0, 115, "9:5:3,Mon Jan 5,2015"},
        {0, 0, 0, 0, 31, 11, 99, "0:0:0,Sun Dec 31,1999"},
        {23, 59, 59, 6, 1, 6, 124, "23:59:59,Sat Jul 1,2024"},
        {12, 10, 40, 3, 15, 2, 100, "12:10:40,Wed Mar 15,2000"},
    };
    for (const Case& c : cases) {
        // Zeroes the fields that are not set below, which would otherwise be indeterminate.
        std::tm t{};
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        t.tm_wday = c.wday;
        t.tm_mday = c.mday;
        t.tm_mon = c.mon;
        t.tm_year = c.year;
        EXPECT_EQ(format_time_stamp(t), c.text);
    }
}

TEST(TimeStamp, ElapsedHoursMinutesSeconds) {
    struct Case {
        long long seconds;
        const char* text;
    };
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5. Hours run on past a day, so 97200 gives 27, and a
    // negative span, as after a clock set back, prints as zero.
    const Case cases[] = {{0, "0:0:0"},    {59, "0:0:59"},      {60, "0:1:0"},     {3600, "1:0:0"},
                          {3725, "1:2:5"}, {86399, "23:59:59"}, {97200, "27:0:0"}, {-5, "0:0:0"}};
    for (const Case& c : cases) EXPECT_EQ(format_elapsed(c.seconds), c.text) << c.seconds;
}

namespace {

// Runs `script` under bash with $ZOX the binary; returns its exit status and
// leaves its standard error in *err.
int run_shell(const std::string& script, const TempDir& dir, std::string* err) {
    // The variable is set in the first line of the script, so every command after it can use $ZOX.
    write_file(dir.file("run.sh"), "ZOX='" + std::string(ZOX_BINARY) + "'\n" + script + "\n");
    // The redirection covers bash as a whole, so complaints of the shell itself also land in
    // err.txt.
    const int raw = std::system(("bash " + dir.file("run.sh") + " 2>" + dir.file("err.txt")).c_str());
    *err = read_file(dir.file("err.txt"));
    // std::system returns a raw wait status, and WEXITSTATUS means something only after a normal
    // exit. Any other end gives -1, which no caller expects.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

// Runs one command against two sinks. /dev/null takes everything and must give status 0; /dev/full
// fails each write as if the disk were full, and the run must then report it on stderr and return
// 1.
TEST(Entry, AStandardOutputThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    std::string err;
    // A dense value file of sample size 1000: --show-n completes on it.
    const std::string besd = "printf '\\005\\000\\000\\000\\350\\003\\000\\000' >" + dir.file("d.besd") + "\n";
    // exec puts the program in the place of bash, so its status is the one run_shell returns.
    const std::string show = "exec \"$ZOX\" --show-n --beqtl-summary " + dir.file("d");
    EXPECT_EQ(run_shell(besd + show + " >/dev/null", dir, &err), 0) << err;
    EXPECT_FALSE(contains(err, "standard output")) << err;
    EXPECT_EQ(run_shell(besd + show + " >/dev/full", dir, &err), 1);
    EXPECT_TRUE(contains(err, "ERROR: failed to write the standard output.")) << err;
}

#if !defined(__SANITIZE_ADDRESS__)
// Left out under the address sanitizer, which reserves far more address space than the limit
// allows.
TEST(Entry, RunningOutOfMemoryNamesTheFileBeingRead) {
    TempDir dir;
    std::string rows = "SNP A1 A2 freq b se p n\n";
    // Each row takes under 40 bytes, so the text stays near 58 MB, below the limit; it is the
    // tables built from it that must run out. Far fewer rows would let the read succeed.
    for (int i = 0; i < 1500000; ++i) rows += "rs" + std::to_string(i) + " A G 0.3 0.01 0.002 1e-5 1000\n";
    write_file(dir.file("big.ma"), rows);
    rows.clear();
    std::string err;
    // 100 MB of address space: the reader's tables do not fit.
    EXPECT_EQ(run_shell("ulimit -v 100000; exec \"$ZOX\" --gwas-summary " + dir.file("big.ma") + " --beqtl-summary " +
                            dir.file("none") + " --heidi-off --out " + dir.file("o") + " >" + dir.file("out.txt"),
                        dir, &err),
              1);
    EXPECT_TRUE(contains(err, "ERROR: not enough memory while reading the file " + dir.file("big.ma") + ".")) << err;
    // /dev/zero never ends and never holds a line break, so here the input itself exhausts memory.
    // This case has its own message, expected on stdout, while the one above goes to stderr.
    EXPECT_EQ(run_shell("ulimit -v 100000; exec \"$ZOX\" --gwas-summary /dev/zero --beqtl-summary " + dir.file("none") +
                            " --heidi-off --out " + dir.file("o") + " >" + dir.file("out.txt"),
                        dir, &err),
              1);
    EXPECT_TRUE(contains(read_file(dir.file("out.txt")), "ERROR: not enough memory to read the file /dev/zero."))
        << read_file(dir.file("out.txt"));
}
#endif
