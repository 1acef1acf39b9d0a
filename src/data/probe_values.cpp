/*
 * Tests and rewrites the values of a whole record. In the sparse layout probe p owns the span from
 * offset 2p to 2p + 2, betas first, SEs from offset 2p + 1. The pairs lie in a read-only store or
 * in the record's own lists, so a change starts by copying the store out. Dropping pairs tests
 * them first, and a record with nothing to drop keeps its store.
 */
#include "data/probe_values.h"

#include <vector>

#include "data/besd_write.h"

bool holds_no_values(const EqtlData& e) {
    // A dense record with one probe row or more counts as holding values, even if every pair is
    // missing.
    if (!e.dense_beta.empty()) return false;
    const uint64_t probes = e.sparse_offsets.size() / 2;
    for (uint64_t p = 0; p < probes; ++p)
        if (!probe_values(e, p).empty()) return false;
    return true;
}

void own_sparse_values(EqtlData& e) {
    if (!e.sparse_store) return;
    const EqtlData& held = e;
    // Every entry is set below (the offsets cover the values), so the lists
    // are not filled first.
    UnsetVector<uint32_t> rows(e.value_num);
    UnsetVector<float> values(e.value_num);
    // Each probe's pairs at the record's own offsets: its betas' entries, then
    // its SEs' entries over the same SNP rows.
    const uint64_t probes = e.sparse_offsets.size() / 2;
    for (uint64_t p = 0; p < probes; ++p) {
        // This view may point into the store, so the store is released only after the loop. With
        // offsets 0, 3, 6 the betas land in 0 to 2 and the SEs in 3 to 5.
        const ProbeValueRange<const float> pairs = probe_values(held, p);
        const uint64_t b0 = e.sparse_offsets[2 * p], s0 = e.sparse_offsets[2 * p + 1];
        uint64_t i = 0;
        for (const auto& v : pairs) {
            rows[b0 + i] = rows[s0 + i] = v.snp();
            values[b0 + i] = v.beta();
            values[s0 + i] = v.se();
            ++i;
        }
    }
    e.sparse_snp_index.swap(rows);
    e.sparse_values.swap(values);
    e.sparse_store.reset();
}

namespace {
// The sparse pairs of e as stored: rows and values of the lists or of the store.
bool sparse_pairs_writable(const EqtlData& e) {
    const float* values = e.sparse_store ? e.sparse_store->values : e.sparse_values.data();
    const uint64_t stored = e.sparse_store ? e.value_num : e.sparse_values.size();
    const std::vector<uint64_t>& o = e.sparse_offsets;
    for (size_t p = 0; 2 * p + 2 < o.size(); ++p) {
        const uint64_t b = o[2 * p], s = o[2 * p + 1];
        const uint64_t n = fitting_probe_pairs(b, s, o[2 * p + 2], stored);
        if (n > 0 && !besd_pairs_writable(values + b, values + s, n)) return false;
    }
    return true;
}

uint64_t drop_sparse(EqtlData& e) {
    if (sparse_pairs_writable(e)) return 0;
    own_sparse_values(e);
    std::vector<uint64_t>& o = e.sparse_offsets;
    std::vector<uint32_t> rows;
    std::vector<float> betas, ses;
    uint64_t dropped = 0, at = 0, begin = o.empty() ? 0 : o[0];
    for (size_t p = 0; 2 * p + 2 < o.size(); ++p) {
        // The previous pass overwrote o[2 * p] with the packed position, so the old start comes
        // from begin. With offsets 0, 3, 6, 8, 10 and one pair dropped from probe 0, o[2] becomes
        // 4, yet probe 1 is still read from 6.
        const uint64_t b = begin, s = o[2 * p + 1], end = o[2 * p + 2];
        begin = end;
        const uint64_t n = fitting_probe_pairs(b, s, end, e.sparse_values.size());
        // Copied out first, as the packed range may overlap the one being read.
        rows.assign(e.sparse_snp_index.begin() + b, e.sparse_snp_index.begin() + b + n);
        betas.assign(e.sparse_values.begin() + b, e.sparse_values.begin() + b + n);
        ses.assign(e.sparse_values.begin() + s, e.sparse_values.begin() + s + n);
        const size_t k = remove_unstorable_pairs(rows.data(), betas.data(), ses.data(), n, dropped);
        // The kept pairs move down to `at`, which never passes b.
        for (size_t i = 0; i < k; ++i) {
            e.sparse_snp_index[at + i] = e.sparse_snp_index[at + k + i] = rows[i];
            e.sparse_values[at + i] = betas[i];
            e.sparse_values[at + k + i] = ses[i];
        }
        o[2 * p] = at;
        o[2 * p + 1] = at + k;
        o[2 * p + 2] = at + 2 * k;
        at += 2 * k;
    }
    e.sparse_snp_index.resize(at);
    e.sparse_values.resize(at);
    e.value_num = at;
    return dropped;
}
}  // namespace

uint64_t drop_unstorable_pairs(EqtlData& e) {
    if (e.is_sparse()) return drop_sparse(e);
    uint64_t dropped = 0;
    // A dense index is itself the SNP row, so pairs are overwritten in place, never removed.
    for (size_t p = 0; p < e.dense_beta.size() && p < e.dense_se.size(); ++p) {
        std::vector<float>&beta = e.dense_beta[p], &se = e.dense_se[p];
        const size_t n = beta.size() < se.size() ? beta.size() : se.size();
        if (!besd_pairs_writable(beta.data(), se.data(), n))
            dropped += clear_unstorable_pairs(beta.data(), se.data(), n);
    }
    return dropped;
}
