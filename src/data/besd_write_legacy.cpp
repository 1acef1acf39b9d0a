// The header-less legacy BESD layouts (see besd_write.h).
#include "data/besd_format.h"
#include "data/besd_write.h"

void write_legacy_sparse_besd(FileWriter& out, const std::vector<uint64_t>& offsets, const UnsetVector<uint32_t>& rows,
                              const UnsetVector<float>& values) {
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
