// The one BESD writer of every task that makes a BESD data set (making from
// text, converting, merging, filtering, meta-analysis): the .besd header, the
// dense body streamed probe by probe, the sparse body gathered and written
// whole, the .esi and .epi text lines and the .summary log of the
// cis/trans/other selection. Everything goes through FileWriter, so every write
// and the close are checked; a task opens its outputs through DataSetOutput
// (data/data_set_output.h), writes them completely and only then commits them
// together, so a run that fails on the way leaves no half-written data set.
//
// The layouts (little-endian; S SNPs = .esi lines, P probes = .epi lines):
//   header, 16 int32: format word (5 dense, 3 sparse), sample size (-9
//          unknown), S, P, twelve -9.
//   dense body: per probe in .epi order S float32 betas in .esi order, then S
//          SEs; a missing pair is -9 in both places. Size 64 + 8 S P.
//   sparse body: uint64 V (stored floats), uint64 offsets[2P+1], uint32
//          rows[V], float32 values[V]; probe p's n_p betas are entries
//          [off[2p], off[2p+1]) and its SEs [off[2p+1], off[2p+2]) over the
//          same rows in the same order. Size 72 + 8 (2P+1) + 8 V.
//
// Typical use (sparse):
//   SparseBesdWriter body(S, P);
//   for each probe: body.add(snp, beta, se) for each present pair; body.end_probe();
//   body.write(besd_file, sample_size);
// and (dense):
//   DenseBesdWriter dense(besd_file, S, P, sample_size);
//   for each probe: dense.clear_probe(); dense.set(snp, beta, se)...; dense.write_probe();
//   dense.finish();
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/background_writes.h"
#include "common/chunked_array.h"
#include "common/scratch_file.h"
#include "common/text_io.h"
#include "common/unset_vector.h"

// The stored missing code of BESD values and of the text tables.
constexpr float kBesdMissingValue = -9.0f;

// True when a stored SE marks its pair missing: |se + 9|, formed in single
// precision, is at most 1e-6.
inline bool besd_se_is_missing(float se) { return static_cast<double>(std::fabs(se + 9.0f)) <= 1e-6; }

// True when a pair can be stored in a .besd: a finite effect and a finite SE
// above 0, both still so once narrowed to single precision (1e39 becomes
// infinity, a positive 1e-50 becomes 0). The missing pair (SE -9) is not one;
// a caller tells it apart first. Every task asks this of each pair where its
// value comes from (a read .besd, a combination), before the pair is counted
// or used, and drops the pair (dense: the missing pair -9/-9) when it fails.
inline bool besd_pair_storable(double beta, double se) {
    const float b = static_cast<float>(beta), s = static_cast<float>(se);
    return std::fabs(b) <= FLT_MAX && s > 0.0f && s <= FLT_MAX;
}
// True when a stored pair may be written as it stands: storable, or missing
// with a finite effect beside its SE. The body writers demand it of every pair.
inline bool besd_pair_writable(float beta, float se) {
    return std::fabs(beta) <= FLT_MAX && ((se > 0.0f && se <= FLT_MAX) || besd_se_is_missing(se));
}
// Prints "WARNING: N pairs WHOSE are omitted because their effect or SE is not
// a finite number in single precision or their SE is not positive.\n" when n
// is not 0 (whose: "of the data set PREFIX", "combined from the data sets").
void report_unstorable_pairs(uint64_t n, const std::string& whose);
// Makes n pairs of a dense block writable in place: a pair neither missing nor
// storable becomes the missing pair -9/-9 and is counted (the return); a
// missing pair whose effect is not finite gets the effect -9 (uncounted: it
// holds no value).
uint64_t clear_unstorable_pairs(float* betas, float* ses, size_t n);
// The same for n stored pairs of a sparse probe: a pair neither missing nor
// storable is removed (the later pairs move up, in order) and counted in
// `dropped`; returns the pairs kept.
size_t remove_unstorable_pairs(uint32_t* rows, float* betas, float* ses, size_t n, uint64_t& dropped);
// The pairs of a sparse probe whose effects are entries [b, s) and SEs [s, e)
// of `size` stored values: s - b when the two halves are in order, of one
// length and inside the values, else 0 (the read checked the offsets; a span
// that does not fit holds nothing to write).
inline uint64_t fitting_probe_pairs(uint64_t b, uint64_t s, uint64_t e, uint64_t size) {
    return b <= s && s <= e && e <= size && s - b == e - s ? s - b : 0;
}
// True when every one of the n pairs is storable, none missing (a pass the
// compiler vectorises).
bool besd_pairs_storable(const float* betas, const float* ses, size_t n);
// True when every one of the n pairs is writable (a pass the compiler vectorises).
bool besd_pairs_writable(const float* betas, const float* ses, size_t n);
// Ends the run, as a bug of the task, at a pair that is not writable: the last
// net of the body writers.
[[noreturn]] void fail_unwritable_pair(float beta, float se, const std::string& file);
void check_writable_pairs(const float* betas, const float* ses, size_t n, const std::string& file);

// Writes the 16 header words. A count that does not fit a header word (above
// 2147483647) ends the run with "ERROR: NAME cannot hold N SNPs (probes): a BESD
// file holds at most 2147483647.\n".
void write_besd_header(FileWriter& out, int32_t format_word, int32_t sample_size, uint64_t snp_count,
                       uint64_t probe_count);

// Shared by the sparse writers: the header (word 3), V and the 2P + 1 offsets
// of a file whose probe p holds the pairs [pair_end[p], pair_end[p + 1])
// (pair_end: P + 1 running totals, the first 0).
void write_sparse_besd_head(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                            const std::vector<uint64_t>& pair_end);
// The same head written at byte 0 of out, over what is there.
void write_sparse_besd_head_at_start(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                                     const std::vector<uint64_t>& pair_end);
// Ends the run on a SNP index not below S (a bug of the caller).
[[noreturn]] void fail_besd_snp_index(uint32_t snp, uint64_t snp_count);
// The net of the writers that gather pairs one at a time: a SNP index not
// below S or a pair that is not writable ends the run as a bug of the caller.
inline void check_added_pair(uint32_t snp, uint64_t snp_count, float beta, float se) {
    if (snp >= snp_count) fail_besd_snp_index(snp, snp_count);
    if (!besd_pair_writable(beta, se)) fail_unwritable_pair(beta, se, "");
}

// The dense body, written one probe block at a time in .epi order. The
// constructor writes the header; the block of 2 S floats is allocated once
// ("ERROR: failed to allocate write buffer for file NAME.\n" when that fails).
class DenseBesdWriter {
  public:
    DenseBesdWriter(FileWriter& out, uint64_t snp_count, uint64_t probe_count, int32_t sample_size);

    // Starts the next probe's block with every pair missing.
    void clear_probe();
    // Stores one pair of the block (snp below S).
    void set(uint32_t snp, float beta, float se) {
        block_[snp] = beta;
        block_[snp_count_ + snp] = se;
    }
    // True when the block holds a present pair for snp.
    bool has_value(uint32_t snp) const { return !besd_se_is_missing(block_[snp_count_ + snp]); }
    // The block: S betas, then S SEs.
    float* block() { return block_.data(); }
    // Writes the block as the next probe's; a pair that is not writable
    // (besd_pair_writable) is a bug of the task and ends the run.
    void write_probe();
    // Writes a whole block given by the caller (S betas, then S SEs), with the same check.
    void write_probe(const float* betas_then_ses);
    // Checks that all P blocks were written (a missing block is a bug).
    void finish();

  private:
    FileWriter& out_;
    uint64_t snp_count_;
    uint64_t probe_count_;
    uint64_t probes_written_ = 0;
    std::vector<float> block_;
};

// The sparse body, gathered probe by probe in .epi order and written whole at
// the end (its offsets come first in the file). Each stored pair costs 12 bytes
// of memory (SNP index, beta, SE); nothing is copied as it grows.
class SparseBesdWriter {
  public:
    SparseBesdWriter(uint64_t snp_count, uint64_t probe_count);

    // Adds a present pair to the probe being built, in the order the file
    // keeps. A SNP index not below S or a pair that is not writable
    // (besd_pair_writable) is a bug and ends the run.
    void add(uint32_t snp, float beta, float se) {
        check_added_pair(snp, snp_count_, beta, se);
        snps_.push_back(snp);
        betas_.push_back(beta);
        ses_.push_back(se);
    }
    // Closes the probe being built (it may hold no pair).
    void end_probe();
    // Drops the pairs added since the last end_probe().
    void discard_probe();
    // Pairs added to the probe being built.
    uint64_t open_pairs() const { return snps_.size() - probe_end_.back(); }
    uint64_t probes_done() const { return probe_end_.size() - 1; }
    uint64_t pair_count() const { return snps_.size(); }
    // V, the number of stored floats (two per pair).
    uint64_t value_count() const { return 2 * snps_.size(); }
    size_t memory_bytes() const;

    // Writes the whole file: the header (word 3), V, the offsets, the row ids
    // (each probe's SNPs twice) and the values (each probe's betas, then its
    // SEs). Every probe must be closed.
    void write(FileWriter& out, int32_t sample_size) const;

  private:
    uint64_t snp_count_;
    uint64_t probe_count_;
    ChunkedArray<uint32_t> snps_;
    ChunkedArray<float> betas_;
    ChunkedArray<float> ses_;
    std::vector<uint64_t> probe_end_;  // pairs before the end of each closed probe, 0 first
};

// The pairs of the probe being built, as the streamed and planned writers
// hold them (a SNP index not below S or a pair that is not writable is a bug
// and ends the run).
class OpenProbePairs {
  public:
    explicit OpenProbePairs(uint64_t snp_count) : snp_count_(snp_count) {}
    void add(uint32_t snp, float beta, float se) {
        check_added_pair(snp, snp_count_, beta, se);
        snps_.push_back(snp);
        betas_.push_back(beta);
        ses_.push_back(se);
    }
    size_t size() const { return snps_.size(); }
    // Writes the rows twice (the effects' and the SEs' halves).
    void write_rows(FileWriter& out) const;
    const std::vector<uint32_t>& snps() const { return snps_; }
    const std::vector<float>& betas() const { return betas_; }
    const std::vector<float>& ses() const { return ses_; }
    void clear();

  private:
    uint64_t snp_count_;
    std::vector<uint32_t> snps_;
    std::vector<float> betas_, ses_;
};

// The same sparse file for a task whose values would not fit in memory (the
// meta-analysis, the merge): the file is written as the probes come, without
// holding them. The constructor writes a placeholder for the header, V and the
// offsets; end_probe() appends the probe's rows (twice) to the file and its
// values to an unnamed scratch file in the output's folder; write() appends the
// values after the rows and writes the head over the placeholder. Memory holds
// one probe's pairs and the running counts.
class StreamedSparseBesdWriter {
  public:
    // out is open and empty; it must outlive the writer.
    StreamedSparseBesdWriter(FileWriter& out, uint64_t snp_count, uint64_t probe_count);

    // As SparseBesdWriter::add.
    void add(uint32_t snp, float beta, float se) { open_.add(snp, beta, se); }
    void end_probe();
    uint64_t probes_done() const { return probe_end_.size() - 1; }
    uint64_t pair_count() const { return probe_end_.back() + open_.size(); }
    uint64_t value_count() const { return 2 * pair_count(); }

    // Completes the file (every probe closed); once only.
    void write(int32_t sample_size);

  private:
    FileWriter& out_;
    uint64_t snp_count_;
    uint64_t probe_count_;
    OpenProbePairs open_;
    std::vector<uint64_t> probe_end_;  // pairs before the end of each closed probe, 0 first
    ScratchFile values_;
};

// The same sparse file when each probe's pair count is known before its pairs
// (the merge counts them in a first pass): the head is written at once, each
// probe's rows and values go through buffers straight to their places, so
// nothing passes through a scratch file. With `background` a thread writes the
// full buffers while the next are filled (runs given more than one thread). Memory holds one probe's pairs, the
// counts and the buffers. The FileWriter is the writer's own until finish().
class PlannedSparseBesdWriter {
  public:
    // pair_end: P + 1 running totals of the probes' pairs, the first 0. out is
    // open and empty; it must outlive the writer. buffer_bytes: the size of
    // each write (tests make it small).
    PlannedSparseBesdWriter(FileWriter& out, int32_t sample_size, uint64_t snp_count, std::vector<uint64_t> pair_end,
                            bool background, size_t buffer_bytes = size_t{1} << 21);

    // As SparseBesdWriter::add.
    void add(uint32_t snp, float beta, float se) { open_.add(snp, beta, se); }
    // The pairs planned for probe p.
    uint64_t planned_pairs(uint64_t p) const { return pair_end_.at(p + 1) - pair_end_[p]; }
    // Writes the probe; a count other than its planned one is a bug and ends the run.
    void end_probe();
    // Writes the next probe from n pairs the caller holds (none added before),
    // with end_probe's checks, without copying them first.
    void write_probe(const uint32_t* snps, const float* betas, const float* ses, size_t n);
    // The next probe's n pairs filled in place (none added before): the caller
    // puts its SNP indices in rows[0, n) and its betas then its SEs in
    // values[0, 2n), then calls commit_probe(), which checks as end_probe()
    // and ends the run at a pair that is not writable (a bug of the caller).
    // The room is valid until the next call of the writer.
    struct ProbeRoom {
        uint32_t* rows;
        float* values;
    };
    ProbeRoom begin_probe(size_t n);
    void commit_probe();
    uint64_t probes_done() const { return done_; }
    // Writes the last rows and values and waits for every write (a failed
    // write ends the run); every probe must be written.
    void finish();

  private:
    // A region of the file written through the buffers: the next bytes go at `at`.
    struct Region {
        uint64_t at = 0;
        WriteBuffer buffer;
    };
    char* extend(Region& r, size_t bytes);
    void flush(Region& r);
    void check_plan(size_t n) const;
    // commit_probe() after its SNP index check.
    void commit_checked_rows();

    FileWriter& out_;
    uint64_t snp_count_;
    std::vector<uint64_t> pair_end_;
    uint64_t done_ = 0;
    OpenProbePairs open_;
    BackgroundWrites writes_;
    Region rows_, values_;            // row ids and values of whole probes, each in file order
    uint32_t* begun_rows_ = nullptr;  // the probe begun and not yet committed
    const float* begun_values_ = nullptr;
    size_t begun_n_ = 0;
};

// The same sparse file from pairs a task already holds grouped by probe (the
// converters of whole-study tables): probe p's pairs are entries [start[p],
// start[p + 1]) of snps, betas and ses, in the order the file keeps; start has
// P + 1 entries, the first 0. Nothing is copied. A SNP index not below S or a
// start list that is not running totals, or a pair that is not writable, is a
// bug and ends the run.
struct GroupedPairs {
    const std::vector<uint64_t>& start;
    const uint32_t* snps;
    const float* betas;
    const float* ses;
};
void write_grouped_sparse_besd(FileWriter& out, int32_t sample_size, uint64_t snp_count, const GroupedPairs& pairs);

// The same sparse file from arrays already in the body's order (as EqtlData
// holds sparse values): probe p's pairs are [pair_end[p], pair_end[p + 1]),
// each probe's SNP rows stored twice in `rows` and its betas then its SEs in
// `values`, from entry 2 pair_end[p]. Arrays that do not fit the running totals
// (pair_end starting at 0 and never decreasing, 2 pair_end.back() entries in
// each array), a row not below S or a pair that is not writable end the run as
// a bug.
void write_stored_sparse_besd(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                              const std::vector<uint64_t>& pair_end, const UnsetVector<uint32_t>& rows,
                              const UnsetVector<float>& values);

// The header-less legacy layouts, which no command writes any more. Sparse:
// the word 0x40400000 (the float 3.0), V = the number of values, then the
// offsets, the row ids and the values, each array whole and as given (a valid
// file has 2P + 1 offsets and V row ids). Dense: the word 0, after which the
// caller writes each probe's S betas and S SEs by write_legacy_dense_besd_probe.
// A pair that is not writable (of a probe whose two halves the offsets place
// inside the values) is a bug of the caller and ends the run.
void write_legacy_sparse_besd(FileWriter& out, const std::vector<uint64_t>& offsets, const UnsetVector<uint32_t>& rows,
                              const UnsetVector<float>& values);
void write_legacy_dense_besd_word(FileWriter& out);
void write_legacy_dense_besd_probe(FileWriter& out, const float* betas, const float* ses, uint64_t snp_count);

// How the text tables write chromosomes, positions and frequencies; the tasks
// differ (the default is the one of making BESD from text and of merging).
enum class ChrText {
    Number,           // the integer (23 and 24 for X and Y)
    NaBelowOne,       // "NA" below 1, else the integer
    LettersNaMissing  // "X" for 23, "Y" for 24, "NA" for -9, else the integer
};
enum class PositionText {
    Number,      // the integer
    NaBelowOne,  // "NA" below 1
    NaMissing    // "NA" for -9
};
enum class FreqText {
    NaMissing,       // "NA" when |freq + 9| (in single precision) is at most 1e-6
    Number,          // always the number (a missing one prints -9)
    NaExactMissing,  // "NA" only for exactly -9
};
struct BesdTextStyle {
    ChrText chr = ChrText::Number;
    PositionText bp = PositionText::Number;
    FreqText freq = FreqText::NaMissing;
};

// One .esi line: chromosome, SNP, genetic distance, bp, A1, A2, frequency of A1.
struct EsiLine {
    int32_t chr = 0;
    std::string_view snp;
    int32_t genetic_distance = 0;
    int32_t bp = 0;
    std::string_view a1, a2;
    double freq = kBesdMissingValue;  // a float frequency widened, or one computed in double
};
// One .epi line: chromosome, probe, genetic distance, bp, gene, orientation.
struct EpiLine {
    int32_t chr = 0;
    std::string_view probe;
    int32_t genetic_distance = 0;
    int32_t bp = 0;
    std::string_view gene;
    std::string_view orientation;
};

// Writes the line, its seven (six) fields separated by tabs, ended by "\n".
// Frequencies are written with six significant digits (0.25 stays 0.25).
void write_esi_line(FileWriter& out, const EsiLine& line, const BesdTextStyle& style = {});
// The frequency an .esi holds for freq once written and read back: its float
// with six significant digits (0.9999997 is 1, 1e-46 is 0).
float esi_frequency_as_stored(double freq);
void write_epi_line(FileWriter& out, const EpiLine& line, const BesdTextStyle& style = {});
// The same line put at out, which has room for line_room(line) bytes; returns
// its end. For writers that make many lines at once (on several threads).
size_t esi_line_room(const EsiLine& line);
char* put_esi_line(char* out, const EsiLine& line, const BesdTextStyle& style = {});
size_t epi_line_room(const EpiLine& line);
char* put_epi_line(char* out, const EpiLine& line, const BesdTextStyle& style = {});

// The .summary log of the cis/trans/other selection: the header (the windows
// in Kb, the two thresholds in %e notation, the legend and the column line),
// then one line per probe.
void write_selection_summary_header(FileWriter& out, int cis_wind_kb, int trans_wind_kb, double trans_p,
                                    double other_p);
// One trans region of a probe's line: <chr,start,end,count>.
struct SummaryRegion {
    int32_t chr = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t snp_count = 0;
};
// One probe's line: {probe,chr,bp}, [chr,first cis bp,last cis bp,count] ("[]"
// without cis SNPs), the regions ("<>" without any) and (other count) ("()"
// without any), tab-separated, ended by "\n".
struct SummaryLine {
    std::string_view probe_id;
    int32_t probe_chr = 0;
    int32_t probe_bp = 0;
    uint64_t cis_count = 0;
    int32_t cis_first_bp = 0;
    int32_t cis_last_bp = 0;
    const std::vector<SummaryRegion>* regions = nullptr;
    uint64_t other_count = 0;
};
void write_selection_summary_line(FileWriter& out, const SummaryLine& line);
// The same line appended to a text.
void append_selection_summary_line(std::string& out, const SummaryLine& line);
