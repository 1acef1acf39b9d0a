// Output helpers of the benchmark data generators: any failure ends the
// generator with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

// The head of a sparse BESD file (word 3) whose probes store n pairs each: the
// 16 header words, the value count and the 2P + 1 offsets.
inline void write_uniform_sparse_head(std::FILE* f, int32_t sample_size, int32_t snps, uint64_t probes, uint64_t n) {
    int32_t header[16] = {3, sample_size, snps, static_cast<int32_t>(probes)};
    for (int i = 4; i < 16; ++i) header[i] = -9;
    write_or_die(f, header, sizeof header);
    const uint64_t v = 2 * probes * n;
    write_or_die(f, &v, 8);
    for (uint64_t q = 0; q <= 2 * probes; ++q) {
        const uint64_t off = q * n;
        write_or_die(f, &off, 8);
    }
}

// Effects drawn from N(0, 0.05) and SEs from U(0.04, 0.08), probe by probe.
struct BenchValues {
    explicit BenchValues(uint64_t seed) : rng(seed) {}
    // Writes one probe's n effects, then its n SEs.
    void write_probe(std::FILE* f, uint64_t n) {
        values.resize(2 * n);
        for (uint64_t j = 0; j < n; ++j) values[j] = effect(rng), values[n + j] = spread(rng);
        write_or_die(f, values.data(), 8 * n);
    }
    // Draws one probe's values without writing them (to skip a probe).
    void draw_probe(uint64_t n) {
        for (uint64_t j = 0; j < n; ++j) (void)effect(rng), (void)spread(rng);
    }
    std::mt19937_64 rng;
    std::normal_distribution<float> effect{0.0f, 0.05f};
    std::uniform_real_distribution<float> spread{0.04f, 0.08f};
    std::vector<float> values;
};
