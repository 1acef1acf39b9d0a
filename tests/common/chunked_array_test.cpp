#include "common/chunked_array.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Values read for the last time are released chunk by chunk from the front
// while the array goes on growing: the values after them stay as stored.
TEST(ChunkedArray, ReleasingTheFrontKeepsTheRest) {
    using A = ChunkedArray<uint32_t>;
    const size_t n = 2 * A::kChunkSize + 10;
    A a;
    for (size_t i = 0; i < n; ++i) a.push_back(static_cast<uint32_t>(3 * i));
    EXPECT_EQ(a.memory_bytes(), 3 * A::kChunkSize * sizeof(uint32_t));
    a.release_before(A::kChunkSize - 1);  // the first chunk still holds a value to read
    EXPECT_EQ(a.memory_bytes(), 3 * A::kChunkSize * sizeof(uint32_t));
    EXPECT_EQ(a[A::kChunkSize - 1], 3 * (A::kChunkSize - 1));
    a.release_before(2 * A::kChunkSize + 1);
    EXPECT_EQ(a.memory_bytes(), A::kChunkSize * sizeof(uint32_t));
    EXPECT_EQ(a.size(), n);
    for (size_t i = 2 * A::kChunkSize; i < n; ++i) EXPECT_EQ(a[i], 3 * i) << i;
    for (size_t i = n; i < 3 * A::kChunkSize + 5; ++i) a.push_back(static_cast<uint32_t>(i));
    EXPECT_EQ(a[3 * A::kChunkSize + 4], 3 * A::kChunkSize + 4);
    EXPECT_EQ(a[n - 1], 3 * (n - 1));
    EXPECT_EQ(a.memory_bytes(), 2 * A::kChunkSize * sizeof(uint32_t));
}

}  // namespace
