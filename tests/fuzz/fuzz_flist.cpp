// BESD making from an ESD file list and its per-probe text files, the whole
// run: the input is a selector byte, then the list, a NUL, the first text
// file, a NUL, the second, a NUL and the reference file (a .bim for PLINK
// qassoc input, the three-column SNP file for MERLIN input). The selector's
// low bits choose the format (ESD, qassoc, GEMMA, BOLT-LMM, MERLIN), bit 3 the
// dense writers, bit 4 the scan of the first file only. In the list "%" stands
// for the folder of the files, which hold the texts as given ("%a", "%b",
// "%ref", and "%ref.bim") and gzip copies ("%a.gz", "%b.gz").
#include <string>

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
    const uint8_t mode = data[0];
    const auto parts = fuzz::split(data + 1, size - 1, 4);
    // Paths of the list stay inside the folder.
    if (parts[0].find('/') != std::string_view::npos) return 0;
    std::string list;
    for (char c : parts[0]) {
        if (c == '%')
            list += fuzz::folder() + "/";
        else
            list += c;
    }
    Options opt;
    opt.eqtl_flist = fuzz::write("list", list);
    for (const char* name : {"a", "b"}) {
        const auto& text = parts[name[0] == 'a' ? 1 : 2];
        fuzz::write(name, text);
        fuzz::write_gz(std::string(name) + ".gz", text);
    }
    fuzz::write("ref", parts[3]);
    fuzz::write("ref.bim", parts[3]);
    switch (mode % 8 % 5) {
        case 0:
            opt.esd_mode = true;
            break;
        case 1:
            opt.plink_qassoc_format = true;
            break;
        case 2:
            opt.gemma_format = true;
            break;
        case 3:
            opt.bolt_assoc_format = true;
            break;
        default:
            opt.merlin_fastassoc_format = true;
            break;
    }
    // MERLIN input has only the dense road.
    opt.make_besd_dense = (mode & 8) != 0 || opt.merlin_fastassoc_format;
    opt.geno_uni = (mode & 16) != 0;
    opt.make_besd = !opt.make_besd_dense;
    opt.out_prefix = fuzz::folder() + "/out";
    if (fuzz::run_task([&] { make_besd_from_eqtl_flist(opt); })) fuzz::check_data_set(opt.out_prefix);
    return 0;
}
