// BESD making from a genome-wide QTL mapper output, the whole run: the input
// is a selector byte (Matrix eQTL, FastQTL nominal and permutation, QTLtools
// nominal and permutation), then the output text.
#include "besd/make/make_besd.h"
#include "common/options.h"
#include "fuzz_support.h"
#include "fuzz_written.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Options opt;
    switch (data[0] % 5) {
        case 0:
            opt.matrix_eqtl_format = true;
            break;
        case 1:
            opt.fastqtl_nominal_format = true;
            break;
        case 2:
            opt.fastqtl_permu_format = true;
            break;
        case 3:
            opt.qtltools_nominal_format = true;
            break;
        default:
            opt.qtltools_permu_format = true;
            break;
    }
    opt.make_besd = true;
    opt.eqtl_first = fuzz::write("tool.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    opt.out_prefix = fuzz::folder() + "/out";
    if (!fuzz::run_task([&] { make_besd_from_qtl_tool_output(opt); })) return 0;
    // Only QTLtools outputs give positions.
    const bool positions = opt.qtltools_nominal_format || opt.qtltools_permu_format;
    fuzz::check_data_set(opt.out_prefix, positions ? fuzz::Tables::Strict : fuzz::Tables::PositionsMissing);
    return 0;
}
