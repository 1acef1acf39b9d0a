// --make-besd on a BESD data set: the data set re-made as sparse BESD with the
// SNP and probe selections, the p-value filters, the removal of the cis region
// of probes with technical eQTL, the quality control of the estimated sample
// sizes and the cis/trans/other selection. The input is read one probe at a
// time; the kept pairs go probe by probe through the streamed sparse writer.
// A read pair that a .besd may not hold takes no part, counted in a warning.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "besd/qc/est_n_qc.h"
#include "besd/qc/probe_entries.h"
#include "besd/qc/remake_besd.h"
#include "besd/qc/remake_io.h"
#include "besd/text/cis_trans_selection.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/value_text.h"
#include "data/besd_format.h"
#include "data/besd_stream.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/summary_io.h"
#include "engine/workspace.h"
#include "harmonise/selection.h"

namespace {

const char* const kTechnicalHeader =
    "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

void check_p_filters(const Options& opt) {
    const double in = opt.extract_snp_p, ex = opt.exclude_snp_p;
    if (in >= 0) std::printf("Only the significant eQTL that passes a p-value threshold %e would be included.\n", in);
    if (ex < 0) return;
    std::printf("The significant eQTL that passes a p-value threshold %e would be excluded.\n", ex);
    if (in >= 0 && ex > in)
        fail_stdout(
            format_text("The p-value threshold to include eQTL %e should be larger than the p-value threshold "
                        "to excluded %e.\n",
                        in, ex));
}

std::vector<std::string> output_names(const Options& opt) {
    const std::string& out = opt.out_prefix;
    std::vector<std::string> names = {out + ".epi", out + ".esi", out + ".besd", out + ".summary"};
    if (!opt.rm_technical.empty()) names.push_back(out + ".technical_eQTL.txt");
    if (opt.qc) {
        names.push_back(out + ".outlier");
        names.push_back(out + ".qc.summary");
    }
    return names;
}

// Reads the .esi and .epi and narrows them. The .epi is read before the SNP
// selection, whose window around --probe (with --cis-wind) needs the probes;
// the regions are read before the probe selection, so they follow the table
// rows, which the selections never move.
void read_tables(EqtlData& e, const Options& opt, FileWriter& technical) {
    const std::string& prefix = opt.eqtl_first;
    read_esi_file(e, prefix + ".esi", true);
    read_epi_file(e, prefix + ".epi", true);
    apply_snp_selection_flags(e, opt, opt.cis_wind_given);
    if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
    if (!opt.rm_technical.empty()) {
        read_probe_hybridization_regions(e, opt.rm_technical);
        if (!technical.open(opt.out_prefix + ".technical_eQTL.txt"))
            fail_stdout("Error: Failed to open techeQTL file.\n");
        technical.write(kTechnicalHeader);
    }
    apply_probe_selection_flags(e, opt);
    if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);
}

void write_tables(const EqtlData& e, DataSetOutput& out) {
    std::printf("\nGenerating the .epi file...\n");
    out.report_table_saved(DataSetFile::Epi, write_remake_epi(out.open(DataSetFile::Epi), e));
    std::printf("\nGenerating the .esi file...\n");
    out.report_table_saved(DataSetFile::Esi, write_remake_esi(out.open(DataSetFile::Esi), e));
}

// Dense words and the two sparse words with 64-bit offsets are read; the old
// sparse words are refused.
void check_input_word(int32_t word) {
    const BesdFormat f = besd_format_of_word(word);
    if (f != BesdFormat::Dense && f != BesdFormat::LegacyDense && f != BesdFormat::Sparse &&
        f != BesdFormat::LegacySparse)
        fail_stdout(
            "Your file is in the old sparse format. please first re-make it by --beqtl-summary and --make-besd.\n");
}

int progress_count(size_t n) { return static_cast<int>(std::min<size_t>(n, std::numeric_limits<int>::max())); }

// The probe loop: per included probe its entries through the filter chain and
// the quality control, sorted by position, selected, and the kept pairs stored.
class FilterLoop {
  public:
    FilterLoop(const EqtlData& e, const Options& opt, FileWriter& summary, FileWriter* technical, EstNQcFiles* qc)
        : e_(e),
          opt_(opt),
          summary_(summary),
          qc_(qc),
          filter_(e, filter_settings(opt, technical != nullptr)),
          output_of_row_(besd_snp_positions(e)) {
        // The thresholds act as the 32-bit floats the options are narrowed to.
        settings_ = selection_settings_of_options(opt.cis_wind, opt.trans_wind, static_cast<float>(opt.peqtl_trans),
                                                  static_cast<float>(opt.peqtl_other));
        settings_.cis_only = opt.extract_cis;
        settings_.technical_log = technical;
    }
    void run(BesdProbeReader& reader, StreamedSparseBesdWriter& body);
    // Pairs of the input dropped because a .besd may not hold them.
    uint64_t unstorable() const { return unstorable_; }

  private:
    static EntryFilterSettings filter_settings(const Options& opt, bool technical) {
        EntryFilterSettings s;
        s.extract_p = opt.extract_snp_p;
        s.exclude_p = opt.exclude_snp_p;
        s.technical = technical;
        s.p_technical = opt.p_technical;
        s.qc = opt.qc;
        return s;
    }
    void probe(size_t k, BesdProbeReader& reader, StreamedSparseBesdWriter& body);

    const EqtlData& e_;
    const Options& opt_;
    FileWriter& summary_;
    EstNQcFiles* qc_;
    ProbeEntryFilter filter_;
    SelectionSettings settings_;
    std::vector<int32_t> output_of_row_;  // SNP table row -> .esi line
    ProbeEntries entries_;
    std::vector<float> stats_;
    std::vector<int32_t> kept_;
    uint64_t unstorable_ = 0;
};

void FilterLoop::probe(size_t k, BesdProbeReader& reader, StreamedSparseBesdWriter& body) {
    const size_t p = static_cast<size_t>(e_.probe_include[k]);
    read_sparse_besd_probe_entries(entries_, reader, k, e_, filter_);
    unstorable_ += entries_.unstorable;
    if (entries_.technical)
        std::printf("Probe %s contains technical SNPs. The cis-region of this probe would be removed.\n",
                    e_.probe_name[p].c_str());
    const TextProbe probe = text_probe_of(e_, p);
    if (qc_ && !entries_.entries.empty()) {
        stats_.clear();
        // The kept entries stay in the reader's order, mostly sorted by position already.
        remove_est_n_outliers(entries_.entries, probe, opt_.beqtl_qc, opt_.z_thresh, stats_, qc_->outlier,
                              &entries_.rows, KeptOrder::AsGiven);
        write_qc_summary_row(qc_->summary, probe.probe_id, stats_);
    }
    entries_.sort_by_position();
    settings_.drop_and_report_cis = entries_.technical;
    select_entries_in_stored_order(kept_, probe, entries_.entries, settings_, summary_);
    for (int32_t j : kept_) {
        const TextEntry& t = entries_.entries[static_cast<size_t>(j)];
        body.add(static_cast<uint32_t>(output_of_row_[entries_.rows[static_cast<size_t>(j)]]), t.beta, t.se);
    }
    body.end_probe();
}

void FilterLoop::run(BesdProbeReader& reader, StreamedSparseBesdWriter& body) {
    const size_t probes = e_.probe_include.size();
    double threshold = 0;
    for (size_t k = 0; k < probes; ++k) {
        int at = progress_count(k);
        show_progress_percent(at, threshold, progress_count(probes));
        probe(k, reader, body);
    }
}

}  // namespace

void make_sparse_besd_from_besd(const Options& opt) {
    check_p_filters(opt);
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input the eQTL summary information for the eQTL data files by the option --beqtl-summary.");
    // An output over an input (the prefix of the data set itself) is refused
    // before anything is read or written.
    DataSetOutput out(opt.out_prefix, DataSetTask::SparseRemake);
    check_outputs_against_inputs(output_names(opt), command_line_inputs(opt));
    EqtlData e;
    if (opt.extract_cis) std::printf("Only cis information would be extracted.\n");
    FileWriter technical;
    read_tables(e, opt, technical);
    write_tables(e, out);

    std::printf("\nGenerating the .besd file...\n");
    const std::string input_name = prefix + ".besd";
    FileWriter& besd = out.open(DataSetFile::Besd);
    const BesdHead head = read_besd_head(input_name);
    check_input_word(head.word);
    BesdProbeReader reader;
    reader.open(e, input_name, false);
    FileWriter& summary = out.open(DataSetFile::Summary);
    write_selection_summary_header(summary, opt.cis_wind, opt.trans_wind,
                                   static_cast<double>(static_cast<float>(opt.peqtl_trans)),
                                   static_cast<double>(static_cast<float>(opt.peqtl_other)));
    EstNQcFiles qc;
    if (opt.qc) qc.open(opt.out_prefix);

    StreamedSparseBesdWriter body(besd, e.snp_include.size(), e.probe_include.size());
    FilterLoop loop(e, opt, summary, technical.is_open() ? &technical : nullptr, opt.qc ? &qc : nullptr);
    loop.run(reader, body);
    reader.close();
    report_unstorable_pairs(loop.unstorable(), "of the data set " + prefix);
    body.write(remake_sample_size(opt.add_n, head.sample_size, besd.path()));
    out.commit({&technical, &qc.outlier, &qc.summary});
    out.report_values_saved(e.probe_include.size(), e.snp_include.size());
}
