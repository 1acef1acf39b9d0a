/*
 * Sorts pairs by probe with a counting sort and guards the row limit of a table.
 */
#include "besd/make/probe_pairs.h"

#include "common/error.h"

void group_pairs_by_probe(ProbePairs& t, uint64_t probe_count, std::vector<uint64_t>& start) {
    const size_t n = t.snp.size();
    start.assign(probe_count + 1, 0);
    // Counts sit one place up so the running sum gives starts: probes 1, 0, 1 give {0, 1, 2}, then
    // {0, 1, 3}.
    for (uint32_t p : t.probe) ++start[p + 1];
    for (size_t i = 0; i < probe_count; ++i) start[i + 1] += start[i];
    bool grouped = true;
    for (size_t i = 1; i < n && grouped; ++i) grouped = t.probe[i - 1] <= t.probe[i];
    if (!grouped) {
        // next holds each probe's free position; pairs of one probe keep their input order.
        std::vector<uint64_t> next(start.begin(), start.end() - 1);
        std::vector<uint32_t> snp(n);
        std::vector<float> beta(n), se(n);
        for (size_t i = 0; i < n; ++i) {
            const uint64_t k = next[t.probe[i]]++;
            snp[k] = t.snp[i];
            beta[k] = t.beta[i];
            se[k] = t.se[i];
        }
        t.snp.swap(snp);
        t.beta.swap(beta);
        t.se.swap(se);
    }
    // start now tells the probe of each pair, so this memory is released.
    std::vector<uint32_t>().swap(t.probe);
}

void check_table_room(size_t rows, const char* what) {
    if (rows >= 2147483647u)
        fail_stdout(format_text("ERROR: more than 2147483647 %s: a BESD file cannot hold them.\n", what));
}
