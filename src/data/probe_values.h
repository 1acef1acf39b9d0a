// The present values of one probe of an EqtlData, in either layout:
//
//     for (const auto& v : probe_values(qtl, p)) use(v.snp(), v.beta(), v.se());
//
// Sparse: the stored pairs in stored order. Dense: the SNP rows of the probe's
// row, ascending, whose pair is present (dense_value_missing is false). A probe
// row outside the values, or a record without values, gives an empty range.
// Rows are the stored ones: a caller that walks a narrowed include list tests
// them itself. The values are read-only, on a non-const EqtlData too;
// changeable_probe_values gives values that can be written.
// find(row) positions at the present pair of one SNP row (end() when there is
// none): constant time when dense, a scan of the probe's pairs when sparse.
#pragma once

#include <cstdint>
#include <iterator>
#include <type_traits>

#include "data/summary_data.h"

// A position in the present values of one probe; dereferencing gives the
// position itself, which names its SNP row and pair.
template <class Float>
class ProbeValueIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ProbeValueIterator;
    using difference_type = std::ptrdiff_t;
    using pointer = const ProbeValueIterator*;
    using reference = const ProbeValueIterator&;

    ProbeValueIterator() = default;
    // rows is null for a dense probe, whose SNP row is the index itself.
    ProbeValueIterator(const uint32_t* rows, Float* beta, Float* se, uint64_t at, uint64_t end)
        : rows_(rows), beta_(beta), se_(se), at_(at), end_(end) {
        skip_missing();
    }

    uint32_t snp() const { return rows_ ? rows_[at_] : static_cast<uint32_t>(at_); }
    Float& beta() const { return beta_[at_]; }
    Float& se() const { return se_[at_]; }

    reference operator*() const { return *this; }
    pointer operator->() const { return this; }
    ProbeValueIterator& operator++() {
        ++at_;
        skip_missing();
        return *this;
    }
    ProbeValueIterator operator++(int) {
        ProbeValueIterator old = *this;
        ++*this;
        return old;
    }
    bool operator==(const ProbeValueIterator& o) const { return at_ == o.at_; }
    bool operator!=(const ProbeValueIterator& o) const { return at_ != o.at_; }

  private:
    void skip_missing() {
        if (!rows_)
            while (at_ < end_ && dense_value_missing(se_[at_])) ++at_;
    }

    const uint32_t* rows_ = nullptr;
    Float* beta_ = nullptr;
    Float* se_ = nullptr;
    uint64_t at_ = 0;
    uint64_t end_ = 0;
};

// The present values of one probe (see the top of this file).
template <class Float>
class ProbeValueRange {
  public:
    using iterator = ProbeValueIterator<Float>;

    ProbeValueRange() = default;
    // rows is null for a dense probe.
    ProbeValueRange(bool sparse, const uint32_t* rows, Float* beta, Float* se, uint64_t count)
        : sparse_(sparse), rows_(rows), beta_(beta), se_(se), count_(count) {}

    iterator begin() const { return iterator(rows_, beta_, se_, 0, count_); }
    iterator end() const { return iterator(rows_, beta_, se_, count_, count_); }
    bool empty() const { return begin() == end(); }
    // True when the values come from the sparse layout (walked in stored order).
    bool sparse() const { return sparse_; }

    iterator find(uint32_t row) const {
        if (!sparse_) {
            if (row < count_ && !dense_value_missing(se_[row])) return iterator(rows_, beta_, se_, row, count_);
            return end();
        }
        for (uint64_t i = 0; i < count_; ++i)
            if (rows_[i] == row) return iterator(rows_, beta_, se_, i, count_);
        return end();
    }

  private:
    bool sparse_ = false;
    const uint32_t* rows_ = nullptr;
    Float* beta_ = nullptr;
    Float* se_ = nullptr;
    uint64_t count_ = 0;  // stored pairs (sparse) or SNP rows (dense)
};

namespace probe_value_spans {
template <class Data, class Float = std::conditional_t<std::is_const_v<Data>, const float, float>>
ProbeValueRange<Float> make(Data& e, uint64_t p) {
    if (e.is_sparse()) {
        const auto& off = e.sparse_offsets;
        const ProbeValueRange<Float> none(true, nullptr, nullptr, nullptr, 0);
        if (p >= off.size() / 2) return none;
        const uint64_t b0 = off[2 * p], s0 = off[2 * p + 1];
        const SparseStore* store = e.sparse_store.get();
        const uint64_t stored = store ? e.value_num : e.sparse_values.size();
        // A span beyond the stored lists holds nothing that can be read.
        if (b0 > s0 || s0 - b0 > stored || s0 > stored - (s0 - b0) ||
            (store ? b0 % 2 != 0 : s0 > e.sparse_snp_index.size()))
            return none;
        if (b0 == s0) return none;
        if (store) {
            // The values of a store are a read-only view of the file
            // (changeable_probe_values copies them out before it gets here).
            if constexpr (std::is_const_v<Float>)
                return {true, store->rows + b0 / 2, store->values + b0, store->values + s0, s0 - b0};
            else
                return none;
        }
        return {true, e.sparse_snp_index.data() + b0, e.sparse_values.data() + b0, e.sparse_values.data() + s0,
                s0 - b0};
    }
    if (e.is_dense()) {
        if (p >= e.dense_beta.size() || p >= e.dense_se.size()) return {};
        auto& beta = e.dense_beta[p];
        auto& se = e.dense_se[p];
        return {false, nullptr, beta.data(), se.data(), beta.size() < se.size() ? beta.size() : se.size()};
    }
    return {};
}
}  // namespace probe_value_spans

// The present values of probe row p of e, read-only.
inline ProbeValueRange<const float> probe_values(const EqtlData& e, uint64_t p) {
    return probe_value_spans::make(e, p);
}

// Gives e its own copy of the pairs of its sparse store, in the lists
// (sparse_snp_index, sparse_values), and lets the store go; nothing for a
// record without a store. The copy takes 8 bytes per stored value.
void own_sparse_values(EqtlData& e);

// Drops the pairs of e that a .besd may not hold (neither missing nor
// storable, besd_pair_storable): removed from the sparse lists (the pairs of a
// store are copied into them first, as own_sparse_values does; the offsets are
// made again), made the missing pair -9/-9 in dense rows. A missing pair whose
// effect is not finite gets the effect -9. Returns the pairs dropped; a record
// without such a pair is left as it is.
uint64_t drop_unstorable_pairs(EqtlData& e);

// The present values of probe row p of e, whose beta() and se() can be
// written. The first call on a record that holds a sparse store (a read-only
// view of the file) copies its pairs into the lists (own_sparse_values): make
// that call on one thread.
inline ProbeValueRange<float> changeable_probe_values(EqtlData& e, uint64_t p) {
    if (e.sparse_store) own_sparse_values(e);
    return probe_value_spans::make(e, p);
}
