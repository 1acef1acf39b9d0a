// The stored (probe, SNP, beta, SE) pairs of a converted table, held in input
// order, and their grouping by probe for the writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ProbePairs {
    std::vector<uint32_t> probe, snp;
    std::vector<float> beta, se;

    uint64_t size() const { return snp.size(); }
    // Room for n pairs (only the pages used are ever touched).
    void reserve(uint64_t n) {
        probe.reserve(n);
        snp.reserve(n);
        beta.reserve(n);
        se.reserve(n);
    }
    void add(uint32_t p, uint32_t s, float b, float e) {
        probe.push_back(p);
        snp.push_back(s);
        beta.push_back(b);
        se.push_back(e);
    }
    // Calls emit(probe, snp) for every pair.
    template <class Emit>
    void for_each_key(Emit&& emit) const {
        for (size_t i = 0; i < snp.size(); ++i) emit(probe[i], snp[i]);
    }
};

// Reorders the pairs so that each probe's are together, probes in index order,
// input order kept within a probe, and releases the probe column; start gets
// the first pair of each of the probe_count probes and the end.
void group_pairs_by_probe(ProbePairs& pairs, uint64_t probe_count, std::vector<uint64_t>& start);

// A BESD file counts SNPs and probes in 32-bit signed header words: a table of
// `rows` rows that is to grow by one past that ends the run with a message.
void check_table_room(size_t rows, const char* what);
