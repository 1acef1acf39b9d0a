// The header-less legacy layouts.
#include <gtest/gtest.h>

#include <cstring>

#include "data/besd_write.h"
#include "support/temp_files.h"

// The file is a 4-byte word, an 8-byte value count, 8-byte offsets, 4-byte rows and 4-byte values,
// with no further header.
TEST(LegacyBesdWrite, SparseArraysAsGivenAndTheDenseWord) {
    TempDir dir;
    FileWriter none, some, dense;
    ASSERT_TRUE(none.open(dir.file("none.besd"), true));
    ASSERT_TRUE(some.open(dir.file("some.besd"), true));
    ASSERT_TRUE(dense.open(dir.file("dense.besd"), true));
    write_legacy_sparse_besd(none, {0}, {}, {});
    // The count is the number of values, even beside a shorter row list.
    write_legacy_sparse_besd(some, {0, 1, 2}, {4}, {0.5f, 0.25f});
    write_legacy_dense_besd_word(dense);
    close_together({&none, &some, &dense});
    // The lengths are given because the strings hold zero bytes. The 16 zeros are the count and
    // the single offset.
    EXPECT_EQ(read_file(dir.file("none.besd")), std::string("\x00\x00\x40\x40", 4) + std::string(16, '\0'));
    const std::string b = read_file(dir.file("some.besd"));
    // Three offsets take 24 bytes, so the row starts at 4 + 8 + 24 = 36 and the values at 40.
    ASSERT_EQ(b.size(), 4u + 8 + 24 + 4 + 8);
    uint64_t v = 0, off[3];
    uint32_t row = 0;
    float vals[2];
    std::memcpy(&v, b.data() + 4, 8);
    std::memcpy(off, b.data() + 12, 24);
    std::memcpy(&row, b.data() + 36, 4);
    std::memcpy(vals, b.data() + 40, 8);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(off[2], 2u);
    EXPECT_EQ(row, 4u);
    EXPECT_EQ(vals[1], 0.25f);
    EXPECT_EQ(read_file(dir.file("dense.besd")), std::string(4, '\0'));
}
