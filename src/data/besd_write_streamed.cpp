// The sparse BESD body written to its file as the probes come, streamed or
// planned (see besd_write.h).
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "common/error.h"
#include "data/besd_format.h"
#include "data/besd_write.h"

// Writes the sparse body in two ways, both storing a probe's row ids twice, for the betas and for
// the SEs, and its values as all betas, then all SEs. The streamed writer learns the pair counts
// as probes end: rows go straight out, values wait in a side file, and write() appends them and
// fills in the head. The planned writer is given the counts first, so it writes the head at once
// and fills a row region and a value region side by side through buffers. Either ends the run when
// the probes do not match what was announced.
void OpenProbePairs::write_rows(FileWriter& out) const {
    out.write(snps_.data(), 4 * snps_.size());
    out.write(snps_.data(), 4 * snps_.size());
}

namespace {
// Every SNP index below S, in one pass the compiler vectorises; else a bug that ends the run.
void check_snp_indices(const uint32_t* snps, size_t n, uint64_t snp_count) {
    uint32_t top = 0;
    for (size_t k = 0; k < n; ++k) top = std::max(top, snps[k]);
    // An empty probe leaves top at 0 without an index seen; the n > 0 test lets it pass even when
    // S is 0.
    if (n > 0 && top >= snp_count) fail_besd_snp_index(top, snp_count);
}
}  // namespace

void OpenProbePairs::clear() {
    snps_.clear();
    betas_.clear();
    ses_.clear();
}

StreamedSparseBesdWriter::StreamedSparseBesdWriter(FileWriter& out, uint64_t snp_count, uint64_t probe_count)
    : out_(out), snp_count_(snp_count), probe_count_(probe_count), open_(snp_count) {
    probe_end_.reserve(probe_count + 1);
    probe_end_.push_back(0);
    // The header, V and the 2P + 1 offsets, written for real by write().
    const std::vector<char> zeros(uint64_t{1} << 16, 0);
    // Holds the head's place so that the rows land at their final position from the first probe
    // on. Three probes take 72 + 8 * 7 = 128 bytes.
    for (uint64_t left = 72 + 8 * (2 * probe_count + 1); left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, zeros.size());
        out_.write(zeros.data(), n);
        left -= n;
    }
    values_.open(folder_of_path(out.path()));
}

void StreamedSparseBesdWriter::end_probe() {
    if (probes_done() >= probe_count_)
        fail_stdout("ERROR: more probes than the " + std::to_string(probe_count_) +
                    " of the data set. Please report this bug.\n");
    const uint64_t n = open_.size();
    // The rows go to their place at once; the values follow all the rows.
    open_.write_rows(out_);
    values_.write(open_.betas().data(), 4 * n);
    values_.write(open_.ses().data(), 4 * n);
    // Running totals of pairs: probes of 3 and 2 pairs make this 0, 3, 5. A probe without pairs
    // repeats the last total, so it still counts as done.
    probe_end_.push_back(probe_end_.back() + n);
    open_.clear();
}

// Call once, after the last end_probe(). The side file is closed below, so a second call fails the
// is_open() test.
void StreamedSparseBesdWriter::write(int32_t sample_size) {
    if (probes_done() != probe_count_ || open_.size() != 0 || !values_.is_open())
        fail_stdout(format_text("ERROR: %" PRIu64 " of %" PRIu64 " probes completed for %s. Please report this bug.\n",
                                probes_done(), probe_count_, out_.path().c_str()));
    std::vector<char> chunk(std::min<uint64_t>(values_.size(), uint64_t{1} << 22));
    values_.rewind();
    for (uint64_t left = values_.size(); left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, chunk.size());
        values_.read(chunk.data(), n);
        out_.write(chunk.data(), n);
        left -= n;
    }
    values_.close();
    // Has to come last: the totals are complete only now, and until this call the head on disk is
    // zeros.
    write_sparse_besd_head_at_start(out_, sample_size, snp_count_, probe_end_);
}

PlannedSparseBesdWriter::PlannedSparseBesdWriter(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                                                 std::vector<uint64_t> pair_end, bool background, size_t buffer_bytes)
    : out_(out),
      snp_count_(snp_count),
      pair_end_(std::move(pair_end)),
      open_(snp_count),
      writes_(out, buffer_bytes, 4, background) {
    // Equal neighbours pass, since a probe may hold no pairs: {0, 3, 3, 5} plans three probes of
    // 3, 0 and 2 pairs.
    if (pair_end_.empty() || pair_end_[0] != 0 || !std::is_sorted(pair_end_.begin(), pair_end_.end()))
        fail_stdout("ERROR: the planned pairs of " + out.path() + " are no running totals. Please report this bug.\n");
    write_sparse_besd_head(out_, sample_size, snp_count_, pair_end_);
    const uint64_t probes = pair_end_.size() - 1;
    // A pair takes 8 bytes in each region: its 4-byte row id twice, and two floats. For pair_end
    // {0, 3, 5} the rows start at 72 + 8 * 5 = 112 and the values at 112 + 8 * 5 = 152.
    rows_.at = 72 + 8 * (2 * probes + 1);          // after the head
    values_.at = rows_.at + 8 * pair_end_.back();  // after every row id
    rows_.buffer = writes_.take();
    values_.buffer = writes_.take();
}

void PlannedSparseBesdWriter::flush(Region& r) {
    if (r.buffer.size == 0) return;
    // Taken before the move gives the buffer away; r.at needs it afterwards to step to where the
    // next buffer belongs.
    const uint64_t bytes = r.buffer.size;
    writes_.write_at(r.at, std::move(r.buffer));
    r.at += bytes;
    r.buffer = writes_.take();
}

// Flushes first when the bytes would not fit, so a probe's room is one unbroken stretch. Use the
// pointer before the region is next extended, when the buffer may grow or be handed over.
char* PlannedSparseBesdWriter::extend(Region& r, size_t bytes) {
    if (r.buffer.size + bytes > writes_.buffer_bytes()) flush(r);
    return r.buffer.extend(bytes);  // a probe beyond one buffer grows it
}

void PlannedSparseBesdWriter::check_plan(size_t n) const {
    // The first test keeps pair_end_[done_ + 1] inside the vector when more probes come than were
    // planned.
    if (done_ + 1 >= pair_end_.size() || pair_end_[done_ + 1] - pair_end_[done_] != n)
        fail_stdout(format_text("ERROR: probe %" PRIu64 " of %s does not hold the pairs planned for it. Please report "
                                "this bug.\n",
                                done_, out_.path().c_str()));
}

// The caller fills n row ids and 2n values, betas first, then calls commit_probe(). The second
// half of the rows is left to the commit, which copies it from the first.
PlannedSparseBesdWriter::ProbeRoom PlannedSparseBesdWriter::begin_probe(size_t n) {
    if (open_.size() != 0 || begun_rows_)
        fail_stdout("ERROR: a probe of " + out_.path() + " was begun twice. Please report this bug.\n");
    check_plan(n);
    ProbeRoom room;
    room.rows = reinterpret_cast<uint32_t*>(extend(rows_, 8 * n));  // both halves' rows
    room.values = reinterpret_cast<float*>(extend(values_, 8 * n));
    begun_rows_ = room.rows;
    begun_values_ = room.values;
    begun_n_ = n;
    return room;
}

void PlannedSparseBesdWriter::commit_probe() {
    if (!begun_rows_) fail_stdout("ERROR: no probe of " + out_.path() + " was begun. Please report this bug.\n");
    check_snp_indices(begun_rows_, begun_n_, snp_count_);
    commit_checked_rows();
}

// Shared end of commit_probe() and write_probe(); the row ids must have been checked by then.
void PlannedSparseBesdWriter::commit_checked_rows() {
    const size_t n = begun_n_;
    check_writable_pairs(begun_values_, begun_values_ + n, n, out_.path());
    std::memcpy(begun_rows_ + n, begun_rows_, 4 * n);  // the SEs' half
    // Marks the probe as closed, which begin_probe(), end_probe() and finish() test for.
    begun_rows_ = nullptr;
    ++done_;
}

void PlannedSparseBesdWriter::end_probe() {
    if (begun_rows_) fail_stdout("ERROR: a probe of " + out_.path() + " was begun twice. Please report this bug.\n");
    const size_t n = open_.size();
    check_plan(n);
    uint32_t* rows = reinterpret_cast<uint32_t*>(extend(rows_, 8 * n));
    float* values = reinterpret_cast<float*>(extend(values_, 8 * n));
    // An empty vector's data() may be null, which memcpy does not allow even for zero bytes.
    if (n > 0) {
        std::memcpy(rows, open_.snps().data(), 4 * n);
        std::memcpy(rows + n, open_.snps().data(), 4 * n);
        std::memcpy(values, open_.betas().data(), 4 * n);
        std::memcpy(values + n, open_.ses().data(), 4 * n);
    }
    ++done_;
    open_.clear();
}

void PlannedSparseBesdWriter::write_probe(const uint32_t* snps, const float* betas, const float* ses, size_t n) {
    check_snp_indices(snps, n, snp_count_);
    ProbeRoom room = begin_probe(n);
    if (n > 0) {
        std::memcpy(room.rows, snps, 4 * n);
        std::memcpy(room.values, betas, 4 * n);
        std::memcpy(room.values + n, ses, 4 * n);
    }
    commit_checked_rows();  // the rows were checked above
}

void PlannedSparseBesdWriter::finish() {
    if (done_ + 1 != pair_end_.size() || open_.size() != 0 || begun_rows_)
        fail_stdout(format_text("ERROR: %" PRIu64 " of %zu probes completed for %s. Please report this bug.\n", done_,
                                pair_end_.size() - 1, out_.path().c_str()));
    // Sends the last, partly filled buffers; writes_ can finish only after it has been given both.
    flush(rows_);
    flush(values_);
    writes_.finish();
}
