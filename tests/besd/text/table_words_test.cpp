// Chromosome and position words: one rule for every make reader and update
// (chromosomes X, Y or from 1; SNP positions from 0; probe positions from 1),
// whose values the strict .esi and .epi readers read back as written.
#include "besd/text/table_words.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "data/besd_write.h"
#include "data/field_values.h"
#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

constexpr WordRule kConverterSnp{false, true};  // QTLtools: "chr" allowed

struct WordCase {
    std::string word;
    WordRule rule;
    bool chr_ok;
    int chr;
    bool bp_ok;
    int bp;
};

TEST(TableWords, WordsTakenAndRefused) {
    const std::vector<WordCase> cases = {
        {"1", kEsiWords, true, 1, true, 1},
        {"+7", kEsiWords, true, 7, true, 7},
        {"007", kEsiWords, true, 7, true, 7},
        {"X", kEsiWords, true, 23, false, 0},
        {"x", kEpiWords, true, 23, false, 0},
        {"y", kEsiWords, true, 24, false, 0},
        {"0", kEsiWords, false, 0, true, 0},   // a SNP position may be 0, as the .esi reader takes it
        {"0", kEpiWords, false, 0, false, 0},  // a probe position may not (the .epi reader refuses it)
        {"-0", kEsiWords, false, 0, true, 0},
        {"-5", kEsiWords, false, 0, false, 0},
        {"-9", kEpiWords, false, 0, false, 0},
        {"MT", kEsiWords, false, 0, false, 0},
        {"abc", kEpiWords, false, 0, false, 0},
        {"chr1", kEsiWords, false, 0, false, 0},
        {"12x", kEsiWords, false, 0, false, 0},
        {"1e5", kEsiWords, false, 0, false, 0},
        {"100.7", kEsiWords, false, 0, false, 0},
        {"+-1", kEsiWords, false, 0, false, 0},
        {"+", kEsiWords, false, 0, false, 0},
        {"", kEsiWords, false, 0, false, 0},
        {"NA", kEsiWords, false, 0, false, 0},
        {"XY", kEsiWords, false, 0, false, 0},
        {"2147483647", kEsiWords, true, INT_MAX, true, INT_MAX},
        {"2147483648", kEsiWords, false, 0, false, 0},
        {"chr1", kConverterSnp, true, 1, false, 0},
        {"CHRX", kConverterSnp, true, 23, false, 0},
        {"chr", kConverterSnp, false, 0, false, 0},
        {"chrMT", kConverterSnp, false, 0, false, 0},
        {"chr0", kConverterSnp, false, 0, false, 0},
        {"5", kEpiWords, true, 5, true, 5},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.word + (c.rule.epi ? " .epi" : " .esi") + (c.rule.chr_prefix ? " chr prefix" : ""));
        int chr = -12345, bp = -12345;
        EXPECT_EQ(read_chromosome_word(c.word, c.rule, chr), c.chr_ok);
        EXPECT_EQ(chr, c.chr_ok ? c.chr : -12345);
        EXPECT_EQ(read_position_word(c.word, c.rule, bp), c.bp_ok);
        EXPECT_EQ(bp, c.bp_ok ? c.bp : -12345);
    }
}

// Every word taken, written by the .esi/.epi writer and read by the strict
// readers, comes back as its value.
TEST(TableWords, TakenWordsReadBackAsTheirValue) {
    TempDir dir;
    const std::vector<std::string> chr_words = {"1", "+7", "X", "y", "2147483647"};
    const std::vector<std::string> bp_words = {"1", "0", "-0", "2147483647"};
    for (bool epi : {false, true}) {
        const WordRule rule = epi ? kEpiWords : kEsiWords;
        const std::string file = dir.file(epi ? "t.epi" : "t.esi");
        for (const std::string& chr_word : chr_words)
            for (const std::string& bp_word : bp_words) {
                int chr = 0, bp = 0;
                if (!read_chromosome_word(chr_word, rule, chr) || !read_position_word(bp_word, rule, bp)) continue;
                SCOPED_TRACE(chr_word + " " + bp_word + (epi ? " .epi" : " .esi"));
                FileWriter w;
                ASSERT_TRUE(w.open(file));
                if (epi)
                    write_epi_line(w, {chr, "p1", 0, bp, "G", "+"});
                else
                    write_esi_line(w, {chr, "rs1", 0, bp, "A", "G", 0.5f});
                w.close();
                EqtlData e;
                const Captured c =
                    capture([&] { epi ? read_epi_file(e, file, false) : read_esi_file(e, file, false); });
                ASSERT_FALSE(c.ended) << c.message;
                EXPECT_EQ(epi ? e.probe_chr[0] : e.snp_chr[0], chr);
                EXPECT_EQ(epi ? e.probe_bp[0] : e.snp_bp[0], bp);
            }
    }
}

}  // namespace
