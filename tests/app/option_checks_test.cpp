// The option scan's refusals: range messages with their stream and their place
// before or after the echo line, missing values, unreadable files, and the
// decimal conversion of values.
#include <gtest/gtest.h>

#include <climits>

#include "app/parse_fixture.h"

using namespace app_test;

namespace {

// One refused command line with all that can be seen of it. An empty out means that the refusal
// came before the option was echoed.
struct RejectCase {
    std::vector<std::string> args;
    std::string out;      // stdout before the refusal (echo lines)
    std::string message;  // the thrown text
    bool to_stdout;       // the message belongs on stdout
};

// Shared by the --maf rows; the overflowing 1e999 gets this text as well, not the one about a
// malformed number.
const char* const kMaf = "Error: --maf should be within the range from 0 to 0.5.\n";

// For options limited to 0 through 1; those that begin their message with a newline spell it out
// in the table instead.
std::string range01(const std::string& name) { return "Error: " + name + " should be within the range from 0 to 1.\n"; }

// Shared by the window, position and count options, whose lowest accepted value is not the same
// for all: --cis-wind refuses 0, while --trans-wind takes it.
std::string over0(const std::string& name) { return "Error: " + name + " should be over 0.\n"; }

// The expected echo tells at which step an option stops. Text that is no number is refused before
// the echo, so out is empty; a number outside the range is usually echoed first. Some options,
// such as --pmecs, --nmecs and --beqtl-qc, check the range before the echo too.
std::vector<RejectCase> reject_cases() {
    // The echo shows a formatted number, not the word typed: 0.5000001 prints as 0.5 yet is
    // refused, because the check uses the full value. P-value options print in exponent form,
    // padded to ten characters, and the LD limits with six decimals. Pairs are checked against
    // defaults as well, so --heidi-min-m 30 alone clashes with the default maximum of 20. After
    // --bld, --query is echoed without its number, but the number is still checked.
    std::vector<RejectCase> cases = {
        {{"--maf", "0.6"}, "--maf 0.6\n", kMaf, false},
        {{"--maf", "-0.1"}, "--maf -0.1\n", kMaf, false},
        {{"--maf", "0.5000001"}, "--maf 0.5\n", kMaf, false},
        {{"--bfile", "r", "--maf", "nan"}, "--bfile r\n", "Error: --maf nan is not a number.\n", false},
        {{"--maf", "NaN"}, "", "Error: --maf NaN is not a number.\n", false},
        {{"--maf", "inf"}, "", "Error: --maf inf is not a number.\n", false},
        {{"--maf", "-inf"}, "", "Error: --maf -inf is not a number.\n", false},
        {{"--maf", "0x10"}, "", "Error: --maf 0x10 is not a number.\n", false},
        {{"--maf", "0x0"}, "", "Error: --maf 0x0 is not a number.\n", false},
        {{"--maf", "abc"}, "", "Error: --maf abc is not a number.\n", false},
        {{"--maf", ""}, "", "Error: --maf  is not a number.\n", false},
        {{"--maf", "."}, "", "Error: --maf . is not a number.\n", false},
        {{"--maf", "1e999"}, "", kMaf, false},
        {{"--extract-snp-p", "1.5"}, "--extract-snp-p 1.5\n", range01("--extract-snp-p"), false},
        {{"--exclude-snp-p", "-1"}, "--exclude-snp-p -1\n", range01("--exclude-snp-p"), false},
        {{"--peqtl-zox", "2"}, "--peqtl-zox   2.00e+00\n", range01("--peqtl-zox"), false},
        {{"--peqtl-heidi", "1.01"}, "--peqtl-heidi   1.01e+00\n", range01("--peqtl-heidi"), false},
        {{"--peqtl-trans", "-1e-9"}, "--peqtl-trans  -1.00e-09\n", range01("--peqtl-trans"), false},
        {{"--peqtl-cis", "3"}, "--peqtl-cis   3.00e+00\n", range01("--peqtl-cis"), false},
        {{"--peqtl-other", "9"}, "--peqtl-other   9.00e+00\n", range01("--peqtl-other"), false},
        {{"--p-technical", "5"}, "--p-technical   5.00e+00\n", range01("--p-technical"), false},
        {{"--pzox", "1.5"}, "--pzox   1.50e+00\n", range01("--pzox"), false},
        {{"--phet", "-0.5"}, "--phet  -5.00e-01\n", range01("--phet"), false},
        {{"--ld-upper-limit", "1.1"}, "--ld-upper-limit 1.100000\n", range01("--ld-upper-limit"), false},
        {{"--ld-lower-limit", "-0.1"}, "--ld-lower-limit -0.100000\n", range01("--ld-lower-limit"), false},
        {{"--ld-multi-snp", "2"}, "--ld-multi-snp 2.000000\n", range01("--ld-multi-snp"), false},
        {{"--pmecs", "1.5"}, "", "\nError: --pmecs should be between 0 to 1.\n", true},
        {{"--pmecs", "nan"}, "", "\nError: --pmecs nan is not a number.\n", true},
        {{"--diff-freq", "-0.2"}, "", range01("--diff-freq"), true},
        {{"--diff-freq-prop", "1.2"}, "", range01("--diff-freq-prop"), true},
        {{"--cis-wind", "0"}, "--cis-wind 0 Kb\n", over0("--cis-wind"), false},
        // Text that is not wholly a number of the option's kind: refused before the echo.
        {{"--cis-wind", "0.9"}, "", "Error: --cis-wind should be a whole number, not 0.9.\n", false},
        {{"--cis-wind", "2.5"}, "", "Error: --cis-wind should be a whole number, not 2.5.\n", false},
        {{"--cis-wind", "99999999999"},
         "",
         "Error: --cis-wind should be a whole number from -2147483648 to 2147483647, not 99999999999.\n",
         false},
        {{"--trans-wind", "-2147483649"},
         "",
         "Error: --trans-wind should be a whole number from -2147483648 to 2147483647, not -2147483649.\n",
         false},
        {{"--ld-wind", "1e3"}, "", "Error: --ld-wind should be a whole number in plain digits, not 1e3.\n", false},
        {{"--set-wind", "3.0"}, "", "Error: --set-wind should be a whole number in plain digits, not 3.0.\n", false},
        {{"--maf", "0.05abc"}, "", "Error: --maf 0.05abc is not a number.\n", false},
        {{"--peqtl-zox", "5e-8x"}, "", "Error: --peqtl-zox 5e-8x is not a number.\n", false},
        {{"--z-thresh", "2.9"}, "", "Error: --z-thresh should be a whole number, not 2.9.\n", false},
        {{"--heidi-min-m", "abc"}, "", "Error: --heidi-min-m abc is not a number.\n", false},
        {{"--heidi-max-m", "20.5"}, "", "Error: --heidi-max-m should be a whole number, not 20.5.\n", false},
        {{"--thread-num", "4x"}, "", "Error: --thread-num 4x is not a number.\n", false},
        {{"--thread-num", "0"}, "--thread-num 0\n", over0("--thread-num"), false},
        {{"--thread-num", "-1"}, "--thread-num -1\n", over0("--thread-num"), false},
        {{"--mmecs", ""}, "", "Error: --mmecs  is not a number.\n", false},
        {{"--nmecs", "2.5"}, "", "\nError: --nmecs should be a whole number, not 2.5.\n", true},
        {{"--chr", "x"}, "", "Error: --chr should be a chromosome: a whole number, X or Y.\n", false},
        {{"--probe-chr", "chr1"}, "", "Error: --probe-chr should be a chromosome: a whole number, X or Y.\n", false},
        {{"--snp-chr", "Xq"}, "", "Error: --snp-chr should be a chromosome: a whole number, X or Y.\n", false},
        {{"--snp-wind", "2.5"}, "", "Error: --snp-wind should be a whole number, not 2.5.\n", false},
        {{"--query", "0.01x"}, "", "Error: --query 0.01x is not a number.\n", false},
        // Options that must agree, checked once the scan is done.
        {{"--heidi-min-m", "30"},
         "--heidi-min-m 30\n",
         "Error: --heidi-min-m 30 is larger than --heidi-max-m 20.\n",
         false},
        {{"--heidi-max-m", "2"},
         "--heidi-max-m 2\n",
         "Error: --heidi-min-m 3 is larger than --heidi-max-m 2.\n",
         false},
        {{"--bld", "l", "--bfile", "r"},
         "--bld l\n--bfile r\n",
         "Error: --bfile and --bld both found in your command. Please give one LD reference.\n",
         false},
        // A folder is no prefix of output files; refused at once, before any file is read.
        {{"--out", "res/"},
         "--out res/\n",
         "Error: --out res/ names a folder; give a prefix of the output files, such as res/result.\n",
         false},
        {{"--out", "."},
         "--out .\n",
         "Error: --out . names a folder; give a prefix of the output files, such as ./result.\n",
         false},
        {{"--out", "/", "--gwas-summary", "@M"},
         "--out /\n",
         "Error: --out / names a folder; give a prefix of the output files, such as /result.\n",
         false},
        // A word that no option takes.
        {{"--bfile", "r", "stray"},
         "--bfile r\n",
         "Error: stray is neither an option nor the value of an option.\n",
         false},
        {{"stray", "--bfile", "r"}, "", "Error: stray is neither an option nor the value of an option.\n", false},
        {{"--heidi-off", "0"}, "--heidi-off \n", "Error: 0 is neither an option nor the value of an option.\n", false},
        {{"--cis-wind", "abc"}, "", "Error: --cis-wind abc is not a number.\n", false},
        {{"--cis-wind", "0x10"}, "", "Error: --cis-wind 0x10 is not a number.\n", false},
        {{"--trans-wind", "-1"}, "--trans-wind -1 Kb\n", over0("--trans-wind"), false},
        {{"--trans-wind", "nan"}, "", "Error: --trans-wind nan is not a number.\n", false},
        {{"--zox-wind", "-1"}, "--zox-wind -1 Kb\n", over0("--zox-wind"), false},
        {{"--ld-wind", "0"}, "--ld-wind 0 kb\n", over0("--ld-wind"), false},
        {{"--set-wind", "0"}, "--set-wind 0 kb\n", over0("--set-wind"), false},
        {{"--from-snp-kb", "-1"}, "--from-snp-kb -1 Kb\n", over0("--from-snp-kb"), false},
        {{"--to-snp-kb", "-1"}, "--to-snp-kb -1 Kb\n", over0("--to-snp-kb"), false},
        {{"--from-probe-kb", "-1"}, "--from-probe-kb -1 Kb\n", over0("--from-probe-kb"), false},
        {{"--to-probe-kb", "-2"}, "--to-probe-kb -2 Kb\n", over0("--to-probe-kb"), false},
        {{"--add-n", "-1"}, "--add-n -1\n", over0("--add-n"), false},
        {{"--nmecs", "0"}, "", "\nError: --nmecs should be over 0.\n", true},
        {{"--beqtl-qc", "-1"}, "", "Error: --beqtl-qc should be 0,1 or 2.\n", false},
        {{"--beqtl-qc", "3"}, "", "Error: --beqtl-qc should be 0,1 or 2.\n", false},
        {{"--z-thresh", "-1"}, "", "Error: --z-thresh should be positive.\n", false},
        {{"--heidi-mtd", "2"}, "", "ERROR: only tow HEIDI methold avaliable.\n", true},
        {{"--heidi-mtd", "-1"}, "", "ERROR: only tow HEIDI methold avaliable.\n", true},
        {{"--snp-wind", "-1"}, "--snp-wind -1 Kb\n", over0("--snp-wind"), false},
        {{"--snp-wind", "abc"}, "", "Error: --snp-wind abc is not a number.\n", false},
        {{"--probe-wind", "-5"}, "--probe-wind -5 Kb\n", over0("--probe-wind"), false},
        {{"--query", "2"}, "--query   2.00e+00\n", range01("--query"), false},
        {{"--query", "-0.5"}, "--query  -5.00e-01\n", range01("--query"), false},
        {{"--query", "nan"}, "", "Error: --query nan is not a number.\n", false},
        {{"--query", "abc"}, "", "Error: --query abc is not a number.\n", false},
        {{"--bld", "l", "--query", "2"}, "--bld l\n--query\n", range01("--query"), false},
    };
    return cases;
}

}  // namespace

// Runs the table above through the scan alone, without starting the program, and compares
// everything a refusal carries.
TEST(OptionChecks, RangeMessagesWithTheirStreamAndOrder) {
    ParseFixture fx;
    for (const RejectCase& c : reject_cases()) {
        SCOPED_TRACE(describe(c.args));
        ParseOutcome r = fx.parse(c.args);
        // The fields below describe a refusal and mean nothing if the scan went through. ASSERT
        // ends the test here, so the remaining rows stay unchecked.
        ASSERT_TRUE(r.threw);
        // Exit marks a refusal that ends the run without end lines, in contrast to Message for
        // unreadable files.
        EXPECT_EQ(r.kind, ErrorKind::Exit);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.to_stderr, !c.to_stdout);
        EXPECT_EQ(r.error, c.message);
        // Compares all of the echo, so both a missing line and one printed too early are noticed.
        EXPECT_EQ(r.out, c.out);
    }
}

// Every option with a number value, from the table and the options parsed by
// their own handler, names a malformed value and the true reason on its stream.
TEST(OptionChecks, MalformedNumbersAreNamedWithTheirReason) {
    // Keeps a pointer to the option's entry, so the name, stream and message are read from the
    // table and not repeated here.
    struct Numeric {
        const OptionSpec* spec;
        // Set for options that take only whole numbers, for which 2.5 is malformed.
        bool whole;
    };
    // Holds pointers into the option table, so option_table() has to give access to a lasting
    // table and not to a temporary copy.
    std::vector<Numeric> options;
    // Walks the table, so a new option of either kind is covered without a change here.
    for (const OptionSpec& spec : option_table())
        if (spec.kind == OptionKind::Integer || spec.kind == OptionKind::Real)
            options.push_back({&spec, spec.kind == OptionKind::Integer});
    // These three are parsed by their own handler and are added by hand, as another such option
    // would have to be. The name must exist, because the pointer is dereferenced below without a
    // test.
    options.push_back({find_option("--query"), false});
    options.push_back({find_option("--snp-wind"), true});
    options.push_back({find_option("--probe-wind"), true});
    ParseFixture fx;
    for (const Numeric& n : options) {
        const std::string name = n.spec->name;
        const bool to_stdout = n.spec->stream == MessageStream::Stdout;
        // Some options, --pmecs among them, begin their range message with a newline, and the
        // malformed-number message must begin the same way. The pointer can be null, so it is
        // tested before its first character is read.
        const std::string lead = n.spec->range_message && n.spec->range_message[0] == '\n' ? "\n" : "";
        struct Case {
            const char* word;
            std::string message;
        };
        // For an option that takes real numbers 2.5 is well formed, at worst out of range, so its
        // message is left empty.
        const std::vector<Case> cases = {
            {"abc", "Error: " + name + " abc is not a number.\n"},
            {"0.05abc", "Error: " + name + " 0.05abc is not a number.\n"},
            {"2.5", n.whole ? "Error: " + name + " should be a whole number, not 2.5.\n" : ""},
        };
        for (const Case& c : cases) {
            // An empty message marks a word that this option does not have to refuse as malformed.
            if (c.message.empty()) continue;
            SCOPED_TRACE(name + " " + c.word);
            ParseOutcome r = fx.parse({name, c.word});
            ASSERT_TRUE(r.threw);
            EXPECT_EQ(r.kind, ErrorKind::Exit);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.to_stderr, !to_stdout);
            // For --nmecs 2.5 this gives a newline followed by "Error: --nmecs should be a whole
            // number, not 2.5."
            EXPECT_EQ(r.error, lead + c.message);
            // Conversion comes before the echo, so a malformed value leaves no line behind.
            EXPECT_EQ(r.out, "");
        }
    }
}

// The counterpart of the refusals: values exactly on a limit must pass, which catches a comparison
// that is strict where it should include the end.
TEST(OptionChecks, RangeEndsAreAccepted) {
    // --heidi-min-m 20 equals the default maximum and passes, since only a larger minimum is
    // refused. 2147483647 is the largest int. The folder in no_such_folder/result need not exist,
    // because the scan looks only at the form of the name; ./result passes where a bare dot is
    // refused.
    const std::vector<std::vector<std::string>> cases = {
        {"--maf", "0"},
        {"--maf", "0.5"},
        {"--pzox", "0"},
        {"--pzox", "1"},
        {"--pmecs", "0"},
        {"--pmecs", "1"},
        {"--diff-freq", "1"},
        {"--cis-wind", "1"},
        {"--trans-wind", "0"},
        {"--beqtl-qc", "1"},
        {"--heidi-mtd", "1"},
        {"--nmecs", "1"},
        {"--query", "1"},
        {"--query", "0"},
        {"--probe-wind", "0"},
        {"--maf", "+0.5"},
        {"--ld-wind", "1"},
        {"--set-wind", "1"},
        {"--cis-wind", "2147483647"},
        {"--heidi-min-m", "20"},
        {"--heidi-min-m", "5", "--heidi-max-m", "5"},
        {"--out", "no_such_folder/result"},
        {"--out", "./result"},
    };
    ParseFixture fx;
    for (const auto& args : cases) {
        ParseOutcome r = fx.parse(args);
        // EXPECT with the command line in the message, so all refused limits show up in one run.
        EXPECT_FALSE(r.threw) << describe(args) << r.error;
    }
}

// Every option that takes a value refuses a missing one and a following flag.
TEST(OptionChecks, MissingValueStopsEveryOptionWithAValue) {
    // Written by hand and not taken from the option table, so a new option with a required value
    // must be added. --out, --eqtl-flist and --query are absent because other tests here run them
    // without a value and expect no such refusal.
    const std::vector<std::string> names = {
        "--bfile",
        "--bld",
        "--gwas-summary",
        "--eqtl-summary",
        "--beqtl-summary",
        "--besd-flist",
        "--qfile",
        "--update-freq",
        "--update-epi",
        "--update-esi",
        "--rm-technical",
        "--efile",
        "--keep",
        "--remove",
        "--extract-snp",
        "--exclude-snp",
        "--extract-probe",
        "--exclude-probe",
        "--extract-exposure-probe",
        "--extract-outcome-probe",
        "--exclude-exposure-probe",
        "--exclude-outcome-probe",
        "--genes",
        "--gene-list",
        "--set-list",
        "--extract-trait",
        "--extract-target-snp-probe",
        "--extract-snp-probe",
        "--probe-var",
        "--zox-file",
        "--target-snp",
        "--snp",
        "--from-snp",
        "--to-snp",
        "--snp-rm",
        "--probe",
        "--from-probe",
        "--to-probe",
        "--gene",
        "--extract-single-exposure-probe",
        "--extract-single-outcome-probe",
        "--exclude-single-exposure-probe",
        "--exclude-single-outcome-probe",
        "--chr",
        "--probe-chr",
        "--snp-chr",
        "--maf",
        "--extract-snp-p",
        "--exclude-snp-p",
        "--peqtl-zox",
        "--peqtl-heidi",
        "--peqtl-trans",
        "--peqtl-cis",
        "--peqtl-other",
        "--p-technical",
        "--pzox",
        "--phet",
        "--ld-upper-limit",
        "--ld-lower-limit",
        "--ld-multi-snp",
        "--pmecs",
        "--diff-freq",
        "--diff-freq-prop",
        "--cis-wind",
        "--trans-wind",
        "--zox-wind",
        "--ld-wind",
        "--set-wind",
        "--from-snp-kb",
        "--to-snp-kb",
        "--from-probe-kb",
        "--to-probe-kb",
        "--add-n",
        "--nmecs",
        "--beqtl-qc",
        "--z-thresh",
        "--heidi-mtd",
        "--heidi-min-m",
        "--heidi-max-m",
        "--mmecs",
        "--thread-num",
    };
    ParseFixture fx;
    for (const std::string& name : names) {
        // The same wording for all the options, and on stderr even for --pmecs, --nmecs and
        // --heidi-mtd, whose range messages go to stdout.
        const std::string message = "Please verify the flag " + name + "!: \n";
        // Three ways to lack a value: the option is the last word, another flag follows, or a lone
        // "--" follows, which counts as a flag and not as a value.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"--out", "o", name}, {"--out", "o", name, "--bfile", "ref"}, {name, "--"}}) {
            SCOPED_TRACE(describe(args));
            ParseOutcome r = fx.parse(args);
            ASSERT_TRUE(r.threw);
            EXPECT_EQ(r.kind, ErrorKind::Exit);
            EXPECT_TRUE(r.to_stderr);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.error, message);
            // The first two command lines echo --out o before the scan stops; the third begins
            // with the option under test, so nothing comes before it. The test on the first word
            // works because --out itself is not in the list.
            EXPECT_EQ(r.out, args[0] == "--out" ? "--out o\n" : "");
        }
    }
}

// Words that begin with one hyphen are values, not flags.
TEST(OptionChecks, NegativeNumbersAreValues) {
    ParseFixture fx;
    // Neither option has a lower limit that would refuse these numbers, so the result depends only
    // on how the hyphen is read. Only two hyphens make a flag.
    ParseOutcome r = fx.parse({"--heidi-min-m", "-3", "--snp-chr", "-1"});
    ASSERT_FALSE(r.threw) << r.error;
    EXPECT_EQ(r.opt.heidi_min_m, -3);
    EXPECT_EQ(r.opt.snp_sel.snp_chr, -1);
}

// Covers the options whose file is opened during the scan itself, as opposed to those whose path
// is merely stored.
TEST(OptionChecks, UnreadableFileThrowsAMessageAndStopsTheScan) {
    const std::vector<std::string> names = {
        "--gwas-summary",
        "--besd-flist",
        "--update-freq",
        "--update-epi",
        "--update-esi",
        "--keep",
        "--remove",
        "--extract-snp",
        "--exclude-snp",
        "--extract-probe",
        "--exclude-probe",
        "--extract-exposure-probe",
        "--extract-outcome-probe",
        "--exclude-exposure-probe",
        "--exclude-outcome-probe",
        "--genes",
        "--gene-list",
        "--set-list",
        "--extract-trait",
        "--extract-target-snp-probe",
        "--extract-snp-probe",
        "--probe-var",
        "--zox-file",
    };
    ParseFixture fx;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // @M is replaced by the path of a file that does not exist. --bfile before it shows that
        // earlier options are still handled, and --maf after it shows where the scan stops.
        ParseOutcome r = fx.parse({"--bfile", "ref", name, "@M", "--maf", "0.1"});
        ASSERT_TRUE(r.threw);
        // Message, not Exit: the guard around the scan prints the text and lets the run finish
        // with its end lines.
        EXPECT_EQ(r.kind, ErrorKind::Message);
        // No newline at either end; those seen in the program's output are added by the code that
        // prints the message.
        EXPECT_EQ(r.error, "Error: can not open the file [" + fx.missing() + "] to read.");
        // The option is echoed before its file is opened, so the bad path appears in the output,
        // while the missing --maf line proves the stop.
        EXPECT_EQ(r.out, "--bfile ref\n" + name + " " + fx.missing() + "\n");
    }
}

// Repeating the option opens the new file as well; a readable first one does not excuse the
// second.
TEST(OptionChecks, LaterGwasSummaryMustStillBeReadable) {
    ParseFixture fx;
    ParseOutcome r = fx.parse({"--gwas-summary", "@F", "--gwas-summary", "@M"});
    ASSERT_TRUE(r.threw);
    EXPECT_EQ(r.kind, ErrorKind::Message);
    // fill puts the fixture's paths in place of the marks, as parse does for the words. Both lines
    // are present because each echo precedes the opening of its file.
    EXPECT_EQ(r.out, fx.fill("--gwas-summary @F\n--gwas-summary @M\n"));
}

// Files that are only named, not read, during the scan.
TEST(OptionChecks, NamedFilesThatAreNotOpenedHere) {
    ParseFixture fx;
    // An option moves from here to the list of unreadable files if the scan begins to open its
    // file.
    for (const char* name : {"--bfile", "--bld", "--eqtl-summary", "--beqtl-summary", "--qfile", "--rm-technical",
                             "--efile", "--eqtl-flist"}) {
        ParseOutcome r = fx.parse({name, "@M"});
        EXPECT_FALSE(r.threw) << name;
    }
}

TEST(NumberText, DecimalRealPrefix) {
    struct Case {
        const char* word;
        bool ok;
        double value;
    };
    // The two ends of the range are treated differently: 1e-400 underflows to 0 and is accepted,
    // 1e999 overflows and is refused. An exponent mark needs digits, so 1e and 1e+ fail.
    const Case cases[] = {
        {"0.5", true, 0.5},   {"  0.5", true, 0.5}, {"5e-8", true, 5e-8},  {"5E+2", true, 500},     {".5", true, 0.5},
        {"5.", true, 5},      {"-0.1", true, -0.1}, {"+3", true, 3},       {"0", true, 0},          {"007", true, 7},
        {"1e-400", true, 0},  {"2.5abc", false, 0}, {"0.05abc", false, 0}, {"1e", false, 0},        {"1e+", false, 0},
        {"0.5 ", false, 0},   {"nan", false, 0},    {"inf", false, 0},     {"-infinity", false, 0}, {"0x10", false, 0},
        {"-0X1p3", false, 0}, {"abc", false, 0},    {"", false, 0},        {".", false, 0},         {"-", false, 0},
        {"e5", false, 0},     {"1e999", false, 0},  {"-1e999", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a function that leaves the output untouched
        // is noticed; on failure it must be set to 0.
        double v = -1;
        EXPECT_EQ(parse_decimal_real(c.word, &v), c.ok) << c.word;
        EXPECT_EQ(v, c.value) << c.word;
    }
}

// Only plain digits with an optional sign are taken. 1e3 and 2.5 fail as a whole and are not cut
// to 1 or 2.
TEST(NumberText, DecimalIntegerPrefix) {
    struct Case {
        const char* word;
        bool ok;
        int value;
    };
    // Both limits of int pass and 2147483648, one above, is refused; a value too large must
    // neither wrap round nor be clamped to the limit.
    const Case cases[] = {
        {"-9", true, -9},
        {" 7", true, 7},
        {"007", true, 7},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"-99999999999", false, 0},
        {"2.5", false, 0},
        {"+12kb", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"nan", false, 0},
    };
    for (const Case& c : cases) {
        // A refused word sets 0, the same as a valid "0" would, so callers have to go by the
        // returned flag and not by the number.
        int v = -1;
        EXPECT_EQ(parse_decimal_int(c.word, &v), c.ok) << c.word;
        EXPECT_EQ(v, c.value) << c.word;
    }
}

// Only the capital letters X and Y are known, as 23 and 24. Any other word has to be a whole
// number.
TEST(NumberText, ChromosomeCodes) {
    struct Case {
        const char* word;
        bool ok;
        int code;
    };
    // Numbers pass through unchanged, and 0 and -9 show that they are not limited to existing
    // chromosomes. 7a and chr1 fail because the entire word must be digits.
    const Case cases[] = {{"X", true, 23},  {"Y", true, 24},    {"22", true, 22}, {"1", true, 1},
                          {"0", true, 0},   {"-9", true, -9},   {"x", false, 0},  {"y", false, 0},
                          {"Xq", false, 0}, {"chr1", false, 0}, {"", false, 0},   {"7a", false, 0}};
    for (const Case& c : cases) {
        // Begins at -1 to show that the output is written in each case, with 0 after a refusal.
        int code = -1;
        EXPECT_EQ(parse_chromosome_code(c.word, &code), c.ok) << c.word;
        EXPECT_EQ(code, c.code) << c.word;
    }
}
