#include "common/record_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

// A run's record: names, numbers and a mapped scratch region.
struct RunRecord {
    std::vector<std::string> names;
    std::vector<double> values;
    PageBlock region;
};
void add_record(RecordRelease& r, RunRecord& rec) {
    r.add_texts(rec.names);
    r.add_vector(rec.values);
    add_record(r, rec.region);
}

// At a run's end a large record's memory leaves the process on the threads;
// a small one is either given back the same way or left whole to the process
// exit (its memory kept intact, nothing left in the record to free). With one
// thread the record is left to its destructor.
TEST(RecordRelease, RunRecordsAreGivenBackOrLeftWholeToTheExit) {
    const size_t mib = size_t{1} << 20;
    struct Case {
        int threads;
        size_t names, values, region;
    };
    const Case cases[] = {{2, size_t{1} << 21, size_t{1} << 22, 32 * mib},
                          {8, size_t{1} << 21, size_t{1} << 22, 32 * mib},
                          {8, 1000, 1000, mib},
                          {2, 1000, 1000, mib},
                          {1, 1000, 1000, mib}};
    for (const Case& c : cases) {
        RunRecord rec;
        rec.names = long_texts(c.names);
        rec.values.assign(c.values, 0.25);
        rec.region = PageBlock::anonymous(c.region);
        std::memset(rec.region.data(), 7, c.region);
        const double* values = rec.values.data();
        const unsigned char* region = static_cast<const unsigned char*>(rec.region.data());
        const size_t given = c.names * sizeof(std::string) + c.values * sizeof(double) + c.region;
        const size_t before = resident_bytes();
        release_records(c.threads, rec);
        const size_t after = resident_bytes();
        if (c.threads == 1) {
            EXPECT_EQ(rec.names.size(), c.names);
            EXPECT_EQ(rec.values.data(), values);
            EXPECT_EQ(rec.region.data(), region);
            continue;
        }
        EXPECT_TRUE(rec.names.empty() && rec.names.capacity() == 0) << c.threads << " " << c.names;
        if (given >= 64 * mib) {
            EXPECT_GE(before, after + given - given / 4)
                << c.threads << ": " << (before - after) / mib << " of " << given / mib << " MiB given back";
        } else if (rec.region.data() == nullptr) {
            // Left to the exit: the record holds nothing, its memory is as it was.
            EXPECT_TRUE(rec.values.empty() && rec.values.capacity() == 0) << c.threads;
            EXPECT_EQ(values[c.values - 1], 0.25);
            EXPECT_EQ(region[0], 7);
            EXPECT_EQ(region[c.region - 1], 7);
        }
    }
}

}  // namespace
