#include "data/probe_values.h"

bool holds_no_values(const EqtlData& e) {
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
