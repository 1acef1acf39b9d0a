// The GWAS summary reader on any text.
#include "data/summary_data.h"
#include "data/summary_io.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = fuzz::write("gwas.ma", std::string_view(reinterpret_cast<const char*>(data), size));
    // The GwasData is created inside the lambda, so no rows carry over between inputs, and a
    // ZoxError thrown by the reader ends just this run.
    fuzz::run([&] {
        GwasData g;
        read_gwas_summary(g, file);
    });
    return 0;
}
