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
#include "data/data_set_output.h"
#include "data/summary_io.h"

namespace {
// Gives three paths per data set: the prefix "a" yields a.esi, a.epi and a.besd.
std::vector<std::string> listed_files(const std::vector<std::string>& prefixes) {
    std::vector<std::string> files;
    for (const std::string& p : prefixes)
        for (const char* suffix : {".esi", ".epi", ".besd"}) files.push_back(p + suffix);
    return files;
}

// The genetic distance is written as 0 for each probe. The orientation is a single char, passed as
// a view of length 1 into the probe itself.
void write_merged_epi(DataSetOutput& out, const MergeProbeUnion& probes) {
    std::printf("\nGenerating the .epi file...\n");
    FileWriter& epi = out.open(DataSetFile::Epi);
    for (const MergeProbe& p : probes.probes)
        write_epi_line(epi, {p.chr, p.probe_id, 0, p.bp, p.gene, std::string_view(&p.orientation, 1)});
    out.report_table_saved(DataSetFile::Epi, probes.probes.size());
}

// The line order written here is the numbering the .besd values refer to, so the union must
// already be sorted and must not be reordered afterwards.
void write_merged_esi(DataSetOutput& out, const MergeSnpUnion& snps) {
    std::printf("\nGenerating the .esi file...\n");
    FileWriter& esi = out.open(DataSetFile::Esi);
    for (const TextEntry& s : snps.snps)
        write_esi_line(esi, {s.chr, s.snp, s.genetic_distance, s.bp, s.a1, s.a2, s.freq});
    out.report_table_saved(DataSetFile::Esi, snps.snps.size());
}

// Each storage has a plain and a --geno-uni writer; the choice also fixes which input formats are
// accepted and whether a summary is written.
enum class Writer { Dense, DenseGenoUni, Sparse, SparseGenoUni, Selected, SelectedGenoUni };

// Needs non-empty unions, since the fill is a division by probes times SNPs; the caller ends the
// run earlier when either is empty.
Writer choose_writer(const Options& opt, const MergeJob& job, uint64_t entries, int32_t sparse_inputs) {
    if (opt.make_besd_dense) {
        const uint64_t cells = job.probes->probes.size() * static_cast<uint64_t>(job.snps->snps.size());
        // The fill is the inputs' stored entries over the merged table's cells. For 1,000 probes
        // and 50,000 SNPs there are 50,000,000 cells, so 20,000,000 entries give exactly 0.4 and
        // still choose dense; one fewer chooses sparse.
        const bool dense = static_cast<double>(entries) / static_cast<double>(cells) >= 0.4;
        if (dense) return opt.geno_uni ? Writer::DenseGenoUni : Writer::Dense;
        return opt.geno_uni ? Writer::SparseGenoUni : Writer::Sparse;
    }
    if (opt.geno_uni) return Writer::SelectedGenoUni;
    // One input that is not sparse is enough to bring in the selection; only when all are sparse
    // is every value kept.
    return static_cast<size_t>(sparse_inputs) == job.inputs->size() ? Writer::Sparse : Writer::Selected;
}

// The words each writer reads, as its reads of the inputs allow.
MergeFormats formats_of(Writer w) {
    // The two writers named here accept any format; the other four are limited to the current
    // ones, which check_merge_formats enforces before the .besd is opened.
    return w == Writer::Dense || w == Writer::Selected ? MergeFormats::Any : MergeFormats::Current;
}

void write_values(Writer w, const MergeJob& job, DataSetOutput& out) {
    FileWriter& besd = out.open(DataSetFile::Besd);
    const bool selected = w == Writer::Selected || w == Writer::SelectedGenoUni;
    // The summary is opened only for the selecting writers, and their two cases below dereference
    // the pointer. A further selecting writer must therefore be added to the test above as well as
    // to the switch.
    FileWriter* summary = selected ? &out.open(DataSetFile::Summary) : nullptr;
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
            return write_selected_sparse_merged_besd(job, besd, *summary);
        case Writer::SelectedGenoUni:
            return write_selected_sparse_merged_besd_geno_uni(job, besd, *summary);
    }
}
}  // namespace

void merge_besd_files(const Options& opt) {
    if (opt.geno_uni)
        std::printf(
            "WARNING: --geno-uni is enable. Please ensure the SNPs and their alleles identical across all the text "
            "files.\n");
    DataSetOutput out(opt.out_prefix, DataSetTask::Merge);
    // The summary is checked too although it may not be written, because the writer is chosen only
    // after the inputs have been read.
    const std::vector<std::string> outputs = {out.name(DataSetFile::Epi), out.name(DataSetFile::Esi),
                                              out.name(DataSetFile::Besd), out.name(DataSetFile::Summary)};
    // This first check covers the files named on the command line, the list among them, and must
    // precede reading it; the data sets in the list can be checked only afterwards.
    check_outputs_against_inputs(outputs, command_line_inputs(opt));
    std::vector<std::string> prefixes;
    read_eqtl_file_list(prefixes, opt.besd_flist);
    if (prefixes.empty()) throw_message("No eqtl summary file list in [ " + opt.besd_flist + " ]");
    // An output that is one of the listed files is refused before anything is read or written.
    check_outputs_against_inputs(outputs, listed_files(prefixes));

    MergeSnpUnion snps;
    collect_snps_from_esi_files(snps, prefixes, opt.geno_uni, folder_of_path(opt.out_prefix));
    if (snps.snps.empty()) fail_stdout("ERROR: No SNP to be included!\n");
    // Sorting comes before the tables are written and the inputs are matched, as both use
    // positions in the sorted union.
    sort_merge_snp_union(snps);
    MergeProbeUnion probes;
    collect_probes_from_epi_files(probes, prefixes);
    if (probes.probes.empty()) fail_stdout("ERROR: No probe to be included!\n");
    sort_merge_probe_union(probes);

    write_merged_epi(out, probes);
    write_merged_esi(out, snps);

    std::printf("\nGenerating the .besd file...\n");
    // The job only points to snps, probes, inputs and unstorable, all locals of this function, so
    // they must stay alive and in place until write_values returns.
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
    // sparse_inputs is filled by this call and has to be known before the writer is chosen.
    const uint64_t entries = tally_besd_inputs(inputs, sparse_inputs);
    const Writer w = choose_writer(opt, job, entries, sparse_inputs);
    check_merge_formats(inputs, formats_of(w));
    // One counter per data set, in the order of inputs; the writers add to it through the job, and
    // the loop below reports each under its prefix.
    std::vector<uint64_t> unstorable(inputs.size(), 0);
    job.unstorable = &unstorable;
    write_values(w, job, out);
    for (size_t f = 0; f < inputs.size(); ++f)
        report_unstorable_pairs(unstorable[f], "of the data set " + inputs[f].prefix);
    // Comes after all values are written, so a run that ends in a writer never reaches it.
    out.commit();
    // The sparse merge of --geno-uni data sets calls its .besd "a file".
    out.report_values_saved(probes.probes.size(), snps.snps.size(),
                            w == Writer::SparseGenoUni ? BesdCalled::File : BesdCalled::BinaryFile);
    // Left to the end because the .esi lines and the writers' messages use the entries' strings.
    reset_text_entry_strings(snps.snps);
}
