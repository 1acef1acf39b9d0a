// Output helpers of the benchmark data generators: any failure ends the
// generator with a message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

inline std::FILE* open_or_die(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return f;
}

inline void write_or_die(std::FILE* f, const void* data, size_t bytes) {
    if (std::fwrite(data, 1, bytes, f) != bytes) {
        std::perror("write");
        std::exit(1);
    }
}

inline void close_or_die(std::FILE* f) {
    if (std::fclose(f) != 0) {
        std::perror("close");
        std::exit(1);
    }
}
