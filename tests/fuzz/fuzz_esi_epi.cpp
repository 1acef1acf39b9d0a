// The .esi and .epi readers on any text: the input is the .esi, a NUL, the .epi.
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 2);
    const std::string esi = fuzz::write("d.esi", parts[0]), epi = fuzz::write("d.epi", parts[1]);
    fuzz::run([&] {
        EqtlData e;
        read_esi_file(e, esi, true);
    });
    fuzz::run([&] {
        EqtlData e;
        read_epi_file(e, epi, true);
    });
    return 0;
}
