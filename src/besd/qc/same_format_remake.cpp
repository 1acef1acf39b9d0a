// --make-besd-dense on a BESD data set: the selected probes and SNPs written
// again in the storage they were read in (dense as word 5, sparse as word 3,
// whatever older word the input has), without the probes left with no value.
// A read pair that a .besd may not hold is dropped first, counted in a warning.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "besd/qc/remake_besd.h"
#include "besd/qc/remake_io.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "data/besd_format.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/probe_values.h"
#include "data/summary_io.h"
#include "harmonise/selection.h"

namespace {

void read_selected_data(EqtlData& e, const Options& opt) {
    const std::string& prefix = opt.eqtl_first;
    read_epi_file(e, prefix + ".epi", true);
    apply_probe_selection_flags(e, opt);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);
    read_esi_file(e, prefix + ".esi", true);
    apply_snp_selection_flags(e, opt, opt.cis_wind_given);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
    read_besd_file(e, prefix + ".besd", true);
    report_unstorable_pairs(drop_unstorable_pairs(e), "of the data set " + prefix);
}

// The values as held: every row of a compacted record's included probes, in
// order; the probes left out hold no value, so the stored arrays are the body.
void write_sparse_values(FileWriter& besd, const EqtlData& e, int32_t sample_size) {
    std::vector<uint64_t> pair_end(1, 0);
    pair_end.reserve(e.probe_include.size() + 1);
    const std::vector<uint64_t>& o = e.sparse_offsets;
    for (int p : e.probe_include) {
        const size_t k = static_cast<size_t>(p);
        if (o[2 * k] != 2 * pair_end.back())
            fail_stdout("ERROR: the values of " + e.probe_name[k] + " are out of place. Please report this bug.\n");
        pair_end.push_back(pair_end.back() + (o[2 * k + 1] - o[2 * k]));
    }
    write_stored_sparse_besd(besd, sample_size, e.snp_include.size(), pair_end, e.sparse_snp_index, e.sparse_values);
}

void write_dense_values(FileWriter& besd, const EqtlData& e, int32_t sample_size) {
    const uint64_t snps = e.snp_include.size();
    DenseBesdWriter dense(besd, snps, e.probe_include.size(), sample_size);
    for (int p : e.probe_include) {
        const size_t k = static_cast<size_t>(p);
        std::memcpy(dense.block(), e.dense_beta[k].data(), snps * sizeof(float));
        std::memcpy(dense.block() + snps, e.dense_se[k].data(), snps * sizeof(float));
        dense.write_probe();
    }
    dense.finish();
}

}  // namespace

void remake_besd_in_same_format(const Options& opt) {
    std::printf("\nReading eQTL summary data...\n");
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input the eQTL summary information for the eQTL data files by the option --beqtl-summary.");
    DataSetOutput out(opt.out_prefix, DataSetTask::SameFormatRemake);
    check_outputs_against_inputs({out.name(DataSetFile::Esi), out.name(DataSetFile::Epi), out.name(DataSetFile::Besd)},
                                 command_line_inputs(opt));
    EqtlData e;
    read_selected_data(e, opt);
    if (holds_no_values(e)) fail_stdout("No data included in the analysis.\n");
    filter_null_probes(e);

    std::printf("\nsaving eQTL data...\n");
    const uint64_t snps = write_remake_esi(out.open(DataSetFile::Esi), e);
    out.report_table_saved(DataSetFile::Esi, snps);
    const uint64_t probes = write_remake_epi(out.open(DataSetFile::Epi), e);
    out.report_table_saved(DataSetFile::Epi, probes);

    FileWriter& besd = out.open(DataSetFile::Besd);
    const int32_t n = remake_sample_size(opt.add_n, read_besd_head(prefix + ".besd").sample_size, besd.path());
    if (e.is_sparse())
        write_sparse_values(besd, e, n);
    else
        write_dense_values(besd, e, n);
    out.commit();
    out.report_values_saved(probes, snps);
}
