// The least time one thread needs to write a file of the .bld's size through
// the program's own writer (FileWriter: space reserved, 1 MiB spans gathered
// from memory, checked close, renamed), with nothing else to do: the floor of
// the LD phase of --make-bld at any thread count, since its rows go out
// through that one writer.
// Usage: bld_write_floor PATH BYTES [RUNS]; prints the best seconds of RUNS
// (default 7). PATH is removed before each run and at the end.
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text_io.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PATH BYTES [RUNS]\n", argv[0]);
        return 1;
    }
    const std::string path = argv[1];
    const uint64_t bytes = std::strtoull(argv[2], nullptr, 10);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
    constexpr size_t span = size_t{1} << 20;
    // Values already in memory, as the rows' value blocks are.
    std::vector<unsigned char> values(span * 4, 0x3f);
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        unlink(path.c_str());
        const auto start = std::chrono::steady_clock::now();
        FileWriter out;
        if (!out.open(path, true)) {
            std::fprintf(stderr, "cannot create %s\n", path.c_str());
            return 1;
        }
        out.reserve(bytes);
        std::vector<iovec> parts;
        for (uint64_t at = 0; at < bytes;) {
            parts.clear();
            // One call per 1 MiB span, as the rows' writer makes when it keeps up.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(span, bytes - at));
            parts.push_back({values.data() + (at / span % 4) * span, take});
            out.write_parts(parts.data(), parts.size());
            at += take;
        }
        out.close();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (run == 0 || s < best) best = s;
    }
    unlink(path.c_str());
    std::printf("%.4f\n", best);
    return 0;
}
