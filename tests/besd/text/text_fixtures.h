// Helpers of the text-input tests: compressed files and in-process reader runs.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

inline void write_gz_file(const std::string& path, const std::string& content) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f || gzwrite(f, content.data(), static_cast<unsigned>(content.size())) != static_cast<int>(content.size()) ||
        gzclose(f) != Z_OK)
        throw std::runtime_error("cannot write " + path);
}
