// The header-less legacy BESD layouts (see besd_write.h).
#include "data/besd_format.h"
#include "data/besd_write.h"

// Both legacy layouts put a word first and check betas against their SEs through
// check_writable_pairs. The sparse writer takes the whole body at once and checks every probe
// before its first byte goes out; the dense one is called in steps, the word once and then each
// probe in turn.
void write_legacy_sparse_besd(FileWriter& out, const std::vector<uint64_t>& offsets, const UnsetVector<uint32_t>& rows,
                              const UnsetVector<float>& values) {
    // Offsets {0, 3, 6} are one probe: betas at 0 to 2, SEs at 3 to 5.
    for (size_t p = 0; 2 * p + 2 < offsets.size(); ++p) {
        const uint64_t b = offsets[2 * p], s = offsets[2 * p + 1];
        if (const uint64_t n = fitting_probe_pairs(b, s, offsets[2 * p + 2], values.size()))
            check_writable_pairs(values.data() + b, values.data() + s, n, out.path());
    }
    const int32_t word = kBesdLegacySparseWord;
    out.write(&word, sizeof word);
    const uint64_t v = values.size();
    out.write(&v, sizeof v);
    out.write(offsets.data(), offsets.size() * sizeof(uint64_t));
    out.write(rows.data(), rows.size() * sizeof(uint32_t));
    out.write(values.data(), values.size() * sizeof(float));
}

void write_legacy_dense_besd_word(FileWriter& out) {
    const int32_t word = kBesdLegacyDenseWord;
    out.write(&word, sizeof word);
}

void write_legacy_dense_besd_probe(FileWriter& out, const float* betas, const float* ses, uint64_t snp_count) {
    check_writable_pairs(betas, ses, snp_count, out.path());
    out.write(betas, snp_count * sizeof(float));
    out.write(ses, snp_count * sizeof(float));
}
