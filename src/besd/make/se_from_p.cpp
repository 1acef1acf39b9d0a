#include "besd/make/se_from_p.h"

#include <cstring>

#include "common/chi_square.h"

namespace {
constexpr int kMemoBits = 20;
// No p-value has these bits (a negative quiet NaN payload), so an empty slot never matches.
constexpr uint64_t kEmptyKey = 0xFFF8DEADBEEF0001ull;
}  // namespace

ChiSquareQuantileMemo::ChiSquareQuantileMemo() : slots_(size_t{1} << kMemoBits, Slot{kEmptyKey, 0.0}) {}

double ChiSquareQuantileMemo::quantile(double p) {
    uint64_t key;
    std::memcpy(&key, &p, sizeof key);
    if (key == kEmptyKey) return chi_square_quantile(p, 1.0);
    const uint64_t h = (key * 0x9E3779B97F4A7C15ull) >> (64 - kMemoBits);
    Slot& s = slots_[h];
    if (s.key != key) {
        s.key = key;
        s.value = chi_square_quantile(p, 1.0);
    }
    return s.value;
}
