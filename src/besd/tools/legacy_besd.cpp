// The writer of the legacy sparse .besd layout (no command reaches it).
#include <cstdio>
#include <string>
#include <vector>

#include "besd/tools/besd_tools.h"
#include "common/error.h"
#include "common/text_io.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"

namespace {
// What a reader of the layout demands of the arrays; empty when they fit.
std::string misfit(const std::vector<uint64_t>& offsets, const UnsetVector<uint32_t>& rows,
                   const UnsetVector<float>& values) {
    if (offsets.size() % 2 != 1) return format_text("%zu offsets are not 2P + 1 for P probes", offsets.size());
    if (offsets.front() != 0) return "the first offset is not 0";
    for (size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1]) return format_text("offset %zu is below the one before it", i);
    for (size_t p = 0; 2 * p + 2 < offsets.size(); ++p)
        if (offsets[2 * p + 1] - offsets[2 * p] != offsets[2 * p + 2] - offsets[2 * p + 1])
            return format_text("the effect and SE halves of probe %zu differ in length", p);
    if (offsets.back() != values.size())
        return format_text("the last offset %llu is not the value count %zu",
                           static_cast<unsigned long long>(offsets.back()), values.size());
    if (rows.size() != values.size()) return format_text("%zu SNP rows for %zu values", rows.size(), values.size());
    return "";
}

// False when every pair of the arrays (which fit) may be written as given;
// else true with the kept arrays: without the pairs a .besd may not hold
// (counted in `dropped`), a missing pair's effect that is not finite made -9.
bool without_unstorable(const std::vector<uint64_t>& offsets, const UnsetVector<uint32_t>& rows,
                        const UnsetVector<float>& values, std::vector<uint64_t>& kept_offsets,
                        UnsetVector<uint32_t>& kept_rows, UnsetVector<float>& kept_values, uint64_t& dropped) {
    const size_t probes = offsets.size() / 2;
    bool writable = true;
    for (size_t p = 0; p < probes && writable; ++p)
        writable = besd_pairs_writable(values.data() + offsets[2 * p], values.data() + offsets[2 * p + 1],
                                       offsets[2 * p + 1] - offsets[2 * p]);
    if (writable) return false;
    kept_offsets.assign(1, 0);
    std::vector<uint32_t> r;
    std::vector<float> b, se;
    for (size_t p = 0; p < probes; ++p) {
        const uint64_t at = offsets[2 * p], n = offsets[2 * p + 1] - at;
        r.assign(rows.data() + at, rows.data() + at + n);
        b.assign(values.data() + at, values.data() + at + n);
        se.assign(values.data() + at + n, values.data() + at + 2 * n);
        const size_t k = remove_unstorable_pairs(r.data(), b.data(), se.data(), n, dropped);
        for (int half = 0; half < 2; ++half) {
            kept_rows.insert(kept_rows.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(k));
            const std::vector<float>& v = half ? se : b;
            kept_values.insert(kept_values.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k));
            kept_offsets.push_back(kept_values.size());
        }
    }
    return true;
}
}  // namespace

void write_legacy_sparse_besd(const std::string& prefix, const std::vector<uint64_t>& offsets,
                              const UnsetVector<uint32_t>& snp_index, const UnsetVector<float>& values) {
    const std::string file = prefix + ".besd";
    std::printf("\nGenerating the .besd file...\n");
    const std::string problem = misfit(offsets, snp_index, values);
    // Arrays that do not fit together would make a file the readers refuse.
    if (!problem.empty())
        fail_stdout("ERROR: the values for the file " + file + " do not fit together: " + problem + ".\n");
    std::vector<uint64_t> kept_offsets;
    UnsetVector<uint32_t> kept_rows;
    UnsetVector<float> kept_values;
    uint64_t dropped = 0;
    const bool kept = without_unstorable(offsets, snp_index, values, kept_offsets, kept_rows, kept_values, dropped);
    report_unstorable_pairs(dropped, "given for the file " + file);
    DataSetOutput out(prefix, DataSetTask::LegacyBody);
    if (kept)
        write_legacy_sparse_besd(out.open(DataSetFile::Besd), kept_offsets, kept_rows, kept_values);
    else
        write_legacy_sparse_besd(out.open(DataSetFile::Besd), offsets, snp_index, values);
    out.commit();
    out.report_values_saved(0, 0);
}
