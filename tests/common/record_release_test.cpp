#include "common/record_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A member whose fresh value cannot be made: freeing it whole fails.
struct Unfreeable {
    Unfreeable() { throw std::runtime_error("no memory for a fresh value"); }
    void swap(Unfreeable&) {}
};

std::vector<std::string> long_texts(size_t n) {
    std::vector<std::string> t;
    for (size_t i = 0; i < n; ++i) t.push_back(std::string(40, 'a') + std::to_string(i));
    return t;
}

// The strings of a released list are destroyed once and the list is left
// empty; when a later step of the release fails, the list still holds
// nothing its destructor would destroy again, and its block is freed (the
// sanitizer build reports a second destruction or a leak).
TEST(RecordRelease, ListsOfStringsAreDestroyedOnceAlsoWhenTheReleaseFails) {
    for (int threads : {2, 3, 8}) {
        for (bool fails : {false, true}) {
            std::vector<std::string> names = long_texts(200000), alleles = long_texts(7);
            std::vector<double> values(300000, 1.5);
            alignas(Unfreeable) unsigned char storage[sizeof(Unfreeable)];
            Unfreeable& member = *reinterpret_cast<Unfreeable*>(storage);
            RecordRelease release;
            release.add_texts(names);
            release.add_texts(alleles);
            release.add_vector(values);
            if (fails) release.add_free(member);
            if (fails)
                EXPECT_THROW(release.release(threads), std::runtime_error) << threads;
            else
                release.release(threads);
            EXPECT_TRUE(names.empty()) << threads << fails;
            EXPECT_EQ(names.capacity(), 0u) << threads << fails;
            EXPECT_TRUE(alleles.empty()) << threads << fails;
        }
    }
}

// The bytes of this process held in memory now.
size_t resident_bytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// What a release gives back leaves the process at once: the blocks of the
// lists of strings (whose strings need no storage of their own) and the
// buffers of numbers, before anything is destroyed (most of it: a
// sanitizer's bookkeeping of the freed blocks takes some memory itself).
TEST(RecordRelease, TheMemoryOfListsAndBuffersLeavesTheProcess) {
    const size_t mib = size_t{1} << 20;
    for (int threads : {2, 8}) {
        std::vector<std::string> names(size_t{1} << 21, std::string("rs1"));
        std::vector<std::string> alleles(size_t{1} << 20, std::string("A"));
        std::vector<double> values(size_t{1} << 22, 0.25);
        const size_t given = (names.size() + alleles.size()) * sizeof(std::string) + values.size() * sizeof(double);
        const size_t before = resident_bytes();
        RecordRelease release;
        release.add_texts(names);
        release.add_texts(alleles);
        release.add_vector(values);
        release.release(threads);
        const size_t after = resident_bytes();
        EXPECT_TRUE(names.empty() && alleles.empty()) << threads;
        EXPECT_GE(before, after + given - given / 4)
            << threads << ": " << (before - after) / mib << " of " << given / mib << " MiB given back";
    }
}

}  // namespace
