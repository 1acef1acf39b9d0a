/*
 * Turns the parsed options into a flat list of input paths, and stops a run whose LD limits are
 * crossed. Data set options go through one helper that expands a prefix into file names, while
 * list options are added as given. No file is opened here, so a listed path need not exist, and
 * repeated paths stay in the list.
 */
#include "common/options.h"

#include <sys/stat.h>

#include "common/error.h"

namespace {

void add_with_suffixes(std::vector<std::string>& files, const std::string& prefix,
                       std::initializer_list<const char*> suffixes) {
    // Without this, an option that was not given would add bare names such as ".esi".
    if (prefix.empty()) return;
    for (const char* suffix : suffixes) files.push_back(prefix + suffix);
    // A text data set is named by its own file rather than a prefix.
    struct stat st;
    // The suffixed names go in unchecked, but the bare name only when it is a regular file, so a
    // folder of that name is left out. With bfile "d" and a plain file d, the list gains d.bed,
    // d.bim, d.fam, then d.
    if (stat(prefix.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(prefix);
}

}  // namespace

std::vector<std::string> command_line_inputs(const Options& opt) {
    std::vector<std::string> files;
    for (const std::string* q : {&opt.eqtl_first, &opt.eqtl_second})
        add_with_suffixes(files, *q, {".esi", ".epi", ".besd"});
    add_with_suffixes(files, opt.bfile, {".bed", ".bim", ".fam"});
    add_with_suffixes(files, opt.bld, {".bld", ".esi"});
    for (const std::string* f : {&opt.gwas_summary,
                                 &opt.besd_flist,
                                 &opt.qfile,
                                 &opt.update_freq,
                                 &opt.update_epi,
                                 &opt.update_esi,
                                 &opt.rm_technical,
                                 &opt.eqtl_flist,
                                 &opt.keep,
                                 &opt.remove,
                                 &opt.extract_snp,
                                 &opt.exclude_snp,
                                 &opt.extract_probe,
                                 &opt.exclude_probe,
                                 &opt.extract_exposure_probe,
                                 &opt.extract_outcome_probe,
                                 &opt.exclude_exposure_probe,
                                 &opt.exclude_outcome_probe,
                                 &opt.genes,
                                 &opt.gene_list,
                                 &opt.set_list,
                                 &opt.extract_trait,
                                 &opt.extract_target_snp_probe,
                                 &opt.extract_snp_probe})
        if (!f->empty()) files.push_back(*f);
    return files;
}

void check_ld_limits(const Options& opt) {
    // Equal limits pass, as do the defaults 0.05 and 0.9.
    if (opt.ld_lower_limit > opt.ld_upper_limit)
        fail_stdout(
            format_text("ERROR: --ld-min %f is larger than --ld-top %f.\n", opt.ld_lower_limit, opt.ld_upper_limit));
}
