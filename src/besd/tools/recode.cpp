// --recode: every stored value of a BESD data set as a line of text.
#include <cstdio>
#include <string>

#include "besd/tools/besd_tools.h"
#include "besd/tools/table_text.h"
#include "besd/tools/value_table.h"
#include "common/error.h"
#include "common/file_util.h"
#include "common/options.h"
#include "common/p_threshold.h"
#include "data/summary_io.h"
#include "harmonise/selection.h"

void recode_besd_to_text(const Options& opt) {
    std::printf("\nReading eQTL summary data...\n");
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input the eQTL summary information for the eQTL data files by the option "
            "--beqtl-summary.");
    const std::string out_name = opt.out_prefix + ".raw";
    refuse_output_over_input(out_name, {prefix + ".epi", prefix + ".esi", prefix + ".besd", opt.extract_snp,
                                        opt.exclude_snp, opt.extract_probe, opt.exclude_probe, opt.genes});
    EqtlData e;
    read_esi_file(e, prefix + ".esi", true);
    if (!opt.extract_snp.empty()) extract_snps_by_list(e, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
    read_epi_file(e, prefix + ".epi", true);
    if (!opt.extract_probe.empty()) extract_probes_by_list(e, opt.extract_probe);
    if (!opt.genes.empty()) extract_probes_by_gene_list(e, opt.genes);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);

    auto emit = [&](std::string& line, size_t p, const ProbeValues& v) {
        using namespace table_text;
        for (size_t i = 0; i < v.size(); ++i) {
            const size_t s = v.snp_row[i];
            const double z = static_cast<double>(v.beta[i]) / static_cast<double>(v.se[i]);
            append_text(line, e.probe_name[p]);
            tab(line);
            append_text(line, e.snp_name[s]);
            tab(line);
            append_int(line, e.snp_chr[s]);
            tab(line);
            append_text(line, e.snp_allele1[s]);
            tab(line);
            append_text(line, e.snp_allele2[s]);
            tab(line);
            append_value(line, v.beta[i]);
            tab(line);
            append_value(line, v.se[i]);
            tab(line);
            append_p(line, chi_square_1df_p_value(z * z));
            line.push_back('\n');
        }
        return static_cast<uint64_t>(v.size());
    };
    const uint64_t rows = write_value_table(e, prefix, out_name, "ProbeID\tSNP\tChr\tA1\tA2\tb\tSE\tp\n", emit);
    std::printf("Extracted results of %llu items have been saved in the plaint text file [%s].\n",
                static_cast<unsigned long long>(rows), out_name.c_str());
}
