// The sparse merged writers of every present value. Two passes over the merged
// probes: the first counts the pairs each probe takes, the second writes them
// straight to their places in the file (and alone reports and counts what it
// meets). A count taken from the offsets (or, for a probe of several data
// sets, from the SEs without the effects) that a stored missing pair or a pair
// a .besd may not hold makes too high sends the writing back to an exact count
// and a second writing pass.
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "besd/merge/merge_writers.h"
#include "common/error.h"
#include "data/besd_write.h"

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

// One pass over the merged probes. The counting pass reads only what a count
// needs: with counts from offsets, nothing of a probe that one sparse data set
// holds (its stored count, which is exact unless it stores a missing pair or
// one that a .besd may not hold) and the rows and SEs of a probe of several
// data sets (an effect that is not finite is not seen); with exact counts,
// every value. The writing pass reads every value and, under counts from
// offsets, stops where the plan is wrong: before it prints anything for a
// probe of one data set that stores a pair it does not take, or at the end of
// a probe where it met an effect that is not finite beside an SE it counted.
// The writing pass's lines and counts of dropped pairs show from probe
// `lines_from` on, progress from `progress_from` on (a pass that takes over
// where another stopped).
class SparsePass {
  public:
    enum class Mode { Count, Write };
    SparsePass(const MergeJob& job, bool geno_uni, Mode mode, bool exact, size_t lines_from, size_t progress_from)
        : job_(job),
          geno_uni_(geno_uni),
          counting_(mode == Mode::Count),
          exact_(exact),
          lines_from_(lines_from),
          progress_from_(progress_from),
          reads_(*job.inputs, *job.snps, *job.probes, geno_uni) {
        if (!geno_uni) taken_.assign(job.snps->snps.size(), 0);
    }
    // False when the writing pass stopped at probe stopped_at(); shown_to()
    // is the first probe whose lines it did not show.
    template <class Sink>
    bool run(Sink& sink, double& progress);
    size_t stopped_at() const { return stopped_at_; }
    size_t shown_to() const { return late_stop_ ? stopped_at_ + 1 : stopped_at_; }

  private:
    template <class Sink>
    uint64_t add_pairs(size_t i, size_t h, Sink& sink);
    void write_whole_probe(size_t i, uint32_t f, uint64_t n, PlannedSparseBesdWriter& sink);
    template <class Sink>
    void add_stored(size_t i, Sink& sink);
    void write_stored_pairs(uint32_t f, const StoredProbe& stored, PlannedSparseBesdWriter& sink);
    // Counts a pair dropped because a .besd may not hold it (data set f).
    void drop(uint32_t f) {
        if (report_) ++(*job_.unstorable)[f];
    }

    const MergeJob& job_;
    bool geno_uni_;
    bool counting_;
    bool exact_;
    size_t lines_from_;
    size_t progress_from_;
    bool report_ = false;  // the writing pass prints the lines of this probe
    bool stop_ = false;
    bool late_stop_ = false;  // the stopped probe was read and shown whole
    size_t stopped_at_ = 0;
    MergeReads reads_;
    std::vector<uint32_t> taken_;  // 1 + the last probe that took the SNP
    std::vector<uint32_t> lines_;  // a whole probe's merged lines (--geno-uni)
    std::vector<float> betas_, ses_;
    bool written_ = false;  // the probe went to the sink whole
};

// The fast road of a probe that one sparse data set holds: its pairs taken
// are those that can be stored, as no row is stored twice (the writing pass's
// read refuses a probe that repeats one before any of its pairs is used).
void count_whole_probe(const StoredProbe& stored, bool exact, PairCounter& sink) {
    uint64_t taken = stored.n;
    if (exact) {
        taken = 0;
        for (uint64_t k = 0; k < stored.n; ++k) taken += besd_pair_storable(stored.beta[k], stored.se[k]);
    }
    sink.add_count(taken);
}

// The writing pass's road for such a probe when its plan is its n stored
// pairs (every one storable, under exact counts): every pair in stored order,
// its values read straight into the writer's room and its rows mapped there.
// Under counts from offsets a pair it would not take stops the pass instead.
void SparsePass::write_whole_probe(size_t i, uint32_t f, uint64_t n, PlannedSparseBesdWriter& sink) {
    const PlannedSparseBesdWriter::ProbeRoom room = sink.begin_probe(n);
    const uint32_t* rows = reads_.read_into(i, 0, room.values);
    float* betas = room.values;
    const float* ses = room.values + n;
    if (!exact_ && !besd_pairs_storable(betas, ses, n)) {
        stop_ = true;
        return;
    }
    const uint32_t* lines = reads_.lines(f);
    // A data set whose alleles all agree is taken as stored; one whose rows
    // are consecutive merged lines is mapped by a shift.
    if (!reads_.same_alleles(f)) {
        const int8_t* signs = reads_.allele_signs(f);
        for (uint64_t k = 0; k < n; ++k) {
            const uint32_t row = rows[k];
            if (signs[row] == 0) fail_alleles(reads_, f, row, job_.snps->snps[lines[row]]);
            betas[k] *= static_cast<float>(signs[row]);
        }
    }
    const int64_t shift = reads_.line_shift(f);
    if (shift >= 0) {
        const uint32_t by = static_cast<uint32_t>(shift);
        for (uint64_t k = 0; k < n; ++k) room.rows[k] = rows[k] + by;
    } else {
        for (uint64_t k = 0; k < n; ++k) room.rows[k] = lines[rows[k]];
    }
    sink.commit_probe();
    written_ = true;
}

// Adds the pairs of holder h of probe i that are not there yet; returns how
// many pairs the data set gives (taken or not).
template <class Sink>
uint64_t SparsePass::add_pairs(size_t i, size_t h, Sink& sink) {
    const MergeProbe& p = job_.probes->probes[i];
    const uint32_t f = p.files[h], mark = static_cast<uint32_t>(i + 1);
    const std::vector<TextEntry>& snps = job_.snps->snps;
    const bool whole = p.files.size() == 1;
    using Needs = MergeReads::CountNeeds;
    if constexpr (std::is_same_v<Sink, PlannedSparseBesdWriter>) {
        uint64_t n = 0;
        if (whole && reads_.sparse_pairs(i, h, n) && sink.planned_pairs(i) == n) {
            write_whole_probe(i, f, n, sink);
            return n;
        }
    }
    const StoredProbe& stored = !counting_ || exact_
                                    ? reads_.read(i, h)
                                    : reads_.read_for_count(i, h, whole ? Needs::PairCount : Needs::RowsAndSes);
    // The counting pass from offsets reads no effect of a probe of several data sets.
    const bool betas_read = !counting_ || exact_ || stored.dense;
    if constexpr (std::is_same_v<Sink, PairCounter>) {
        if (!stored.dense && whole) {
            count_whole_probe(stored, exact_, sink);
            return stored.n;
        }
    }
    const uint32_t* lines = reads_.lines(f);
    const int8_t* signs = reads_.allele_signs(f);
    uint64_t given = 0;
    for (uint64_t k = 0; k < stored.n; ++k) {
        const float beta = stored.beta[k], se = stored.se[k];
        if (stored.dense && !dense_pair_present(se)) {
            if (!besd_se_is_missing(se)) drop(f);  // an SE below -9
            continue;
        }
        ++given;
        const uint32_t row = stored.row(k), line = lines[row];
        const int sign = signs[row];
        // The alleles are checked for every stored pair, present or not.
        if (sign == 0) fail_alleles(reads_, f, row, snps[line]);
        if (besd_se_is_missing(se)) {
            if (report_) std::printf("WARNING: SNP %s  with \"NA\" value found and skipped.\n", snps[line].snp);
            continue;
        }
        if (!besd_pair_storable(betas_read ? beta : 0.0f, se)) {
            drop(f);
            // A count from the SEs alone took this pair: the plan is wrong.
            if (!counting_ && !exact_ && !whole && !stored.dense && besd_pair_storable(0.0f, se))
                late_stop_ = stop_ = true;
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

// --geno-uni: the stored pairs as they are (missing ones too), each at the
// merged line of its row, without those a .besd may not hold.
template <class Sink>
void SparsePass::add_stored(size_t i, Sink& sink) {
    const uint32_t f = job_.probes->probes[i].files[0];
    const StoredProbe& stored =
        !counting_ || exact_ ? reads_.read(i, 0) : reads_.read_for_count(i, 0, MergeReads::CountNeeds::PairCount);
    const uint32_t* lines = reads_.lines(f);
    if (stored.dense) {
        for (uint64_t k = 0; k < stored.n; ++k) {
            const float se = stored.se[k];
            if (besd_pair_storable(stored.beta[k], se))
                sink.add(lines[k], stored.beta[k], se);
            else if (!besd_se_is_missing(se))
                drop(f);
        }
        return;
    }
    if constexpr (std::is_same_v<Sink, PairCounter>) {
        // The pairs write_stored_pairs keeps: storable or missing.
        uint64_t taken = stored.n;
        if (exact_)
            for (uint64_t k = 0; k < stored.n; ++k)
                taken -= !besd_pair_storable(stored.beta[k], stored.se[k]) && !besd_se_is_missing(stored.se[k]);
        sink.add_count(taken);
    } else {
        write_stored_pairs(f, stored, sink);
    }
}

// The stored pairs of a --geno-uni probe through the planned writer: as they
// are when each may be written, else (under exact counts) without those a
// .besd may not hold; under counts from offsets such a pair stops the pass.
void SparsePass::write_stored_pairs(uint32_t f, const StoredProbe& stored, PlannedSparseBesdWriter& sink) {
    const uint64_t n = stored.n;
    const uint32_t* lines = reads_.lines(f);
    lines_.resize(n);
    for (uint64_t k = 0; k < n; ++k) lines_[k] = lines[stored.rows[k]];
    written_ = true;
    if (besd_pairs_writable(stored.beta, stored.se, n)) {
        sink.write_probe(lines_.data(), stored.beta, stored.se, n);
        return;
    }
    if (!exact_) {
        stop_ = true;
        return;
    }
    betas_.assign(stored.beta, stored.beta + n);
    ses_.assign(stored.se, stored.se + n);
    uint64_t dropped = 0;
    const size_t kept = remove_unstorable_pairs(lines_.data(), betas_.data(), ses_.data(), n, dropped);
    if (report_) (*job_.unstorable)[f] += dropped;
    sink.write_probe(lines_.data(), betas_.data(), ses_.data(), kept);
}

template <class Sink>
bool SparsePass::run(Sink& sink, double& progress) {
    const std::vector<MergeProbe>& probes = job_.probes->probes;
    const uint64_t P = probes.size();
    for (uint64_t i = 0; i < P; ++i) {
        if (i >= progress_from_) merge_write::show_progress(i, progress, P);
        report_ = i >= lines_from_ && !counting_;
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
        if (stop_) {
            stopped_at_ = i;
            return false;
        }
        if (!written_) sink.end_probe();
        written_ = false;
        reads_.end_probe(i);
    }
    return true;
}

// The body under a plan of pair counts, lines shown from probe `lines_from`
// on and progress from `progress_from` on; false when a plan from offsets met
// a probe it does not fit (`stopped_at` names it, `shown_to` the first probe
// whose lines were not shown; nothing is kept).
bool write_body(const MergeJob& job, FileWriter& besd, bool geno_uni, int32_t sample_size,
                std::vector<uint64_t> pair_end, bool exact, size_t lines_from, size_t progress_from, double& progress,
                size_t& stopped_at, size_t& shown_to) {
    PlannedSparseBesdWriter body(besd, sample_size, job.snps->snps.size(), std::move(pair_end), job.threads > 1);
    SparsePass pass(job, geno_uni, SparsePass::Mode::Write, exact, lines_from, progress_from);
    if (!pass.run(body, progress)) {
        stopped_at = pass.stopped_at();
        shown_to = pass.shown_to();
        return false;
    }
    body.finish();
    return true;
}

void write_sparse(const MergeJob& job, FileWriter& besd, bool geno_uni) {
    std::printf("Reading besd files....\n");
    // Counts from the inputs' offsets first: stored missing pairs are rare.
    PairCounter counts;
    double count_progress = 0, write_progress = 0;
    SparsePass(job, geno_uni, SparsePass::Mode::Count, false, 0, 0).run(counts, count_progress);
    const int32_t sample_size = merge_write::header_sample_size(job, besd);
    size_t at = 0, shown_to = 0;
    if (!write_body(job, besd, geno_uni, sample_size, std::move(counts.pair_end), false, 0, 0, write_progress, at,
                    shown_to)) {
        // The exact counts, then the body again from the start; what was shown
        // (and counted) before probe `shown_to` is not shown twice, nor the
        // progress up to probe `at`.
        besd.restart();
        PairCounter exact;
        double unshown = 0;
        SparsePass(job, geno_uni, SparsePass::Mode::Count, true, SIZE_MAX, SIZE_MAX).run(exact, unshown);
        write_body(job, besd, geno_uni, sample_size, std::move(exact.pair_end), true, shown_to, at + 1, write_progress,
                   at, shown_to);
    }
    merge_write::report_saved_sample_size(job, besd);
}
}  // namespace

void write_sparse_merged_besd(const MergeJob& job, FileWriter& besd) { write_sparse(job, besd, false); }

void write_sparse_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd) {
    merge_write::require_one_file_per_probe(*job.probes, merge_write::GenoUniWriter::Sparse);
    write_sparse(job, besd, true);
}
