// The rule of which pairs a .besd may hold (see besd_write.h): the warning of
// the pairs a task drops, the repairs of read pairs, and the writers' net.
#include <cinttypes>
#include <cstdio>

#include "common/error.h"
#include "data/besd_write.h"

void report_unstorable_pairs(uint64_t n, const std::string& whose) {
    if (n == 0) return;
    std::printf("WARNING: %" PRIu64
                " pairs %s are omitted because their effect or SE is not a finite number in single precision or their "
                "SE is not positive.\n",
                n, whose.c_str());
}

namespace {
// False for a pair neither storable nor missing (one to drop); a missing pair
// whose effect is not finite gets the effect -9.
bool keep_pair(float& beta, float se) {
    if (besd_pair_storable(beta, se)) return true;
    if (!besd_se_is_missing(se)) return false;
    if (!(std::fabs(beta) <= FLT_MAX)) beta = kBesdMissingValue;
    return true;
}
}  // namespace

uint64_t clear_unstorable_pairs(float* betas, float* ses, size_t n) {
    uint64_t dropped = 0;
    for (size_t k = 0; k < n; ++k) {
        if (keep_pair(betas[k], ses[k])) continue;
        betas[k] = ses[k] = kBesdMissingValue;
        ++dropped;
    }
    return dropped;
}

size_t remove_unstorable_pairs(uint32_t* rows, float* betas, float* ses, size_t n, uint64_t& dropped) {
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
        float beta = betas[k];
        const float se = ses[k];
        if (!keep_pair(beta, se)) {
            ++dropped;
            continue;
        }
        rows[kept] = rows[k];
        betas[kept] = beta;
        ses[kept] = se;
        ++kept;
    }
    return kept;
}

bool besd_pairs_storable(const float* betas, const float* ses, size_t n) {
    uint32_t storable = 1;  // not a bool, which keeps the loop from being vectorised
    for (size_t k = 0; k < n; ++k) {
        const float b = betas[k], s = ses[k];
        storable &= (std::fabs(b) <= FLT_MAX) & (s > 0.0f) & (s <= FLT_MAX);
    }
    return storable != 0;
}

bool besd_pairs_writable(const float* betas, const float* ses, size_t n) {
    // The usual pairs (a finite effect with a finite SE above 0 or exactly -9)
    // in one branch-free pass; anything else is looked at one by one.
    // (A 32-bit flag: a bool one keeps the loop from being vectorised.)
    uint32_t usual = 1;
    for (size_t k = 0; k < n; ++k) {
        const float b = betas[k], s = ses[k];
        usual &= (std::fabs(b) <= FLT_MAX) & (((s > 0.0f) & (s <= FLT_MAX)) | (s == kBesdMissingValue));
    }
    if (usual) return true;
    for (size_t k = 0; k < n; ++k)
        if (!besd_pair_writable(betas[k], ses[k])) return false;
    return true;
}

void fail_unwritable_pair(float beta, float se, const std::string& file) {
    fail_stdout(format_text("ERROR: the pair (effect %g, SE %g) cannot be stored in %s. Please report this bug.\n",
                            static_cast<double>(beta), static_cast<double>(se),
                            file.empty() ? "a .besd" : file.c_str()));
}

void check_writable_pairs(const float* betas, const float* ses, size_t n, const std::string& file) {
    if (besd_pairs_writable(betas, ses, n)) return;
    for (size_t k = 0; k < n; ++k)
        if (!besd_pair_writable(betas[k], ses[k])) fail_unwritable_pair(betas[k], ses[k], file);
}
