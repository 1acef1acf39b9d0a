// The sparse body written straight from pairs grouped by probe.
#include <cinttypes>
#include <string>

#include "besd/make/besd_write.h"
#include "common/error.h"
#include "data/besd_format.h"

// Every check on g comes before the first write, so a bad list fails with nothing of it in out.
// The body then follows in a fixed order: value count, offsets, SNP rows of all probes, values of
// all probes.
void write_grouped_sparse_besd(FileWriter& out, int32_t sample_size, uint64_t snp_count, const GroupedPairs& g) {
    const std::vector<uint64_t>& start = g.start;
    // start holds one entry more than there are probes; on an empty list size() - 1 below would
    // wrap round.
    if (start.empty() || start[0] != 0)
        fail_stdout("ERROR: the pair list of " + out.path() + " does not start at 0. Please report this bug.\n");
    const uint64_t probes = start.size() - 1, pairs = start.back();
    for (uint64_t p = 0; p < probes; ++p) {
        if (start[p + 1] < start[p])
            fail_stdout("ERROR: the pair list of " + out.path() + " is not in order. Please report this bug.\n");
    }
    for (uint64_t k = 0; k < pairs; ++k) {
        if (g.snps[k] >= snp_count) {
            fail_stdout(format_text("ERROR: SNP index %u is not below the %" PRIu64
                                    " SNPs of the data set. Please report this bug.\n",
                                    g.snps[k], snp_count));
        }
    }
    write_besd_header(out, kBesdSparseWord, sample_size, snp_count, probes);
    const uint64_t values = 2 * pairs;
    out.write(&values, sizeof values);
    std::vector<uint64_t> offsets;
    offsets.reserve(8192);
    offsets.push_back(0);
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t n = start[p + 1] - start[p];
        // Two ends per probe, counted in values: its betas, then its SEs. With start {0, 3, 5} the
        // offsets are 0, 3, 6, 8, 10, and the last equals the value count.
        offsets.push_back(2 * start[p] + n);
        offsets.push_back(2 * start[p] + 2 * n);
        if (offsets.size() >= 8192) {
            out.write(offsets.data(), offsets.size() * sizeof(uint64_t));
            offsets.clear();
        }
    }
    out.write(offsets.data(), offsets.size() * sizeof(uint64_t));
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t b = start[p], n = start[p + 1] - start[p];
        // The rows go out twice because the beta half and the SE half each need their own.
        out.write(g.snps + b, n * sizeof(uint32_t));
        out.write(g.snps + b, n * sizeof(uint32_t));
    }
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t b = start[p], n = start[p + 1] - start[p];
        out.write(g.betas + b, n * sizeof(float));
        out.write(g.ses + b, n * sizeof(float));
    }
}
