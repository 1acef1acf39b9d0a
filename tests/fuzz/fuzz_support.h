// Shared parts of the fuzz targets: the input cut into files, each written to
// a private temporary folder, and the run of a reader that may end the run
// with a ZoxError (a refused input, which is the expected outcome).
#pragma once

#include <dirent.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace fuzz {

// A folder of this process for the files of one input.
inline const std::string& folder() {
    static const std::string dir = [] {
        char name[] = "/tmp/zox_fuzz_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return dir;
}

inline std::string write(const std::string& name, std::string_view bytes) {
    const std::string path = folder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

// The same bytes gzip-compressed.
inline std::string write_gz(const std::string& name, std::string_view bytes) {
    const std::string path = folder() + "/" + name;
    gzFile f = gzopen(path.c_str(), "wb1");
    if (!f) std::abort();
    if (!bytes.empty() &&
        gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size())) != static_cast<int>(bytes.size()))
        std::abort();
    if (gzclose(f) != Z_OK) std::abort();
    return path;
}

// Removes a file of the folder (left by an earlier input), if there is one.
inline void remove(const std::string& name) { std::remove((folder() + "/" + name).c_str()); }

// A file of the folder whose name holds ".tmp" is a temporary output that a
// run left behind: every failed write must remove its own.
inline void check_no_temporaries() {
    DIR* d = opendir(folder().c_str());
    if (!d) std::abort();
    while (const dirent* entry = readdir(d)) {
        if (std::string_view(entry->d_name).find(".tmp") == std::string_view::npos) continue;
        std::fprintf(stderr, "temporary file left behind: %s\n", entry->d_name);
        std::abort();
    }
    closedir(d);
}

// The input as `parts` pieces separated by NUL bytes (the last piece takes the
// rest, NUL bytes and all); missing pieces are empty.
inline std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t parts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> out;
    while (out.size() + 1 < parts) {
        const size_t nul = rest.find('\0');
        out.push_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    out.push_back(rest);
    return out;
}

// Runs f; a ZoxError is a refused input. Anything else escapes to the fuzzer.
template <class F>
void run(F&& f) {
    try {
        f();
    } catch (const ZoxError&) {
    }
}

// Runs a task that writes files; true when it ended well. A failed run must
// leave no temporary file behind.
template <class F>
bool run_task(F&& f) {
    bool done = false;
    run([&] {
        f();
        done = true;
    });
    check_no_temporaries();
    return done;
}

// The readers report on stdout: keep it quiet while fuzzing (ZOX_FUZZ_STDOUT=1
// keeps it, to see what the readers made of one input).
inline void quiet() {
    const char* keep = std::getenv("ZOX_FUZZ_STDOUT");
    if (keep && keep[0] == '1') return;
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

}  // namespace fuzz
