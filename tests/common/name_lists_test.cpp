/*
 * Checks the readers of name lists and of FID/IID lists, and the functions that narrow a NameMap
 * to such a list or take the list out of it. The reader tests write small files and compare the
 * resulting words, with a stale entry in the vector beforehand to show that old content is
 * replaced. The map tests start from one four-entry map and run each case through both the plain
 * and the ld variants, which must give the same result.
 */
#include "common/name_lists.h"

#include <gtest/gtest.h>

#include "common/error.h"
#include "support/temp_files.h"

using Words = std::vector<std::string>;

TEST(NameLists, ReadNameListTable) {
    struct Case {
        std::string content;
        Words names;
    };
    // The first word of each line is taken and the rest of the line dropped, so "b c" gives "b".
    // Blank lines add nothing, and repeats are kept in file order.
    const std::vector<Case> cases = {
        {"a\n\nb c\na\n", {"a", "b", "a"}},
        {"last", {"last"}},  // no final line break
        {"  \t\n x y\r\n", {"x"}},
        {"w1\r\nw2\r\n", {"w1", "w2"}},  // CR is white space around a word
        {"", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir.file("l.txt"), c.content);
        Words names = {"stale"};
        // The reader announces the file on stdout, so the output is captured and compared as well.
        // The third argument of the call supplies the word "SNPs" in that line.
        testing::internal::CaptureStdout();
        read_name_list(dir.file("l.txt"), names, "SNPs");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(names, c.names) << c.content;
        EXPECT_EQ(out, "Reading a list of SNPs from [" + dir.file("l.txt") + "].\n");
    }
}

TEST(NameLists, MissingFileThrowsAfterEmptyingList) {
    Words names = {"x"};
    const std::string missing = "/nonexistent/list.txt";
    for (int which = 0; which < 2; ++which) {
        try {
            if (which == 0)
                read_name_list(missing, names, "probes");
            else
                read_fid_iid_list(missing, names);
            // FAIL returns from the test, so a first reader that does not throw also ends the run
            // of the second.
            FAIL() << "no throw";
        } catch (const ZoxError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Message);
            EXPECT_EQ(std::string(e.what()), "Error: can not open the file [" + missing + "] to read.");
        }
        EXPECT_TRUE(names.empty());
    }
}

TEST(NameLists, ReadFidIidListTable) {
    struct Case {
        std::string content;
        Words keys;
    };
    // Words are read in pairs, and whatever follows the second word on its line is skipped. In
    // "F1\nI1 extra\nF2 I2", F1 pairs with I1 across the line break, "extra" is dropped, and F2
    // starts the next pair.
    const std::vector<Case> cases = {
        {"F1 I1 3\nF2 I2\n", {"F1:I1", "F2:I2"}},
        {"F1\nI1 extra\nF2 I2", {"F1:I1", "F2:I2"}},  // the IID may start the next line
        {"\n\nF1 I1\n", {"F1:I1"}},
        {"F1 I1\nF9", {"F1:I1"}},  // a trailing FID alone is not used
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir.file("k.txt"), c.content);
        Words keys = {"stale"};
        read_fid_iid_list(dir.file("k.txt"), keys);
        EXPECT_EQ(keys, c.keys) << c.content;
    }
}

TEST(NameLists, KeepAndRemoveMapEntries) {
    // Each row is the letter's distance from 'a', which lets the loop below rebuild a name from
    // its row.
    const NameMap base = {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}};
    struct Case {
        bool keep;
        Words names;
        std::vector<int> include;
    };
    // The include list comes out in row order, not list order: keeping d and b gives {1, 3}. Names
    // not in the map, such as "zz", and names listed twice change nothing.
    const std::vector<Case> cases = {
        {true, {"d", "b", "zz"}, {1, 3}},           {true, {"none"}, {}},
        {true, {"a", "b", "c", "d"}, {0, 1, 2, 3}}, {false, {}, {0, 1, 2, 3}},
        {false, {"c", "zz", "c"}, {0, 1, 3}},       {false, {"a", "b", "c", "d"}, {}},
    };
    for (int ld = 0; ld < 2; ++ld) {
        for (const auto& c : cases) {
            NameMap map = base;
            std::vector<int> include = {2};  // an earlier narrowing is widened again
            if (c.keep)
                (ld ? keep_ld_snp_map_entries : keep_map_entries)(c.names, map, include);
            else
                (ld ? remove_ld_snp_map_entries : remove_map_entries)(c.names, map, include);
            EXPECT_EQ(include, c.include);
            // Equal sizes, together with every expected row found under its own name, leave no
            // room for an extra entry. Row 3, for example, is looked up as 'a' + 3, the name "d".
            ASSERT_EQ(map.size(), c.include.size());
            for (int row : c.include) EXPECT_EQ(map.at(std::string(1, 'a' + row)), row);
        }
    }
}
