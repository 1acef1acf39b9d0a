// The dense merged writers: one block of S betas and S SEs per merged probe,
// built from the probe's data sets and written through the shared dense writer.
#include <cinttypes>
#include <cstdio>

#include "besd/merge/merge_writers.h"
#include "common/error.h"
#include "data/besd_write.h"

namespace {
// The input's own alleles are fetched only here, for the message; the normal path needs just their
// sign. row counts in data set f, while merged is the SNP in the union.
[[noreturn]] void fail_alleles(const MergeReads& reads, uint32_t f, uint32_t row, const TextEntry& merged) {
    std::string a1, a2;
    reads.input_alleles(f, row, a1, a2);
    fail_stdout(std::string("ERROR: inconsistent allele pairs of SNP ") + merged.snp +
                " found.\nDiscrepant Allele pairs: (" + merged.a1 + "," + merged.a2 + ") with (" + a1 + "," + a2 +
                ").\n");
}

// Places data set f's values of probe p into the block: the first present
// value of each SNP stays.
void place_values(const MergeJob& job, MergeReads& reads, const MergeProbe& p, size_t h, const StoredProbe& stored,
                  DenseBesdWriter& dense) {
    // h is the position in this probe's list of data sets, f the number of the data set among all
    // inputs.
    const uint32_t f = p.files[h];
    const std::string besd_path = (*job.inputs)[f].prefix + ".besd";
    for (const auto& v : stored.values()) {
        const uint32_t row = v.snp(), line = reads.line(f, row);
        const int sign = reads.allele_sign(f, row);
        const TextEntry& snp = job.snps->snps[line];
        // The sign is tested first, so discrepant alleles end the run even where the value is
        // missing.
        if (sign == 0) fail_alleles(reads, f, row, snp);
        if (besd_se_is_missing(v.se())) {
            std::printf("WARNING: SNP %s  with \"NA\" value found and skipped.\n", snp.snp);
            continue;
        }
        // An unstorable pair is counted and leaves the SNP empty, so a later data set of the probe
        // can still fill it.
        if (!besd_pair_storable(v.beta(), v.se())) {
            ++(*job.unstorable)[f];
            continue;
        }
        if (dense.has_value(line)) {
            std::printf(
                "WARNING: duplicated SNP %s for the probe %s found in current summary data file\"%s\" and the besd "
                "file(s) read before. This one would be skipped. Please make sure they are the same.\n",
                snp.snp, p.probe_id.c_str(), besd_path.c_str());
            continue;
        }
        // A sign of -1 marks swapped alleles: a beta of 0.3 is stored as -0.3, with its SE as it
        // was.
        dense.set(line, static_cast<float>(sign) * v.beta(), v.se());
    }
}
}  // namespace

void write_dense_merged_besd(const MergeJob& job, FileWriter& besd) {
    const std::vector<MergeProbe>& probes = job.probes->probes;
    const uint64_t P = probes.size();
    DenseBesdWriter dense(besd, job.snps->snps.size(), P, merge_write::header_sample_size(job, besd));
    MergeReads reads(*job.inputs, *job.snps, *job.probes, false);
    double threshold = 0;
    for (uint64_t i = 0; i < P; ++i) {
        merge_write::show_progress(i, threshold, P);
        const MergeProbe& p = probes[i];
        dense.clear_probe();
        // The order of p.files decides which value wins: when two data sets give the same SNP, the
        // earlier one's stays.
        for (size_t h = 0; h < p.files.size(); ++h) place_values(job, reads, p, h, reads.read(i, h), dense);
        dense.write_probe();
        // Releases come last, once the values read for the probe have been placed and the block
        // written.
        reads.end_probe(i);
    }
    dense.finish();
    merge_write::report_saved_sample_size(job, besd);
}

// Copies values without comparing alleles or looking for repeats, relying on --geno-uni for
// identical alleles and on one data set per probe.
void write_dense_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd) {
    // Must pass before anything is written, since the loop below reads only files[0].
    merge_write::require_one_file_per_probe(*job.probes, merge_write::GenoUniWriter::Dense);
    const std::vector<MergeProbe>& probes = job.probes->probes;
    const uint64_t P = probes.size(), S = job.snps->snps.size();
    DenseBesdWriter dense(besd, S, P, merge_write::header_sample_size(job, besd));
    MergeReads reads(*job.inputs, *job.snps, *job.probes, true);
    // Fetched once for all probes: S betas followed by S SEs.
    float* block = dense.block();
    double threshold = 0;
    for (uint64_t i = 0; i < P; ++i) {
        merge_write::show_progress(i, threshold, P);
        // Only stored values are copied below, so the rest of the block must already be missing; a
        // probe without files is written just so.
        dense.clear_probe();
        if (!probes[i].files.empty()) {
            // Each stored value as it is, at the merged line of its row.
            const StoredProbe& stored = reads.read(i, 0);
            const uint32_t f = probes[i].files[0];
            for (uint64_t k = 0; k < stored.n; ++k) {
                const uint32_t line = reads.line(f, stored.row(k));
                block[line] = stored.beta[k];
                block[S + line] = stored.se[k];
            }
            // A pair a .besd may not hold is left missing.
            if (!besd_pairs_writable(block, block + S, S))
                (*job.unstorable)[f] += clear_unstorable_pairs(block, block + S, S);
        }
        dense.write_probe();
        reads.end_probe(i);
    }
    dense.finish();
    merge_write::report_saved_sample_size(job, besd);
}
