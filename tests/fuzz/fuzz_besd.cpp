// The BESD reader on any value file: the input is a selector byte, the .esi,
// a NUL, the .epi, a NUL and the .besd. The selector chooses a whole read, a
// partial read of some probes and SNPs, or the probe-at-a-time reader, so
// every format word meets every path.
#include "data/besd_stream.h"
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

namespace {

// Keeps every other row (starting at `from`), or all when the list would be empty.
void thin(std::vector<int>& include, int from) {
    std::vector<int> kept;
    for (size_t i = static_cast<size_t>(from); i < include.size(); i += 2) kept.push_back(include[i]);
    if (!kept.empty()) include.swap(kept);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const auto parts = fuzz::split(data + 1, size - 1, 3);
    const std::string esi = fuzz::write("d.esi", parts[0]), epi = fuzz::write("d.epi", parts[1]);
    const std::string besd = fuzz::write("d.besd", parts[2]);
    fuzz::run([&] {
        EqtlData e;
        read_esi_file(e, esi, false);
        read_epi_file(e, epi, false);
        if (mode & 1) thin(e.probe_include, (mode >> 2) & 1);
        if (mode & 2) thin(e.snp_include, (mode >> 3) & 1);
        if (mode & 16) {
            BesdProbeReader reader;
            reader.open(e, besd, true);
            for (size_t k = 0; k < reader.probe_count(); ++k) reader.read_probe(k);
            reader.close();
        } else {
            read_besd_file(e, besd, true);
        }
    });
    return 0;
}
