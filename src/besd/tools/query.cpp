// --query: the stored values of a BESD data set at or below a p-value
// threshold, one SNP-probe pair a line, in the query layout.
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

namespace {
// The fourteen names stand in the order in which append_query_row writes the cells: six for the
// SNP, five for the probe, then b, SE and p. A column added here needs its cell at the same place
// there.
const char* const kQueryHeader =
    "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

// One line of the query file: SNP row s, probe row p of the uncompacted tables.
void append_query_row(std::string& line, const EqtlData& e, size_t s, size_t p, float b, float se, double pv) {
    // The SNP and probe cells each end in a tab and the pair cells end the line, so the three
    // calls join with nothing between them.
    table_text::append_snp_cells(line, e, s);
    table_text::append_probe_cells(line, e, p);
    table_text::append_pair_cells(line, b, se, pv);
}

// Reads the tables and applies the selections in the query's order.
void read_query_tables(EqtlData& e, const Options& opt, SnpProbePairMap& pairs) {
    const std::string& prefix = opt.eqtl_first;
    read_epi_file(e, prefix + ".epi", true);
    apply_probe_selection_flags(e, opt);
    read_esi_file(e, prefix + ".esi", true);
    apply_snp_selection_flags(e, opt, opt.cis_wind_given);
    // Runs last because a pair names both a SNP and a probe, so both tables must be in e. Without
    // the option, pairs stays empty.
    if (!opt.extract_snp_probe.empty()) extract_probes_by_snp_probe_pairs(e, opt.extract_snp_probe, pairs);
}
}  // namespace

void query_besd(const Options& options) {
    // Works on a copy because --chr may be cleared below, and the later steps have to see it
    // cleared.
    Options opt = options;
    ProbeSelection& ps = opt.probe_sel;
    if (ps.chr != 0 && (ps.probe_chr != 0 || opt.snp_sel.snp_chr != 0)) {
        std::printf(
            "WARNING: --chr is not surpposed to use together with --probe-chr or --snp-chr. --chr will be "
            "disabled.\n");
        ps.chr = 0;
    }
    std::printf("\nReading eQTL summary data...\n");
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input the eQTL summary information for the eQTL data files by the option "
            "--beqtl-summary.\n");
    const std::string out_name = opt.out_prefix + ".txt";
    // Comes before the tables are read and the output is written, so a clash of names is found
    // while the input is still intact.
    check_outputs_against_inputs({out_name}, command_line_inputs(opt));

    EqtlData e;
    SnpProbePairMap pairs;
    read_query_tables(e, opt, pairs);
    const ChiSquareThreshold threshold(opt.query_p);
    const bool paired = !opt.extract_snp_probe.empty();
    auto emit = [&](std::string& line, size_t p, const ProbeValueRange<const float>& values) {
        const std::string* pair_snp = nullptr;
        if (paired) {
            // The map is keyed by probe name and gives the one SNP wanted for that probe. A
            // selected probe without an entry ends the run.
            auto it = pairs.find(e.probe_name[p]);
            if (it == pairs.end()) fail_stdout("ERROR: Bugs found.\n ");
            pair_snp = &it->second;
        }
        uint64_t rows = 0;
        for (const auto& v : values) {
            const size_t s = v.snp();
            if (pair_snp && e.snp_name[s] != *pair_snp) continue;
            // The square of z is a chi-square value with one degree of freedom: b 0.3 and SE 0.1
            // give z 3, z * z 9 and p about 0.0027, which a threshold of 0.01 lets through.
            const double z = static_cast<double>(v.beta()) / static_cast<double>(v.se());
            double pv = -9;
            if (!threshold.passes(z * z, pv)) continue;
            append_query_row(line, e, s, p, v.beta(), v.se(), pv);
            ++rows;
        }
        return rows;
    };
    const uint64_t written = write_value_table(e, prefix, out_name, kQueryHeader, emit);
    std::printf("Extracted results of %llu SNPs have been saved in the file [%s].\n",
                static_cast<unsigned long long>(written), out_name.c_str());
}
