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
}  // namespace

void write_legacy_sparse_besd(const std::string& prefix, const std::vector<uint64_t>& offsets,
                              const UnsetVector<uint32_t>& snp_index, const UnsetVector<float>& values) {
    const std::string file = prefix + ".besd";
    std::printf("\nGenerating the .besd file...\n");
    const std::string problem = misfit(offsets, snp_index, values);
    // Arrays that do not fit together would make a file the readers refuse.
    if (!problem.empty())
        fail_stdout("ERROR: the values for the file " + file + " do not fit together: " + problem + ".\n");
    DataSetOutput out(prefix, DataSetTask::LegacyBody);
    write_legacy_sparse_besd(out.open(DataSetFile::Besd), offsets, snp_index, values);
    out.commit();
    out.report_values_saved(0, 0);
}
