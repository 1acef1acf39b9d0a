/*
 * Checks the routines that split a table row into words and turn words into doubles, integers and
 * upper-case text. Fixed tables pin the edge cases, then random input is compared with an
 * independent answer: strtod for doubles, a byte-by-byte loop for splitting. Fast and general
 * conversions must agree to the last bit, since same_double compares representations. The
 * generators have fixed seeds, so a failure comes back on the next run.
 */
#include "data/field_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
// Same double, bit for bit (tells -0 from 0; every NaN equals every NaN).
bool same_double(double a, double b) {
    // NaN is settled before the byte comparison, because two NaNs may differ in sign and payload
    // and would then count as different.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// split_row writes at most cap views but returns the number of words found, so ten words with cap
// 8 give count 10 and eight strings. Taking count entries instead of the smaller number would read
// past the end of out.
std::vector<std::string> words_of(const std::string& line, uint32_t cap, uint32_t* count) {
    std::vector<std::string_view> out(cap);
    *count = split_row(line, out.data(), cap);
    return std::vector<std::string>(out.begin(), out.begin() + std::min(*count, cap));
}
}  // namespace

// Apart from the inf and nan words, the value comes from the longest prefix that is a decimal
// number, and a text without one gives 0: 1.5abc is 1.5, 1e is 1, abc is 0. Hexadecimal is not
// read, so 0x10 stops after the 0. Values too large become infinity and too small ones 0, but a
// zero mantissa stays 0 under an exponent of 999.
TEST(FieldValues, DoubleFromTheLongestDecimalPrefix) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> cases = {
        {"0.5", 0.5},
        {"-0.25", -0.25},
        {"+3", 3},
        {"1e-3", 1e-3},
        {"1E+2", 100},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5},
        {"00.5e1", 5},
        {"1e", 1},  // an exponent without digits is not part of the number
        {"1e-", 1},
        {"1ex", 1},
        {"1.5abc", 1.5},
        {"1..5", 1},
        {"0x10", 0},
        {"", 0},
        {"-", 0},
        {".", 0},
        {"e5", 0},
        {"abc", 0},
        {"-0", -0.0},
        {"0e999", 0},
        {"-0.0e-999", -0.0},
        {"1e400", inf},
        {"-1e400", -inf},
        {"1e-400", 0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"+-5", -5},  // one '+' is dropped before the general conversion
        {"++5", 0},
        {"-+5", 0},
        {"1e0005", 1e5},  // a long exponent
        {"1e22", 1e22},
        {"1e23", 1e23},
        {"9007199254740993", 9007199254740992.0},  // 2^53 + 1 rounds to even
        {"9007199254740995", 9007199254740996.0},
        {"12345678901234567890", 12345678901234567890.0},  // 20 digits
        {"0.1000000000000000055511151231257827", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9e-324", 4.9e-324},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"123456789e-22", 123456789e-22},
        {"0.000000000000000000001234", 1.234e-21},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_double(field_to_double(c.text), c.value)) << c.text << " gives " << field_to_double(c.text);
        EXPECT_TRUE(same_double(field_to_double_general(c.text), c.value)) << c.text;
    }
    EXPECT_TRUE(std::isnan(field_to_double("nan")));
    EXPECT_TRUE(std::isnan(field_to_double("-NaN")));
}

TEST(FieldValues, FastDoublesEqualTheGeneralConversionAndStrtod) {
    // Numbers as programs print them, and random digit strings with a point and
    // an exponent anywhere: each must give the very double strtod gives.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> digit(0, 9), len(1, 22), expo(-30, 30), prec(0, 17);
    for (int k = 0; k < 200000; ++k) {
        char text[128];
        if (k % 2 == 0) {
            double v = unit(rng) * std::pow(10.0, expo(rng));
            if (k % 4 == 0) v = -v;
            const int p = prec(rng);
            // The longest text is the fixed form: a value below 10^30 with sign, point and 17
            // decimals takes about 50 characters, so the 128 bytes cut nothing off.
            if (k % 3 == 0)
                std::snprintf(text, sizeof text, "%.*g", p, v);
            else if (k % 3 == 1)
                std::snprintf(text, sizeof text, "%.*e", p, v);
            else
                std::snprintf(text, sizeof text, "%.*f", p, v);
        } else {
            std::string s = k % 3 == 0 ? "-" : "";
            // point may equal n, which the loop never reaches, so some texts have no point; 0 puts
            // it in front. Up to 22 digits is more than a 64-bit integer can hold.
            const int n = len(rng), point = std::uniform_int_distribution<int>(0, n)(rng);
            for (int i = 0; i < n; ++i) {
                if (i == point) s += '.';
                s += static_cast<char>('0' + digit(rng));
            }
            if (k % 5 != 0) s += "e" + std::to_string(expo(rng));
            std::snprintf(text, sizeof text, "%s", s.c_str());
        }
        // strtod can serve as reference because these texts consist of sign, digits, point and
        // exponent; on 0x10 it would give 16 where the table above wants 0.
        const double expected = std::strtod(text, nullptr);
        ASSERT_TRUE(same_double(field_to_double(text), expected)) << text;
        ASSERT_TRUE(same_double(field_to_double_general(text), expected)) << text;
    }
}

TEST(FieldValues, SplitRowTable) {
    struct Case {
        std::string line;
        uint32_t cap;
        uint32_t count;
        std::vector<std::string> words;
    };
    const std::string long_word(40, 'x');
    // Bytes from 0x21 to 0x7e form words, except the comma; the rest separate, and a run of
    // separators yields no empty word. Literals are broken after a hex escape because the escape
    // would swallow a following digit, and the text with a zero byte needs its length 3, or it
    // would end at a.
    const std::vector<Case> cases = {
        {"", 8, 0, {}},
        {" \t,", 8, 0, {}},
        {"a", 8, 1, {"a"}},
        {"rs1 A G 0.1 0.5 0.1 1e-3 1000", 9, 8, {"rs1", "A", "G", "0.1", "0.5", "0.1", "1e-3", "1000"}},
        {"rs1,A,G\t0.1  0.5\r", 9, 5, {"rs1", "A", "G", "0.1", "0.5"}},
        // words over the 16-byte steps, separators at step ends and starts
        {"aaaaaaaaaaaaaaa bbbbbbbbbbbbbbbb c", 8, 3, {"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", "c"}},
        {"               x               y", 8, 2, {"x", "y"}},
        {long_word + " " + long_word, 8, 2, {long_word, long_word}},
        {"0123456789abcdef", 8, 1, {"0123456789abcdef"}},
        {"0123456789abcde,", 8, 1, {"0123456789abcde"}},
        // every byte outside printable ASCII splits, in both the 16-byte steps and the tail
        {"name\x01"
         "1\x7f"
         "2\xc3\xa9"
         "3\x80"
         "4\xff"
         "5 pad_to_thirty_two_bytes",
         8,
         7,
         {"name", "1", "2", "3", "4", "5", "pad_to_thirty_two_bytes"}},
        {std::string("a\0b", 3), 8, 2, {"a", "b"}},
        {"~!\"#$%&'()*+-./:;<=>?@[\\]^_`{|}", 8, 1, {"~!\"#$%&'()*+-./:;<=>?@[\\]^_`{|}"}},
        // more words than room: the first `cap` are kept, all are counted
        {"1 2 3 4 5 6 7 8 9 10", 8, 10, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"a b c", 0, 3, {}},
    };
    for (const auto& c : cases) {
        uint32_t count = 0;
        const auto words = words_of(c.line, c.cap, &count);
        EXPECT_EQ(count, c.count) << c.line;
        EXPECT_EQ(words, c.words) << c.line;
    }
}

TEST(FieldValues, SplitRowAgreesWithAByteRuleOnRandomLines) {
    std::mt19937 rng(3);
    const std::string alphabet =
        "ab,\t \r\x01\x7f\x80\xfe"
        "0.9";
    for (int k = 0; k < 20000; ++k) {
        std::string line(std::uniform_int_distribution<int>(0, 70)(rng), ' ');
        for (char& c : line) c = alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(rng)];
        std::vector<std::string> expected;
        std::string word;
        for (unsigned char c : line) {
            if (c > 0x20 && c < 0x7f && c != ',') {
                word += static_cast<char>(c);
            } else if (!word.empty()) {
                expected.push_back(word);
                word.clear();
            }
        }
        if (!word.empty()) expected.push_back(word);
        uint32_t count = 0;
        // A line of 70 bytes holds at most 35 words, as neighbouring words need a separator
        // between them, so cap 64 never cuts the list.
        const auto words = words_of(line, 64, &count);
        ASSERT_EQ(count, expected.size()) << k;
        ASSERT_EQ(words, expected) << k;
    }
}

TEST(FieldValues, AppendUpperChangesOnlyLowerCaseLetters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "A"},       {"z", "Z"},       {"G", "G"},       {"-", "-"},
        {"`", "`"},       {"{", "{"},       {"", ""},         {"acgtn", "ACGTN"},
        {"aTtG", "ATTG"}, {"a1b2", "A1B2"}, {"\xe9", "\xe9"}, {"indel_ins", "INDEL_INS"},
    };
    // The backtick and the opening brace are the neighbours of a and z in ASCII, and 0xe9 lies
    // beyond it, so a range test off by one would show. The first element proves that append_upper
    // adds at the end and leaves earlier entries alone.
    std::vector<std::string> v = {"kept"};
    for (const auto& [in, out] : cases) {
        append_upper(v, in);
        EXPECT_EQ(v.back(), out) << in;
    }
    EXPECT_EQ(v.size(), cases.size() + 1);
    EXPECT_EQ(v.front(), "kept");
}

// Like the double conversion this takes the leading number, so -45x is -45 and chr1 is 0 with
// success; failure is kept for values outside the int range.
TEST(FieldValues, CheckedIntegerRefusesValuesBeyond32Bits) {
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"123", true, 123},
                 {"-45x", true, -45},
                 {"chr1", true, 0},
                 {"+7", true, 7},
                 {"2147483647", true, 2147483647},
                 {"-2147483648", true, -2147483647 - 1},
                 {"2147483648", false, 0},
                 {"-2147483649", false, 0},
                 {"99999999999999999999", false, 0}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(field_to_int_checked(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(FieldValues, WholeFieldNumbers) {
    // The check covers the whole field, where field_to_double is content with a prefix: 0.5x and
    // 1e convert to 0.5 and 1 but are no numbers here. A value that underflows, such as 1e-400,
    // still is one.
    for (const char* yes : {"0", "-1", "+2", "0.5", ".5", "5.", "-.5e-3", "1E+10", "007", "1e-400"})
        EXPECT_TRUE(field_is_number(yes)) << yes;
    for (const char* no :
         {"", "NA", "abc", "nan", "inf", "-inf", "0.5x", "1e", "1e+", ".", "-", "+", "e5", "0x10", "1,5", " 1", "1 "})
        EXPECT_FALSE(field_is_number(no)) << no;
}

TEST(FieldValues, OnePassNumberAgreesWithTheCheckAndTheConversion) {
    // Number-like texts with a stray byte, a missing part or too many digits
    // anywhere: the one-pass form accepts exactly what the check accepts and
    // gives exactly the value of the conversion.
    std::mt19937_64 rng(5);
    const std::string pieces[] = {
        "0",   "7",   "12345678901234567890", ".",      "-",    "+", "e", "E", "e-", "e+", "00001", "x", " ", "NA",
        "inf", "nan", "9007199254740993",     "1e-400", "1e400"};
    std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1), count(0, 5);
    for (int k = 0; k < 200000; ++k) {
        std::string s;
        for (size_t i = count(rng); i > 0; --i) s += pieces[pick(rng)];
        // A marker value: a refused text must leave v as it was, so a default set by the caller
        // survives.
        double v = -12345;
        const bool number = field_to_number(s, v);
        ASSERT_EQ(number, field_is_number(s)) << s;
        if (number)
            ASSERT_TRUE(same_double(v, field_to_double(s))) << s;
        else
            ASSERT_EQ(v, -12345) << s;
    }
}
