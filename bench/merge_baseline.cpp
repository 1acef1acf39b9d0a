// The floor the merge benchmark is measured against: every stored value of the
// listed sparse BESD data sets read once and written once.
//   merge_baseline LIST OUT
// Reads the row ids and values of each PREFIX.besd of LIST (checked against
// its header counts) in 4 MiB pieces and writes them to OUT in list order.
#include <cstdio>
#include <string>
#include <vector>

#include "common/binary_io.h"
#include "common/text_io.h"
#include "data/besd_format.h"
#include "data/summary_io.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST OUT\n", argv[0]);
        return 1;
    }
    std::vector<std::string> prefixes;
    read_eqtl_file_list(prefixes, argv[1]);
    FileWriter out;
    if (!out.open(argv[2], true)) return 1;
    std::vector<char> chunk(uint64_t{1} << 22);
    uint64_t copied = 0;
    for (const std::string& p : prefixes) {
        BinaryReader r;
        if (!r.open(p + ".besd")) return 1;
        r.seek(8);
        const uint64_t snps = static_cast<uint64_t>(r.read_i32("header")),
                       probes = static_cast<uint64_t>(r.read_i32("header"));
        BesdLayout l;
        check_besd(r, snps, probes, l, false);
        r.seek(l.row_ids_offset);
        for (uint64_t left = r.remaining(); left > 0;) {
            const uint64_t n = left < chunk.size() ? left : chunk.size();
            r.read_exact(chunk.data(), n, "values");
            out.write(chunk.data(), n);
            left -= n;
            copied += n;
        }
    }
    out.close();
    std::printf("%llu bytes of row ids and values copied.\n", static_cast<unsigned long long>(copied));
    return 0;
}
