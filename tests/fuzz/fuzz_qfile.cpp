// BESD making from a query-layout file (--qfile), the whole run: the input is
// a selector byte (bit 0: the dense road; bit 1: narrow cis and trans windows,
// so that the selection keeps pairs of every class), then the file.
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
    opt.make_besd_dense = (data[0] & 1) != 0;
    opt.make_besd = !opt.make_besd_dense;
    if (data[0] & 2) {
        opt.cis_wind = 10;
        opt.trans_wind = 5;
        opt.peqtl_trans = 1e-3;
        opt.peqtl_other = 1e-2;
    }
    opt.qfile_mark = true;
    opt.qfile = fuzz::write("query.txt", std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    opt.out_prefix = fuzz::folder() + "/out";
    if (fuzz::run_task([&] { make_besd_from_query_file(opt); })) fuzz::check_data_set(opt.out_prefix);
    return 0;
}
