// Helpers of the text-input tests: compressed files and in-process reader runs.
#pragma once

#include <zlib.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <stdexcept>
#include <string>

inline void write_gz_file(const std::string& path, const std::string& content) {
    gzFile f = gzopen(path.c_str(), "wb");
    if (!f || gzwrite(f, content.data(), static_cast<unsigned>(content.size())) != static_cast<int>(content.size()) ||
        gzclose(f) != Z_OK)
        throw std::runtime_error("cannot write " + path);
}

// The standard error a p-value gives, |beta| / sqrt(q) with q the 1-df
// chi-square quantile of p, computed apart from the code under test.
inline double expected_se(double beta, double p) {
    const double q = boost::math::quantile(boost::math::complement(boost::math::chi_squared(1.0), p));
    return std::fabs(beta) / std::sqrt(q);
}
