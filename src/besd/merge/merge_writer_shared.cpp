// What the merged writers share: the header's sample size, the --geno-uni rule
// of one data set per probe, the progress line and the holder list of a probe.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "besd/merge/merge_writers.h"
#include "common/error.h"
#include "common/value_text.h"

namespace merge_write {

// An add_n of -9 passes the common size through, even when that is itself -9. Only the override is
// announced here; report_saved_sample_size speaks for the other case.
int32_t header_sample_size(const MergeJob& job, const FileWriter& besd) {
    if (job.add_n == -9) return job.sample_size;
    std::printf("Adding the sample size  %d to the file %s.\n", job.add_n, besd.path().c_str());
    return job.add_n;
}

void report_saved_sample_size(const MergeJob& job, const FileWriter& besd) {
    // Silent when add_n was given, because header_sample_size prints its own line then, and when
    // no common size is known.
    if (job.add_n == -9 && job.sample_size != -9)
        std::printf("Saving the sample size %d to the file %s.\n", job.sample_size, besd.path().c_str());
}

void require_one_file_per_probe(const MergeProbeUnion& probes, GenoUniWriter who) {
    // Stops at the first probe in union order that has several holders. Each case ends the run in
    // fail_stdout, so none runs on into the next; the cases differ only in wording.
    for (const MergeProbe& p : probes.probes) {
        if (p.files.size() < 2) continue;
        const char* id = p.probe_id.c_str();
        const long n = static_cast<long>(p.files.size());
        switch (who) {
            case GenoUniWriter::Dense:
                fail_stdout(format_text(
                    "ERROR: the probe %s is found in %ld BESD files. Please check whether the SNPs are in "
                    "consistency among the .esi files, if yes, please remove one of the duplicate probe then have a "
                    "try, if not, please disable --geno-uni, then have a try.\n",
                    id, n));
            case GenoUniWriter::Sparse:
                fail_stdout(format_text(
                    "ERROR: Probe %s is found in %ld BESD files. please check wether the SNPs are in consistency "
                    "among .esi files, if yes, please remove one of the duplicated probe then have a try, if no, "
                    "please disable --geno-uni, then have a try.\n",
                    id, n));
            case GenoUniWriter::Selected:
                fail_stdout(format_text(
                    "ERROR: Probe %s is found in %ld BESD files. please check wether the SNPs are in consistency "
                    "among .esi files, if yes, please remove one of the duplicate probe then have a try, if no, "
                    "please disable --geno-uni, then have a try.\n",
                    id, n));
        }
    }
}

void show_progress(uint64_t i, double& threshold, uint64_t n) {
    if (n <= 1) return;  // one item shows no percentage
    // Both counts are capped at INT_MAX before narrowing, since a plain cast of, say, 3000000000
    // would not fit an int. The threshold belongs to the caller and carries over between calls.
    int at = static_cast<int>(std::min<uint64_t>(i, INT_MAX));
    show_progress_percent(at, threshold, static_cast<int>(std::min<uint64_t>(n, INT_MAX)));
}

std::string holder_names(const MergeJob& job, const MergeProbe& probe) {
    std::string names;
    // files holds list positions, so job.inputs must be in the same order as the prefixes the
    // probe union was collected from.
    for (uint32_t f : probe.files) {
        if (!names.empty()) names += ", ";
        names += (*job.inputs)[f].prefix;
    }
    return names;
}

}  // namespace merge_write
