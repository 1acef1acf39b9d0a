// The in-place updates of a data set's tables, the whole run: the input is a
// selector byte, then the .epi, a NUL, the .esi, a NUL, the first update file,
// a NUL and the second. The selector chooses --update-epi (first file),
// --update-esi (first file), both (the first for the .epi, the second for the
// .esi) or --update-freq (first file). When the strict readers accept the
// tables given, they must accept the updated ones too.
#include <string>

#include "besd/tools/besd_tools.h"
#include "common/options.h"
#include "fuzz_support.h"
#include "fuzz_written.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

namespace {

// True when the strict readers accept the table (a name left empty is not read).
bool strict_readers_accept(const std::string& esi, const std::string& epi) {
    bool ok = false;
    fuzz::run([&] {
        EqtlData e;
        if (!esi.empty()) read_esi_file(e, esi, false);
        if (!epi.empty()) read_epi_file(e, epi, false);
        ok = true;
    });
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0] % 4;
    const auto parts = fuzz::split(data + 1, size - 1, 4);
    Options opt;
    opt.eqtl_first = fuzz::folder() + "/d";
    const std::string epi = fuzz::write("d.epi", parts[0]), esi = fuzz::write("d.esi", parts[1]);
    const std::string first = fuzz::write("update1", parts[2]), second = fuzz::write("update2", parts[3]);
    // A backup of an earlier input would be kept as it is.
    fuzz::remove("d.bak.epi");
    fuzz::remove("d.bak.esi");
    const bool epi_read = mode == 0 || mode == 2, esi_read = mode != 0;
    const std::string check_esi = esi_read ? esi : "", check_epi = epi_read ? epi : "";
    const bool strict_before = fuzz::sound_checks_on() && strict_readers_accept(check_esi, check_epi);
    if (mode == 0) opt.update_epi = first;
    if (mode == 1) opt.update_esi = first;
    if (mode == 2) opt.update_epi = first, opt.update_esi = second;
    if (mode == 3) opt.update_freq = first;
    const bool done = fuzz::run_task([&] {
        if (mode == 3)
            update_esi_frequencies(opt);
        else
            update_epi_and_esi(opt);
    });
    if (done && strict_before) fuzz::check_tables(check_esi, check_epi);
    return 0;
}
