#include "common/record_release.h"

#include <gtest/gtest.h>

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

}  // namespace
