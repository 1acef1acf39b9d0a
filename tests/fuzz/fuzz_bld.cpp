// The .bld LD-file reader: the input is the .esi beside it, a NUL, the .bld.
// The file is opened as the HEIDI test opens it, then the LD of the first SNPs
// with each other is read both ways.
#include <Eigen/Dense>
#include <cstdio>

#include "fuzz_support.h"
#include "genotype/ld_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::split(data, size, 2);
    const std::string esi = fuzz::write("ld.esi", parts[0]), bld = fuzz::write("ld.bld", parts[1]);
    fuzz::run([&] {
        LdSnpInfo info;
        read_ld_esi_file(info, esi);
        std::vector<int32_t> header;
        read_bld_header(bld, header);
        std::FILE* f = open_bld_file(info, bld, header);
        std::vector<int> positions;
        for (int p = 0; p < static_cast<int>(info.snp_include.size()) && p < 8; ++p) positions.push_back(p);
        try {
            std::vector<float> ld;
            Eigen::MatrixXd m;
            for (int ref = 0; ref < static_cast<int>(positions.size()); ++ref)
                read_bld_ld_vector(info, f, positions, ref, ld);
            read_bld_ld_matrix(m, info, f, positions, header[0] != 0);
            for (uint64_t row = 0; row < info.snp_num && row < 8; ++row) read_bld_snp_values_by_index(info, f, row, ld);
        } catch (...) {
            std::fclose(f);
            throw;
        }
        std::fclose(f);
    });
    return 0;
}
