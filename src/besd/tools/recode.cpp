// --recode: every stored value of a BESD data set as a line of text.
#include <cstdio>
#include <string>

#include "besd/tools/besd_tools.h"
#include "besd/tools/table_text.h"
#include "besd/tools/value_table.h"
#include "common/error.h"
#include "common/file_checks.h"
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
    // Done before the tables are read, so a .raw name that clashes with an input is found early.
    check_outputs_against_inputs({out_name}, command_line_inputs(opt));
    EqtlData e;
    read_esi_file(e, prefix + ".esi", true);
    if (!opt.extract_snp.empty()) extract_snps_by_list(e, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
    read_epi_file(e, prefix + ".epi", true);
    if (!opt.extract_probe.empty()) extract_probes_by_list(e, opt.extract_probe);
    if (!opt.genes.empty()) extract_probes_by_gene_list(e, opt.genes);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);

    // Turns the values of probe row p into lines and returns how many it added. There is no
    // p-value threshold here, so a value that is far from significant gets its line too.
    auto emit = [&](std::string& line, size_t p, const ProbeValueRange<const float>& values) {
        using namespace table_text;
        uint64_t rows = 0;
        for (const auto& v : values) {
            const size_t s = v.snp();
            const double z = static_cast<double>(v.beta()) / static_cast<double>(v.se());
            // The cells are written one by one because this layout puts the probe first and has no
            // position or frequency, both of which append_snp_cells would add. Their order must
            // match the header passed to write_value_table.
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
            // A b or SE that is not finite becomes NA, and the line is still written and counted.
            append_value(line, v.beta());
            tab(line);
            append_value(line, v.se());
            tab(line);
            // The p-value is computed from the stored pair, not read: b 0.2 and SE 0.1 give z 2, z
            // * z 4 and p about 0.0455. A result that is no p-value is written as NA.
            append_p(line, chi_square_1df_p_value(z * z));
            line.push_back('\n');
            ++rows;
        }
        return rows;
    };
    const uint64_t rows = write_value_table(e, prefix, out_name, "ProbeID\tSNP\tChr\tA1\tA2\tb\tSE\tp\n", emit);
    std::printf("Extracted results of %llu items have been saved in the plaint text file [%s].\n",
                static_cast<unsigned long long>(rows), out_name.c_str());
}
