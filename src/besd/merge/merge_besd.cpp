// --besd-flist: the union of the listed BESD data sets written as one. The
// .epi and .esi come from the sorted unions; every input .besd is checked
// whole before the values are read; the .besd is written by the writer the
// storage asks for; all outputs are committed together once complete.
#include "besd/merge/merge_besd.h"

#include <cstdio>
#include <string>
#include <vector>

#include "besd/merge/merge_inputs.h"
#include "besd/merge/merge_union.h"
#include "besd/merge/merge_writers.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/scratch_file.h"
#include "data/besd_write.h"
#include "data/summary_io.h"

namespace {
long as_long(size_t v) { return static_cast<long>(v); }

std::vector<std::string> listed_files(const std::vector<std::string>& prefixes) {
    std::vector<std::string> files;
    for (const std::string& p : prefixes)
        for (const char* suffix : {".esi", ".epi", ".besd"}) files.push_back(p + suffix);
    return files;
}

void write_merged_epi(FileWriter& epi, const std::string& path, const MergeProbeUnion& probes) {
    std::printf("\nGenerating the .epi file...\n");
    if (!epi.open(path)) throw_message("Error: can not open the EPI file " + path + " to save!");
    for (const MergeProbe& p : probes.probes)
        write_epi_line(epi, {p.chr, p.probe_id, 0, p.bp, p.gene, std::string_view(&p.orientation, 1)});
    std::printf("%ld probes have been saved in the file %s.\n", as_long(probes.probes.size()), path.c_str());
}

void write_merged_esi(FileWriter& esi, const std::string& path, const MergeSnpUnion& snps) {
    std::printf("\nGenerating the .esi file...\n");
    if (!esi.open(path)) throw_message("Error: can not open the ESI file to save!");
    for (const TextEntry& s : snps.snps)
        write_esi_line(esi, {s.chr, s.snp, s.genetic_distance, s.bp, s.a1, s.a2, s.freq});
    std::printf("%ld SNPs have been saved in the file %s.\n", as_long(snps.snps.size()), path.c_str());
}

enum class Writer { Dense, DenseGenoUni, Sparse, SparseGenoUni, Selected, SelectedGenoUni };

Writer choose_writer(const Options& opt, const MergeJob& job, uint64_t entries, int32_t sparse_inputs) {
    if (opt.make_besd_dense) {
        const uint64_t cells = job.probes->probes.size() * static_cast<uint64_t>(job.snps->snps.size());
        const bool dense = static_cast<double>(entries) / static_cast<double>(cells) >= 0.4;
        if (dense) return opt.geno_uni ? Writer::DenseGenoUni : Writer::Dense;
        return opt.geno_uni ? Writer::SparseGenoUni : Writer::Sparse;
    }
    if (opt.geno_uni) return Writer::SelectedGenoUni;
    return static_cast<size_t>(sparse_inputs) == job.inputs->size() ? Writer::Sparse : Writer::Selected;
}

// The words each writer reads, as its reads of the inputs allow.
MergeFormats formats_of(Writer w) {
    return w == Writer::Dense || w == Writer::Selected ? MergeFormats::Any : MergeFormats::Current;
}

void write_values(Writer w, const MergeJob& job, FileWriter& besd, FileWriter& summary, const std::string& out) {
    if (!besd.open(out + ".besd", true)) fail_stdout("ERROR: failed to open file " + out + ".besd.\n");
    const bool selected = w == Writer::Selected || w == Writer::SelectedGenoUni;
    if (selected && !summary.open(out + ".summary")) fail_stdout("Error: Failed to open log file.\n");
    switch (w) {
        case Writer::Dense:
            return write_dense_merged_besd(job, besd);
        case Writer::DenseGenoUni:
            return write_dense_merged_besd_geno_uni(job, besd);
        case Writer::Sparse:
            return write_sparse_merged_besd(job, besd);
        case Writer::SparseGenoUni:
            return write_sparse_merged_besd_geno_uni(job, besd);
        case Writer::Selected:
            return write_selected_sparse_merged_besd(job, besd, summary);
        case Writer::SelectedGenoUni:
            return write_selected_sparse_merged_besd_geno_uni(job, besd, summary);
    }
}
}  // namespace

void merge_besd_files(const Options& opt) {
    if (opt.geno_uni)
        std::printf(
            "WARNING: --geno-uni is enable. Please ensure the SNPs and their alleles identical across all the text "
            "files.\n");
    const std::string& out = opt.out_prefix;
    const std::vector<std::string> outputs = {out + ".epi", out + ".esi", out + ".besd", out + ".summary"};
    check_outputs_against_inputs(outputs, command_line_inputs(opt));
    std::vector<std::string> prefixes;
    read_eqtl_file_list(prefixes, opt.besd_flist);
    if (prefixes.empty()) throw_message("No eqtl summary file list in [ " + opt.besd_flist + " ]");
    // An output that is one of the listed files is refused before anything is read or written.
    check_outputs_against_inputs(outputs, listed_files(prefixes));

    MergeSnpUnion snps;
    collect_snps_from_esi_files(snps, prefixes, opt.geno_uni, folder_of_path(out));
    if (snps.snps.empty()) fail_stdout("ERROR: No SNP to be included!\n");
    sort_merge_snp_union(snps);
    MergeProbeUnion probes;
    collect_probes_from_epi_files(probes, prefixes);
    if (probes.probes.empty()) fail_stdout("ERROR: No probe to be included!\n");
    sort_merge_probe_union(probes);

    FileWriter epi, esi, besd, summary;
    write_merged_epi(epi, outputs[0], probes);
    write_merged_esi(esi, outputs[1], snps);

    std::printf("\nGenerating the .besd file...\n");
    MergeJob job;
    job.snps = &snps;
    job.probes = &probes;
    job.geno_uni = opt.geno_uni;
    job.add_n = opt.add_n;
    job.threads = opt.thread_num;
    job.cis_wind_kb = opt.cis_wind;
    job.trans_wind_kb = opt.trans_wind;
    job.trans_p = static_cast<float>(opt.peqtl_trans);
    job.other_p = static_cast<float>(opt.peqtl_other);
    const std::vector<MergeInput> inputs = check_merge_inputs(prefixes, snps, probes, opt.geno_uni, job.sample_size);
    job.inputs = &inputs;
    int32_t sparse_inputs = 0;
    const uint64_t entries = tally_besd_inputs(inputs, sparse_inputs);
    const Writer w = choose_writer(opt, job, entries, sparse_inputs);
    check_merge_formats(inputs, formats_of(w));
    write_values(w, job, besd, summary, out);
    commit_besd_outputs({&epi, &esi, &besd, &summary});  // a summary never opened is skipped
    reset_text_entry_strings(snps.snps);
}
