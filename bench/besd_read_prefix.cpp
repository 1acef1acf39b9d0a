// Times the whole read of one BESD data set: besd_read_prefix PREFIX
// Prints the seconds spent on the .epi and .esi tables and on the .besd values
// (read_besd_file); run under /usr/bin/time for the peak memory.
#include <chrono>
#include <cstdio>
#include <string>

#include "data/summary_io.h"

namespace {
double now() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: besd_read_prefix PREFIX\n");
        return 2;
    }
    const std::string prefix = argv[1];
    try {
        EqtlData e;
        const double t0 = now();
        read_epi_file(e, prefix + ".epi", false);
        read_esi_file(e, prefix + ".esi", false);
        const double t1 = now();
        read_besd_file(e, prefix + ".besd", false);
        const double t2 = now();
        std::fprintf(stderr, "BENCH tables %.3f s, values %.3f s, total %.3f s; %llu values\n", t1 - t0, t2 - t1,
                     t2 - t0, static_cast<unsigned long long>(e.value_num));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "%s\n", ex.what());
        return 1;
    }
    return 0;
}
