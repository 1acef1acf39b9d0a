// The sparse merged writers of every present value. Two passes over the merged
// probes: the first counts the pairs each probe takes, the second writes them
// straight to their places in the file (and alone reports what it meets).
#include <cstdio>
#include <type_traits>

#include "besd/make/besd_write.h"
#include "besd/merge/merge_writers.h"
#include "common/error.h"

namespace {
// The sparse writers take a dense pair as present when se + 9 (in single
// precision) is above 1e-6, so an SE at or below -9 is missing.
bool dense_pair_present(float se) { return static_cast<double>(se + 9.0f) > 1e-6; }

[[noreturn]] void fail_alleles(const MergeReads& reads, uint32_t f, uint32_t row, const TextEntry& merged) {
    std::string a1, a2;
    reads.input_alleles(f, row, a1, a2);
    fail_stdout(std::string("ERROR: SNP ") + merged.snp + " with multiple alleles <" + merged.a1 + "," + merged.a2 +
                "> and <" + a1 + "," + a2 + "> does not pass the allele check.\n");
}

// The first pass's sink: the running totals of the pairs taken.
struct PairCounter {
    std::vector<uint64_t> pair_end{0};
    uint64_t open = 0;
    void add(uint32_t, float, float) { ++open; }
    void add_count(uint64_t n) { open += n; }
    void end_probe() {
        pair_end.push_back(pair_end.back() + open);
        open = 0;
    }
};

// One pass; the counting pass (report off) reads only what a count needs.
class SparsePass {
  public:
    SparsePass(const MergeJob& job, bool geno_uni, bool report)
        : job_(job), geno_uni_(geno_uni), report_(report), reads_(*job.inputs, *job.snps, *job.probes, geno_uni) {
        if (!geno_uni) taken_.assign(job.snps->snps.size(), 0);
    }
    template <class Sink>
    void run(Sink& sink);

  private:
    template <class Sink>
    uint64_t add_pairs(size_t i, size_t h, Sink& sink);
    template <class Sink>
    bool add_whole_probe(size_t i, uint32_t f, const StoredProbe& stored, Sink& sink);
    template <class Sink>
    void add_stored(size_t i, Sink& sink);

    const MergeJob& job_;
    bool geno_uni_;
    bool report_;
    MergeReads reads_;
    std::vector<uint32_t> taken_;  // 1 + the last probe that took the SNP
    std::vector<uint32_t> lines_;  // a whole probe's merged lines
    std::vector<float> betas_;     // and its aligned effects
    bool written_ = false;         // the probe went to the sink whole
};

// The fast road of a probe that one sparse data set holds: its present pairs
// are those whose SE is not missing, as no row is stored twice (the writing
// pass's read refuses a probe that repeats one before any of its pairs is
// used), so the counting pass reads its SEs alone. When it stores no missing
// pair, the writing pass sees it from the count planned for the probe and
// takes every pair in stored order. False: the pairs go one by one.
template <class Sink>
bool SparsePass::add_whole_probe(size_t i, uint32_t f, const StoredProbe& stored, Sink& sink) {
    const uint64_t n = stored.n;
    if constexpr (std::is_same_v<Sink, PairCounter>) {
        (void)i;
        (void)f;
        uint64_t missing = 0;
        for (uint64_t k = 0; k < n; ++k) missing += besd_se_is_missing(stored.se[k]);
        sink.add_count(n - missing);
        return true;
    } else {
        if (sink.planned_pairs(i) != n) return false;
        const uint32_t* lines = reads_.lines(f);
        const int8_t* signs = reads_.allele_signs(f);
        const float* betas = stored.beta;
        // A data set whose alleles all agree is taken as stored; one whose
        // rows are consecutive merged lines is mapped by a shift.
        if (!reads_.same_alleles(f)) {
            betas_.resize(n);
            for (uint64_t k = 0; k < n; ++k) {
                const uint32_t row = stored.rows[k];
                if (signs[row] == 0) fail_alleles(reads_, f, row, job_.snps->snps[lines[row]]);
                betas_[k] = static_cast<float>(signs[row]) * stored.beta[k];
            }
            betas = betas_.data();
        }
        lines_.resize(n);
        const int64_t shift = reads_.line_shift(f);
        if (shift >= 0) {
            const uint32_t by = static_cast<uint32_t>(shift);
            for (uint64_t k = 0; k < n; ++k) lines_[k] = stored.rows[k] + by;
        } else {
            for (uint64_t k = 0; k < n; ++k) lines_[k] = lines[stored.rows[k]];
        }
        sink.write_probe(lines_.data(), betas, stored.se, n);
        written_ = true;
        return true;
    }
}

// Adds the pairs of holder h of probe i that are not there yet; returns how
// many pairs the data set gives (taken or not).
template <class Sink>
uint64_t SparsePass::add_pairs(size_t i, size_t h, Sink& sink) {
    const MergeProbe& p = job_.probes->probes[i];
    const uint32_t f = p.files[h], mark = static_cast<uint32_t>(i + 1);
    const std::vector<TextEntry>& snps = job_.snps->snps;
    const bool whole = p.files.size() == 1;
    const StoredProbe& stored =
        report_ ? reads_.read(i, h)
                : reads_.read_for_count(i, h, whole ? MergeReads::CountNeeds::Ses : MergeReads::CountNeeds::RowsAndSes);
    if (!stored.dense && whole && add_whole_probe(i, f, stored, sink)) return stored.n;
    const uint32_t* lines = reads_.lines(f);
    const int8_t* signs = reads_.allele_signs(f);
    uint64_t given = 0;
    for (uint64_t k = 0; k < stored.n; ++k) {
        const float beta = stored.beta[k], se = stored.se[k];
        if (stored.dense && !dense_pair_present(se)) continue;
        ++given;
        const uint32_t row = stored.row(k), line = lines[row];
        const int sign = signs[row];
        // The alleles are checked for every stored pair, present or not.
        if (sign == 0) fail_alleles(reads_, f, row, snps[line]);
        if (besd_se_is_missing(se)) {
            if (report_) std::printf("WARNING: SNP %s  with \"NA\" value found and skipped.\n", snps[line].snp);
            continue;
        }
        if (taken_[line] == mark) {
            if (report_)
                std::printf(
                    "WARNING: duplicated SNP %s for the probe %s found in current summary data file\"%s\" and the "
                    "besd file(s) read before. This one would be skipped. Please make sure they are the same.\n",
                    snps[line].snp, p.probe_id.c_str(), ((*job_.inputs)[f].prefix + ".besd").c_str());
            continue;
        }
        taken_[line] = mark;
        sink.add(line, static_cast<float>(sign) * beta, se);
    }
    return given;
}

// --geno-uni: the stored pairs as they are, each at the merged line of its row.
template <class Sink>
void SparsePass::add_stored(size_t i, Sink& sink) {
    const StoredProbe& stored =
        report_ ? reads_.read(i, 0) : reads_.read_for_count(i, 0, MergeReads::CountNeeds::PairCount);
    const uint32_t* lines = reads_.lines(job_.probes->probes[i].files[0]);
    if (stored.dense) {
        for (uint64_t k = 0; k < stored.n; ++k)
            if (dense_pair_present(stored.se[k])) sink.add(lines[k], stored.beta[k], stored.se[k]);
        return;
    }
    if constexpr (std::is_same_v<Sink, PairCounter>) {
        sink.add_count(stored.n);
    } else {
        lines_.resize(stored.n);
        for (uint64_t k = 0; k < stored.n; ++k) lines_[k] = lines[stored.rows[k]];
        sink.write_probe(lines_.data(), stored.beta, stored.se, stored.n);
        written_ = true;
    }
}

template <class Sink>
void SparsePass::run(Sink& sink) {
    const std::vector<MergeProbe>& probes = job_.probes->probes;
    const uint64_t P = probes.size();
    double threshold = 0;
    for (uint64_t i = 0; i < P; ++i) {
        merge_write::show_progress(i, threshold, P);
        const MergeProbe& p = probes[i];
        if (geno_uni_) {
            if (!p.files.empty()) add_stored(i, sink);
        } else {
            for (size_t h = 0; h < p.files.size(); ++h) {
                if (report_ && p.files.size() >= 2)
                    std::printf("Reading summary data of the probe %s from %ld BESD files(%s).\n", p.probe_id.c_str(),
                                static_cast<long>(p.files.size()), merge_write::holder_names(job_, p).c_str());
                if (add_pairs(i, h, sink) == 0 && report_)
                    std::printf("Probe %s has no values in BESD file %s.besd.\n", p.probe_id.c_str(),
                                (*job_.inputs)[p.files[h]].prefix.c_str());
            }
        }
        if (!written_) sink.end_probe();
        written_ = false;
        reads_.end_probe(i);
    }
}

void write_sparse(const MergeJob& job, FileWriter& besd, bool geno_uni) {
    std::printf("Reading besd files....\n");
    PairCounter counts;
    SparsePass(job, geno_uni, false).run(counts);
    PlannedSparseBesdWriter body(besd, merge_write::header_sample_size(job, besd), job.snps->snps.size(),
                                 std::move(counts.pair_end));
    SparsePass(job, geno_uni, true).run(body);
    body.finish();
    merge_write::report_saved_sample_size(job, besd);
    std::printf("Effect sizes (beta) and SE for %ld probes and %ld SNPs have been saved in %s [%s].\n",
                static_cast<long>(job.probes->probes.size()), static_cast<long>(job.snps->snps.size()),
                geno_uni ? "a file" : "a binary file", besd.path().c_str());
    std::fflush(stdout);
}
}  // namespace

void write_sparse_merged_besd(const MergeJob& job, FileWriter& besd) { write_sparse(job, besd, false); }

void write_sparse_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd) {
    merge_write::require_one_file_per_probe(*job.probes, merge_write::GenoUniWriter::Sparse);
    write_sparse(job, besd, true);
}
