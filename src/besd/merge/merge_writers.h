// The merged .besd writers. Each reads the listed data sets one merged probe at
// a time, in the order of the sorted probe union, and writes the merged values
// through the shared BESD writers: dense blocks streamed probe by probe, or a
// sparse body streamed through scratch files, so memory holds one probe's
// values and the unions whatever the number of inputs.
//
// Without --geno-uni a data set's SNPs are mapped to the merged .esi by name
// and their alleles aligned to it (a swapped pair negates the effect; any other
// pair ends the run). With --geno-uni the data sets share one .esi: a stored
// row r is the merged line of row r of that .esi, every probe comes from one
// data set, and no allele is compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/merge/merge_inputs.h"
#include "besd/merge/merge_union.h"
#include "common/text_io.h"

struct MergeJob {
    const std::vector<MergeInput>* inputs = nullptr;
    const MergeSnpUnion* snps = nullptr;      // sorted
    const MergeProbeUnion* probes = nullptr;  // sorted
    bool geno_uni = false;
    int32_t add_n = -9;        // --add-n (-9 not given)
    int32_t sample_size = -9;  // the inputs' common sample size (-9 none known)
    int threads = 1;           // --thread-num: above 1 the body is written by a thread of its own
    // Per data set, the pairs dropped because a .besd may not hold them
    // (besd_pair_storable; dense: left missing), counted by the writers.
    std::vector<uint64_t>* unstorable = nullptr;
    // The selected writers.
    int cis_wind_kb = 2000;
    int trans_wind_kb = 1000;
    float trans_p = 5e-8f;
    float other_p = 1e-5f;
};

// Dense body (word 5). Per probe and SNP the first present value in the order
// of the probe's data sets; a later present value prints the duplicate warning
// and is skipped, a stored pair whose SE is missing prints the "NA" warning.
void write_dense_merged_besd(const MergeJob& job, FileWriter& besd);
// Dense body with --geno-uni: each probe's stored values copied to their lines.
void write_dense_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd);
// Sparse body (word 3) of every present value, by the same first-value rule as
// the dense writer; a data set's probe without values is reported.
void write_sparse_merged_besd(const MergeJob& job, FileWriter& besd);
// Sparse body with --geno-uni: each probe's stored pairs, rows mapped to lines.
void write_sparse_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd);
// Sparse body of the pairs the cis/trans/other selection keeps from each
// probe's present pairs (the first value of each SNP), and its summary log.
void write_selected_sparse_merged_besd(const MergeJob& job, FileWriter& besd, FileWriter& summary);
void write_selected_sparse_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd, FileWriter& summary);
// The same from sparse data sets only, with the reports of the sparse writer;
// no option reaches it.
void write_selected_sparse_merged_besd_from_sparse(const MergeJob& job, FileWriter& besd, FileWriter& summary);

// Shared by the writers.
namespace merge_write {
// The header's sample size: --add-n when given (printing "Adding the sample
// size  N to the file PATH.\n"), else the inputs' common size.
int32_t header_sample_size(const MergeJob& job, const FileWriter& besd);
// "Saving the sample size N to the file PATH.\n" when the header carries the
// inputs' common size.
void report_saved_sample_size(const MergeJob& job, const FileWriter& besd);
// Ends the run when a merged probe comes from two or more data sets, with the
// message of `who` (a --geno-uni writer).
enum class GenoUniWriter { Dense, Sparse, Selected };
void require_one_file_per_probe(const MergeProbeUnion& probes, GenoUniWriter who);
// The progress line of the loop over n items.
void show_progress(uint64_t i, double& threshold, uint64_t n);
// The listed prefixes of a probe's data sets joined by ", ".
std::string holder_names(const MergeJob& job, const MergeProbe& probe);
}  // namespace merge_write
