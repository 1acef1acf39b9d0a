/*
 * Checks the StrFunc text helpers with literal inputs and exact expected results: splitting lines
 * into words, picking and counting fields, changing ASCII case, matching name and integer lists,
 * and searching text and streams. The main splitting table sends every row through both the
 * copying form and the form that returns views, so the two must agree on one rule. Result lists
 * are often filled with stale values or reused from call to call, so a helper that appended
 * instead of replacing would be noticed. The tests share no state and can run in any order.
 */
#include "common/str_func.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/error.h"

using StrFunc::FieldSeparators;
using Words = std::vector<std::string>;

namespace {
struct SplitCase {
    std::string text;
    std::string seps;
    Words words;
};

// Copies the views into owned strings so they can be compared with a word list. The views point
// into `text`, so the caller's string has to outlive this call, not just the split.
Words fields_of(const std::string& text, const std::string& seps) {
    std::vector<std::string_view> views;
    StrFunc::split_fields(text, FieldSeparators(seps), views);
    return Words(views.begin(), views.end());
}
}  // namespace

TEST(SplitString, FieldRuleTable) {
    // CR is left out of this set on purpose for the third row: "0.5\r\n" can give "0.5" only if
    // the splitter breaks at CR by itself.
    const std::string all = ",\t \n";
    const std::vector<SplitCase> cases = {
        {"a b,c", ",", {"a b", "c"}},                   // blank is a word byte unless named
        {" ,,a,,b, ", " ,", {"a", "b"}},                // runs and ends give no empty field
        {"snp1,A,0.5\r\n", all, {"snp1", "A", "0.5"}},  // CR never joins a word
        {std::string("x\x01y"), "", {"x", "y"}},        // control byte splits with no separators
        {"na\xC3\xAFve", ",", {"na", "ve"}},            // bytes >= 0x80 split a name
        {std::string("a\0b", 3), ",", {"a", "b"}},      // NUL splits
        {"a\x7f"
         "b",
         ",",
         {"a", "b"}},                   // DEL splits
        {"a\tb\nc", ",", {"a\tb\nc"}},  // tab and newline are word bytes by default
        {"a\tb\nc", all, {"a", "b", "c"}},
        {"~!x", "!", {"~", "x"}},
        {"abc", "", {"abc"}},
        {" , ,", " ,", {}},
    };
    for (const auto& c : cases) {
        // The stale word has to go even in the row " , ,", which yields no words at all.
        Words words = {"stale"};
        uint32_t n = StrFunc::split_string(c.text, words, c.seps);
        EXPECT_EQ(words, c.words) << "text [" << c.text << "] seps [" << c.seps << "]";
        EXPECT_EQ(n, c.words.size());
        // The zero-copy form applies the same rule.
        EXPECT_EQ(fields_of(c.text, c.seps), c.words) << "text [" << c.text << "]";
    }
}

TEST(SplitString, EmptyTextLeavesListButSeparatorsOnlyEmptiesIt) {
    Words words = {"keep", "me"};
    // A return of 0 does not mean an empty list: for empty text the old words stay, while ",,," is
    // really split, finds nothing and clears them. A caller that reuses its list has to handle
    // both.
    EXPECT_EQ(StrFunc::split_string("", words, ","), 0u);
    EXPECT_EQ(words, (Words{"keep", "me"}));
    EXPECT_EQ(StrFunc::split_string(",,,", words, ","), 0u);
    EXPECT_TRUE(words.empty());
    // The fast form never keeps views of an earlier line.
    std::vector<std::string_view> views = {"old"};
    EXPECT_EQ(StrFunc::split_fields("", FieldSeparators(","), views), 0u);
    EXPECT_TRUE(views.empty());
}

TEST(SplitString, SeparatorsOfCallerAreNotChangedAndViewsPointIntoLine) {
    std::string seps = " ,";
    Words words;
    StrFunc::split_string("a,b", words, seps);
    EXPECT_EQ(seps, " ,");
    std::string line = "rs1 22 100";
    std::vector<std::string_view> views;
    StrFunc::split_fields(line, FieldSeparators(" "), views);
    ASSERT_EQ(views.size(), 3u);
    // "22" starts at offset 4, after "rs1" and one blank. Equal addresses prove that no copy was
    // made, so the views are good only while `line` lives unchanged.
    EXPECT_EQ(views[1].data(), line.data() + 4);
}

// `k` is the number of words dropped from the front: "a b c" with k = 1 leaves {b, c}, and k = 5
// leaves an empty list, not an error. Unlike split_string, this form keeps CR and bytes from 0x80
// up inside words.
TEST(SplitStringFrom, SeparatorsAloneDecideAndLeadingWordsDrop) {
    struct Case {
        std::string text, seps;
        int k;
        Words words;
    };
    const std::vector<Case> cases = {
        {"a b c", " ", 1, {"b", "c"}},      {"a b c", " ", 5, {}},
        {"a b c", " ", 0, {"a", "b", "c"}}, {"a\rb c", " ", 0, {"a\rb", "c"}},  // CR is a word byte here
        {"x\xC3y", "", 0, {"x\xC3y"}},                                          // no separators: one word
    };
    for (const auto& c : cases) {
        Words words = {"stale"};
        EXPECT_EQ(StrFunc::split_string_from(c.text, words, c.seps, c.k), c.words.size());
        EXPECT_EQ(words, c.words) << c.text << " k=" << c.k;
    }
}

TEST(StrFunc, NthFieldAndFieldCount) {
    // Fields count from 0, and semicolon, blank and comma all split here, giving a, b, c, d.
    EXPECT_EQ(StrFunc::nth_field("a;b c,d", 2), "c");
    EXPECT_EQ(StrFunc::nth_field("a;b c,d", 0), "a");
    // The comma and blank together make one break and the final newline adds no field, so the
    // count is 3.
    EXPECT_TRUE(StrFunc::field_count_is("a, b\tc\n", 3));
    EXPECT_FALSE(StrFunc::field_count_is("a;b", 2));  // semicolon is not a separator here
}

TEST(StrFunc, CaseConversionTouchesAsciiLettersOnly) {
    // '`' and '{' lie just outside a-z, '@' and '[' just outside A-Z, so a range that is off by
    // one changes one of them. \xE9 would change under a conversion that follows a Latin-1 locale.
    std::string s = "acgt-xyz{`@[\xE9";
    StrFunc::to_upper_in_place(s);
    EXPECT_EQ(s, "ACGT-XYZ{`@[\xE9");
    StrFunc::to_lower_in_place(s);
    EXPECT_EQ(s, "acgt-xyz{`@[\xE9");
    char buf[] = "abcd";
    StrFunc::to_upper_buffer(buf, 2);
    EXPECT_STREQ(buf, "ABcd");
    StrFunc::to_upper_buffer(buf, 0);
    EXPECT_STREQ(buf, "ABcd");
}

TEST(StrFunc, MatchingTable) {
    std::vector<int> out = {99};
    // One result per name of the first list: its first position in the second list, here 1
    // although "a" is also at 2, or -9 when it is absent.
    StrFunc::match_names({"a", "z"}, {"b", "a", "a"}, out);
    EXPECT_EQ(out, (std::vector<int>{1, -9}));
    // Absent names are left out here, so the result can be shorter than the first list and no
    // longer lines up with it.
    StrFunc::match_present_names({"a", "z", "a"}, {"a"}, out);
    EXPECT_EQ(out, (std::vector<int>{0, 0}));
    StrFunc::match_names({}, {"a"}, out);
    EXPECT_TRUE(out.empty());
    // "b" stands at positions 1 and 3, so 11 and 13 are dropped. The result takes values from the
    // third list, not positions.
    StrFunc::keep_unlisted_indices({"b"}, {"a", "b", "c", "b"}, {10, 11, 12, 13}, out);
    EXPECT_EQ(out, (std::vector<int>{10, 12}));
    Words names = {"x"};
    // Order and repeats come from the first list; "q" is dropped because the second list lacks it.
    StrFunc::common_names({"c", "a", "c", "q"}, {"a", "c"}, names);
    EXPECT_EQ(names, (Words{"c", "a", "c"}));
    // The first list is taken away from the second, with repeats kept: {2, 3, 3, 4} without 1 and
    // 2 is {3, 3, 4}. Swapped arguments would give {1}.
    StrFunc::int_set_difference({1, 2}, {2, 3, 3, 4}, out);
    EXPECT_EQ(out, (std::vector<int>{3, 3, 4}));
    StrFunc::common_ints({2, 2, 5}, {2}, out);
    EXPECT_EQ(out, (std::vector<int>{2, 2}));
    // Matching is by exact bytes and length.
    StrFunc::match_names({"rs1", "RS1", "rs1 "}, {"rs1"}, out);
    EXPECT_EQ(out, (std::vector<int>{0, -9, -9}));
}

TEST(StrFunc, StrVecEqualPositions) {
    Words a = {"a", "b"}, c = {"c", "b"};
    // The lists differ at 0 and agree at 1, so the answer depends on the position. Lists of
    // different lengths are unequal even where the texts at the position match, and position 2,
    // equal to the size, throws.
    EXPECT_TRUE(StrFunc::StrVecEqual(a, c, 1));
    EXPECT_FALSE(StrFunc::StrVecEqual(a, c, 0));
    EXPECT_FALSE(StrFunc::StrVecEqual(a, {"a"}, 0));
    try {
        StrFunc::StrVecEqual(a, c, 2);
        FAIL() << "no throw";
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Message);
        EXPECT_STREQ(e.what(), "Invalid Pos! StrFunc::StrVecEqual");
    }
}

TEST(StrFunc, SmallTextHelpers) {
    EXPECT_EQ(StrFunc::text_before_char("chr:12", ':'), "chr");
    // An empty result is ambiguous: it comes back both when the character is first and when it is
    // missing.
    EXPECT_EQ(StrFunc::text_before_char(":12", ':'), "");
    EXPECT_EQ(StrFunc::text_before_char("12", ':'), "");
    EXPECT_EQ(StrFunc::text_after_last_char("a/b/c", '/'), "c");
    EXPECT_EQ(StrFunc::text_after_last_char("a/", '/'), "");
    EXPECT_EQ(StrFunc::text_after_last_char("a", '/'), "");
    std::string out = "unchanged";
    EXPECT_FALSE(StrFunc::text_between_quotes("one \" only", out));
    EXPECT_FALSE(StrFunc::text_between_quotes("", out));
    EXPECT_EQ(out, "unchanged");
    // The text runs from the first quote to the last, so the inner quote is kept. With fewer than
    // two quotes the call returns false and leaves `out` alone.
    EXPECT_TRUE(StrFunc::text_between_quotes("x\"a\"b\"y", out));
    EXPECT_EQ(out, "a\"b");
    EXPECT_TRUE(StrFunc::texts_equal("Abc", "aBC", true));
    EXPECT_FALSE(StrFunc::texts_equal("Abc", "aBC", false));
    EXPECT_FALSE(StrFunc::texts_equal("ab", "abc", true));
    EXPECT_EQ(StrFunc::find_text_ignore_case({"x", "Gene", "gene"}, "GENE"), 1u);
    // A miss returns the size, 1 for this list of one, so the result has to be compared with the
    // size before it is used as an index.
    EXPECT_EQ(StrFunc::find_text_ignore_case({"x"}, "y"), 1u);
    EXPECT_EQ(StrFunc::find_char_ignore_case("xA", 'a'), 1u);
    EXPECT_EQ(StrFunc::find_char_ignore_case("xA", 'q'), 2u);
}

TEST(StrFunc, SeekKeywordSkipsCommentedLines) {
    std::istringstream in("# BETA here\nfoo beta,1 rest\n");
    // The first line holds the keyword but starts with '#', so the match is "beta,1" on the second
    // line. The ",1" is consumed with it, as the next read gives "rest".
    EXPECT_TRUE(StrFunc::seek_keyword(in, "Beta"));
    std::string next;
    in >> next;
    EXPECT_EQ(next, "rest");
    EXPECT_FALSE(StrFunc::seek_keyword(in, "beta"));
    // The failed search has run to the end of the input, so the stream must be made readable again
    // and set back to its start before "foo" can be found.
    StrFunc::rewind_stream(in);
    EXPECT_TRUE(StrFunc::seek_keyword(in, "foo"));
}
