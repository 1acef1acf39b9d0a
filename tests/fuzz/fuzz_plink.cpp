// The PLINK fileset readers: the input is the .fam, a NUL, the .bim, a NUL and
// the .bed; the genotypes read are then turned into frequencies.
#include "fuzz_support.h"
#include "genotype/bfile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 3);
    const std::string fam = fuzz::write("r.fam", parts[0]), bim = fuzz::write("r.bim", parts[1]);
    const std::string bed = fuzz::write("r.bed", parts[2]);
    fuzz::run([&] {
        BfileData b;
        read_plink_fam(b, fam);
        read_plink_bim(b, bim);
        read_plink_bed(b, bed);
        calculate_allele_frequencies(b);
    });
    return 0;
}
