// --make-besd / --make-besd-dense from an ESD file list: the .epi from the
// list, the .esi from a scan of the listed files, the .besd from one of the
// three text writers; the four outputs appear together or not at all.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "besd/make/make_besd.h"
#include "besd/make/scanned_pairs.h"
#include "besd/make/text_besd_writers.h"
#include "besd/text/text_input.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"

namespace {

// The one per-probe format of the run; more or fewer than one is an error.
TextFormat text_format_of(const Options& opt) {
    if (opt.merlin_fastassoc_format)
        std::printf("WARNING: THIS OPTION IS ONLY FOR PERSONAL USE. ONLY with --make-besd-dense.\n");
    const int count = int{opt.esd_mode} + int{opt.plink_qassoc_format} + int{opt.gemma_format} +
                      int{opt.bolt_assoc_format} + int{opt.merlin_fastassoc_format};
    if (count != 1) throw_message("ERROR: please verify the file format flags. Only one flag can be specified.");
    if (opt.merlin_fastassoc_format) {
        // Only the dense road has a MERLIN reader; the selecting one would store nothing.
        if (!opt.make_besd_dense)
            fail_stdout("ERROR: --merlin-fastassoc-format works only with --make-besd-dense; no file is written.\n");
        return TextFormat::MerlinFastassoc;
    }
    if (opt.bolt_assoc_format) return TextFormat::BoltLmm;
    if (opt.gemma_format) return TextFormat::Gemma;
    if (opt.plink_qassoc_format) return TextFormat::PlinkQassoc;
    return TextFormat::Esd;
}

// The files the list names: the text files and the reference files.
std::vector<std::string> listed_inputs(const std::vector<TextProbe>& rows, TextFormat format) {
    std::vector<std::string> inputs;
    inputs.reserve(2 * rows.size());
    for (const TextProbe& r : rows) {
        inputs.emplace_back(r.esd_path);
        if (r.extra_path && format == TextFormat::PlinkQassoc) inputs.push_back(std::string(r.extra_path) + ".bim");
        if (r.extra_path && format == TextFormat::MerlinFastassoc) inputs.emplace_back(r.extra_path);
    }
    return inputs;
}

// Writes the .epi line of each distinct probe (from its first row) and returns
// the first row of each probe, closed by the row count.
std::vector<int32_t> write_epi(FileWriter& epi, const std::vector<TextProbe>& rows) {
    std::vector<int32_t> start;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0 && std::string_view(rows[r].probe_id) == rows[r - 1].probe_id) continue;
        start.push_back(static_cast<int32_t>(r));
        const TextProbe& p = rows[r];
        const char orientation[2] = {p.orientation, '\0'};
        write_epi_line(epi, {p.chr, p.probe_id, 0, p.bp, p.gene, orientation});
    }
    start.push_back(static_cast<int32_t>(rows.size()));
    return start;
}

void write_esi(FileWriter& esi, const std::vector<TextEntry>& snps) {
    for (const TextEntry& s : snps) write_esi_line(esi, {s.chr, s.snp, s.genetic_distance, s.bp, s.a1, s.a2, s.freq});
}

}  // namespace

void make_besd_from_eqtl_flist(const Options& opt) {
    if (opt.geno_uni)
        std::printf(
            "WARNING: --geno-uni is enabled. Please ensure the SNPs and their alleles identical across all the "
            "text files.\n");
    if (opt.eqtl_flist.empty()) throw_message("Error: please input eQTL file list by the flag --eqtl-flist.");
    const TextFormat format = text_format_of(opt);
    DataSetOutput out(opt.out_prefix, DataSetTask::TextFiles);
    const std::vector<std::string> outputs = {out.name(DataSetFile::Epi), out.name(DataSetFile::Esi),
                                              out.name(DataSetFile::Besd), out.name(DataSetFile::Summary)};
    check_outputs_against_inputs(outputs, command_line_inputs(opt));

    std::vector<TextProbe> rows;
    TextArena row_texts;
    const bool needs_reference = format == TextFormat::PlinkQassoc || format == TextFormat::MerlinFastassoc;
    const int32_t row_count = read_esd_file_list(rows, row_texts, opt.eqtl_flist, needs_reference);
    check_outputs_against_inputs(outputs, listed_inputs(rows, format));
    sort_text_probes_by_position_and_id(rows);

    std::printf("Generating the .epi file...\n");
    const std::vector<int32_t> probe_start = write_epi(out.open(DataSetFile::Epi), rows);
    const uint64_t probes = probe_start.size() - 1;
    out.report_table_saved(DataSetFile::Epi, probes);

    std::printf("\nScaning %d ESD files to generate ESI file...\n", row_count);
    std::vector<TextEntry> snps;
    TextArena snp_texts;
    const int32_t scanned = opt.geno_uni ? 1 : row_count;
    // ESD files are read once: the scan keeps their values for the writer.
    const SelectionSettings selection = selection_settings_of_options(
        opt.cis_wind, opt.trans_wind, static_cast<float>(opt.peqtl_trans), static_cast<float>(opt.peqtl_other));
    std::unique_ptr<ScannedPairs> pairs;
    if (format == TextFormat::Esd && !opt.geno_uni)
        pairs = std::make_unique<ScannedPairs>(
            rows, probe_start, opt.make_besd_dense ? ScannedPairs::Storage::AllValues : ScannedPairs::Storage::Selected,
            selection);
    uint64_t values = collect_snps_from_text_files(snps, snp_texts, rows, scanned, format, pairs.get());
    // Files of headers only: a data set without SNPs, which no reader takes.
    if (snps.empty())
        fail_stdout("ERROR: no SNP was read from the files of the ESD file list " + opt.eqtl_flist + ".\n");
    if (opt.geno_uni) values *= static_cast<uint64_t>(row_count);  // the one file stands for every file
    if (pairs)
        pairs->set_esi_rows(sort_text_entries_by_position_tracked(snps));
    else
        sort_text_entries_by_position(snps);
    write_esi(out.open(DataSetFile::Esi), snps);
    out.report_table_saved(DataSetFile::Esi, snps.size());

    std::printf("\nScaning %d ESD files to generate BESD file...\n", row_count);
    TextBesdJob job;
    job.rows = &rows;
    job.probe_start = &probe_start;
    job.format = format;
    job.snps = &snps;
    job.sample_size = opt.add_n;
    job.cis_wind_kb = opt.cis_wind;
    job.trans_wind_kb = opt.trans_wind;
    job.trans_p = static_cast<float>(opt.peqtl_trans);
    job.other_p = static_cast<float>(opt.peqtl_other);
    job.scanned = pairs.get();
    FileWriter& besd = out.open(DataSetFile::Besd);
    uint64_t stored = 0;
    if (opt.make_besd_dense) {
        const uint64_t cells = probes * static_cast<uint64_t>(snps.size());
        const bool dense = cells > 0 && static_cast<double>(values) / static_cast<double>(cells) >= 0.4;
        stored = dense ? write_dense_besd_from_text_files(job, besd) : write_sparse_besd_from_text_files(job, besd);
    } else {
        stored = write_selected_sparse_besd_from_text_files(job, besd, out.open(DataSetFile::Summary));
    }
    // Without a value the readers refuse the data set: nothing is committed.
    if (stored == 0)
        fail_stdout("ERROR: no value was kept from the files of the ESD file list " + opt.eqtl_flist + ".\n");
    out.commit();
    out.report_values_saved(probes, snps.size());
    reset_text_probe_strings(rows);
    reset_text_entry_strings(snps);
}
