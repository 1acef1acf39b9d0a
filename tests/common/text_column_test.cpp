/*
 * Checks TextColumn by making every change twice, on the column and on a plain vector of strings,
 * and comparing the two. Short texts lie inline in cells of N bytes and longer ones in an arena,
 * so the round trip drives texts of both kinds through sets, slot assignments, swaps and appends
 * for two cell sizes. Comparing whole lists after a change also reveals damage to neighbouring
 * texts. Further tests cover upper-case appends and comparisons, and a long seeded random run
 * mixes appends with replacements.
 */
#include "common/text_column.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Texts at the edges of the cells: empty, N - 1 bytes (inline, ending in the
// cell's last byte), N bytes (the first in the arena) and long ones.
template <size_t N>
std::vector<std::string> edge_texts() {
    // For N = 8 the lengths are 0, 1, 6, 7, 8, 9, 300 and 3. The last text holds a NUL, so a
    // length found by scanning for the terminator would come out as 1 instead of 3. N has to be at
    // least 2 for N - 2 not to wrap.
    return {"",
            "A",
            std::string(N - 2, 'x'),
            std::string(N - 1, 'y'),
            std::string(N, 'z'),
            std::string(N + 1, 'w'),
            std::string(300, 'v'),
            std::string("a\0b", 3)};
}

template <class Column>
void expect_texts(const Column& c, const std::vector<std::string>& want) {
    ASSERT_EQ(c.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const TextRef t = c[i];
        EXPECT_EQ(std::string(t.data(), t.size()), want[i]) << i;
        EXPECT_EQ(t.c_str()[t.size()], '\0') << i;  // NUL-terminated where it lies
        // The 1 fits texts whose first NUL is their second byte, as in a\0b; an edge text with its
        // NUL elsewhere needs another value here.
        EXPECT_EQ(std::strlen(t.c_str()), want[i].find('\0') == std::string::npos ? want[i].size() : 1) << i;
    }
}

template <size_t N>
void column_round_trip() {
    const std::vector<std::string> texts = edge_texts<N>();
    TextColumn<N> c;
    for (const auto& t : texts) c.push_back(t);
    expect_texts(c, texts);
    EXPECT_TRUE(c == texts);

    // Replacing any text by any other, in place and through a slot.
    std::vector<std::string> want = texts;
    // Eight texts replaced by eight make 64 sets. Each starts from what the previous one left, so
    // a slot passes from inline to arena and back.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = 0; j < texts.size(); ++j) {
            c.set(i, texts[j]);
            want[i] = texts[j];
            expect_texts(c, want);
        }
    c[0] = c[4];  // a slot takes a text of its own list
    want[0] = want[4];
    // After the loops every entry holds the last edge text, so this makes the five bytes a\0b_7:
    // the suffix has to go after the stored length, not at the first NUL.
    c[1] += "_7";
    want[1] += "_7";
    c[2].clear();
    want[2].clear();
    expect_texts(c, want);

    // Exchanges between two lists, inline and arena texts alike.
    TextColumn<N> d;
    // Filled backwards so that unlike texts meet: at position 1, c gives five inline bytes and
    // takes the 300-byte text.
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) d.push_back(*it);
    std::vector<std::string> want_d(texts.rbegin(), texts.rend());
    for (size_t i = 0; i < texts.size(); ++i) {
        swap_texts(c, i, d, i);
        std::swap(want[i], want_d[i]);
    }
    expect_texts(c, want);
    expect_texts(d, want_d);

    // Appending a text of the list itself while the list grows.
    for (int k = 0; k < 100; ++k) {
        // The argument refers to storage that this very append may move, so its bytes have to be
        // copied before the old storage is given up.
        c.push_back(c[static_cast<size_t>(k) % texts.size()]);
        want.push_back(want[static_cast<size_t>(k) % texts.size()]);
    }
    expect_texts(c, want);
}

}  // namespace

TEST(TextColumn, HoldsEveryLengthAcrossSetsSwapsAndGrowth) {
    column_round_trip<8>();
    column_round_trip<16>();
}

TEST(TextColumn, UpperCaseAppendChangesOnlyLowerCaseLetters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a", "A"},       {"z", "Z"},       {"G", "G"},       {"-", "-"},
        {"`", "`"},       {"{", "{"},       {"", ""},         {"acgtn", "ACGTN"},
        {"aTtG", "ATTG"}, {"a1b2", "A1B2"}, {"\xe9", "\xe9"}, {"indel_ins", "INDEL_INS"},
    };
    AlleleColumn v{"kept"};
    for (const auto& [in, out] : cases) {
        v.push_back_upper(in);
        EXPECT_EQ(v.back(), out) << in;
    }
    // Twelve appended texts and the first entry make 13; "kept" stays in lower case because the
    // conversion covers just the text being appended.
    EXPECT_EQ(v.size(), cases.size() + 1);
    EXPECT_EQ(v.front(), "kept");
}

TEST(TextColumn, UpperCaseAppendAndComparisons) {
    AlleleColumn a;
    a.push_back_upper("acgtn");
    a.push_back_upper("tttttttttttg");  // past the cell
    a.push_back_upper("A-1");
    EXPECT_EQ(a[0], "ACGTN");
    EXPECT_EQ(a[1], "TTTTTTTTTTTG");
    EXPECT_EQ(a[2], "A-1");
    EXPECT_TRUE(a[0] != std::string("acgtn"));
    EXPECT_EQ(a[0] + "_" + a[2], "ACGTN_A-1");
    EXPECT_EQ(std::string(a[1]), "TTTTTTTTTTTG");
    EXPECT_TRUE(a.same(0, a, 0));
    EXPECT_FALSE(a.same(0, a, 2));
    AlleleColumn b{"ACGTN", "TTTTTTTTTTTG", "A-1"};
    EXPECT_TRUE(a == b);
    // Only the twelfth and last byte differs, so equality has to compare a long text to its end.
    b.set(1, "TTTTTTTTTTTT");
    EXPECT_FALSE(a == b);
    EXPECT_EQ((AlleleColumn{"x", "y"}).to_strings(), (std::vector<std::string>{"x", "y"}));
    NameColumn n;
    n.assign(3, "rs");
    n.resize(5);
    EXPECT_TRUE(n == (std::vector<std::string>{"rs", "rs", "rs", "", ""}));
}

TEST(TextColumn, RandomTextsMatchAVectorOfStrings) {
    // The fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(4);
    NameColumn c;
    std::vector<std::string> want;
    for (int i = 0; i < 20000; ++i) {
        std::string t(rng() % 40, ' ');
        // Bytes run from '!' to 'z' (33 + 89 = 122), hence no NUL, and the strlen check sees the
        // full length of 0 to 39.
        for (char& ch : t) ch = static_cast<char>('!' + rng() % 90);
        const unsigned op = rng() % 10;
        // Seven draws in ten append. An empty list also forces an append, as the other branch
        // takes a remainder by its size.
        if (op < 7 || want.empty()) {
            c.push_back(t);
            want.push_back(t);
        } else {
            const size_t at = rng() % want.size();
            c.set(at, t);
            want[at] = t;
        }
    }
    expect_texts(c, want);
}
