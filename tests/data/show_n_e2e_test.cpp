// --show-n through the zox binary.
#include <gtest/gtest.h>

#include "support/besd_writer.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

// Each case writes its own data set before running the binary on it. The four old formats are also
// written with n 5 and must still give the old-format line, so the format decides the answer
// before n does.
TEST(ShowN, EveryVariantEndToEnd) {
    const TestQtlData d = make_test_qtl_data(2, 3, 2, 0.7);
    const std::string old_line =
        "This file is in the old BESD format which doesn't contain the information of sample "
        "size.\n";
    TempDir dir;
    struct Case {
        TestBesdWord word;
        int32_t n;
        std::string line;
    };
    const std::vector<Case> cases = {
        {TestBesdWord::Dense, 1000, "The sample size is 1000\n"},
        {TestBesdWord::Sparse, 321, "The sample size is 321\n"},
        {TestBesdWord::Dense, -9, "The sample size is missing. You may use --add-n to add it to the BESD file.\n"},
        {TestBesdWord::LegacyDense, 5, old_line},
        {TestBesdWord::LegacySparse, 5, old_line},
        {TestBesdWord::OldSparseInt, 5, old_line},
        {TestBesdWord::OldSparseFloat, 5, old_line},
    };
    for (const auto& c : cases) {
        // The name joins format and n because Dense occurs twice: 1000 and -9 would otherwise
        // share one prefix.
        const std::string prefix = dir.file(std::string(test_word_name(c.word)) + std::to_string(c.n));
        write_test_besd_set(prefix, d, c.word, c.n);
        RunResult r = run_zox({"--beqtl-summary", prefix, "--show-n"});
        EXPECT_EQ(r.status, 0) << test_word_name(c.word) << r.out << r.err;
        // One joined string requires the answer to come directly after the heading line.
        EXPECT_TRUE(holds(r.out, "Reading sample size from " + prefix + ".besd \n" + c.line)) << r.out;
        EXPECT_TRUE(holds(r.out, "Analysis completed"));
    }
}

TEST(ShowN, FailuresEndWithStatusOne) {
    TempDir dir;
    // The explicit length 2 keeps the zero byte, at which a plain literal would end. No .esi or
    // .epi is written, so the expected message requires --show-n to reach the .besd without them.
    write_file(dir.file("two.besd"), std::string("\x05\x00", 2));
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<Case> cases = {
        {{"--beqtl-summary", dir.file("two"), "--show-n"}, "ERROR: File " + dir.file("two") + ".besd read failed!\n"},
        {{"--beqtl-summary", dir.file("missing"), "--show-n"},
         "ERROR: Couldn't open file " + dir.file("missing") + ".besd\n"},
        {{"--show-n"}, "Error: please input the BESD file by the option --beqtl-summary.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", dir.file("o")});
        RunResult r = run_zox(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(holds(r.out, c.line)) << r.out;
        // A run that reports the error but still carries on to its closing line fails here.
        EXPECT_FALSE(holds(r.out, "Analysis completed")) << r.out;
    }
}
