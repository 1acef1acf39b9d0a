/*
 * Opens, checks and reads .besd files in their dense and sparse variants. check_besd turns the
 * leading word into a format, compares the caller's counts and the expected size with the file,
 * and fills a BesdLayout; the readers use its offsets to seek, so they need a layout made from the
 * same file. In sparse files each probe owns two equally long runs, effects then standard errors,
 * and the same column offsets index both the row ids and the values. Row ids are checked as they
 * are read, because they later serve as SNP indexes.
 */
#include "data/besd_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/parallel_jobs.h"

// A word outside the listed ones becomes Unsupported, which check_besd refuses and read_besd_head
// passes on without an error.
BesdFormat besd_format_of_word(int32_t word) {
    switch (word) {
        case kBesdDenseWord:
            return BesdFormat::Dense;
        case kBesdSparseWord:
            return BesdFormat::Sparse;
        case kBesdLegacyDenseWord:
            return BesdFormat::LegacyDense;
        case kBesdLegacySparseWord:
            return BesdFormat::LegacySparse;
        case kBesdOldSparseIntWord:
            return BesdFormat::OldSparseInt;
        case kBesdOldSparseFloatWord:
            return BesdFormat::OldSparseFloat;
        default:
            return BesdFormat::Unsupported;
    }
}

bool besd_format_is_sparse(BesdFormat f) {
    return f == BesdFormat::Sparse || f == BesdFormat::LegacySparse || f == BesdFormat::OldSparseInt ||
           f == BesdFormat::OldSparseFloat;
}

void besd_ruined(const std::string& file, const std::string& problem) {
    fail_stdout(problem + "\nERROR: wrong value number. File " + file + " is ruined.\n");
}

namespace {
// Counts of the float-only variant are exact only up to 2^24.
constexpr double kFloatExact = 16777216.0;

// a * b + c in 64 bits; false on overflow.
bool mul_add(uint64_t a, uint64_t b, uint64_t c, uint64_t& out) {
    // The 128-bit sum cannot wrap: even with all three inputs at 2^64 - 1 it stays below 2^128.
    // out is written last, so it may be the same variable as c.
    unsigned __int128 v = static_cast<unsigned __int128>(a) * b + c;
    if (v > UINT64_MAX) return false;
    out = static_cast<uint64_t>(v);
    return true;
}

uint64_t saturating_times4(uint64_t v) { return v > UINT64_MAX / 4 ? UINT64_MAX : 4 * v; }

// A float count, offset or row of the float-only variant as an integer.
bool float_to_count(float f, uint64_t& out) {
    double d = static_cast<double>(f);
    // The negated range test also refuses NaN, for which every comparison is false. 3.0 gives 3,
    // while 2.5 and -1 are refused. Above 2^24 a float can no longer tell neighbouring whole
    // numbers apart.
    if (!(d >= 0 && d <= kFloatExact) || d != std::floor(d)) return false;
    out = static_cast<uint64_t>(d);
    return true;
}

void check_header(BinaryReader& r, const std::string& file, BesdLayout& l, bool report) {
    int32_t words[15];
    // All 15 words are read although three are used: this moves the reader to byte 4 + 15 * 4 =
    // 64, where the body starts.
    for (int32_t& w : words) w = r.read_i32("BESD header");
    l.sample_size = words[0];
    if (report && l.sample_size != -9) std::printf("The sample size is %d.\n", l.sample_size);
    // Compared as signed 64-bit numbers, so a negative word stays negative and cannot match an
    // ordinary count.
    if (static_cast<int64_t>(words[1]) != static_cast<int64_t>(l.snp_count))
        fail_stdout(
            "ERROR: The SNPs in your .esi file are not in consistency with the one in "
            ".besd file " +
            file + ".\n");
    if (static_cast<int64_t>(words[2]) != static_cast<int64_t>(l.probe_count))
        fail_stdout(
            "ERROR: The probes in your .epi file are not in consistency with the one in "
            ".besd file " +
            file + ".\n");
}

void check_dense_size(BinaryReader& r, const std::string& file, BesdLayout& l) {
    uint64_t per_probe = 0, values = 0, expected = 0;
    // Each SNP takes 8 bytes per probe, a float effect and a float standard error. 1000 SNPs and
    // 10 probes after a 64-byte header need 64 + 80000 = 80064 bytes. An overflow counts as a
    // mismatch.
    bool ok = mul_add(8, l.snp_count, 0, per_probe) && mul_add(per_probe, l.probe_count, 0, values) &&
              mul_add(1, values, l.body_offset, expected);
    if (ok && expected == r.size()) return;
    std::printf("The file size is %llu %llu + %llu \n", static_cast<unsigned long long>(r.size()),
                static_cast<unsigned long long>(l.body_offset), static_cast<unsigned long long>(values));
    fail_stdout("ERROR: wrong value number. File " + file + " is ruined.\n");
}

// Size rule of the sparse variants: header + count + offsets + rows + values.
void check_sparse_size(BinaryReader& r, const std::string& file, const BesdLayout& l, uint64_t head,
                       uint64_t count_bytes, uint64_t offset_bytes) {
    // Two starts per probe plus one closing end.
    const uint64_t n_off = 2 * l.probe_count + 1;
    uint64_t expected = 0, offsets = 0;
    // Each entry takes 8 bytes, a 4-byte row id and a 4-byte value. A Sparse file with 2 probes
    // and 6 entries needs 64 + 8 + 5 * 8 + 6 * 8 = 160 bytes.
    bool ok = mul_add(offset_bytes, n_off, head + count_bytes, expected) && mul_add(offset_bytes, n_off, 0, offsets) &&
              mul_add(8, l.value_count, expected, expected);
    if (ok && expected == r.size()) return;
    std::printf("The file size is %llu %llu + %llu + %lld + %lld + %lld \n", static_cast<unsigned long long>(r.size()),
                static_cast<unsigned long long>(head), static_cast<unsigned long long>(count_bytes),
                static_cast<long long>(offset_bytes * n_off), static_cast<long long>(saturating_times4(l.value_count)),
                static_cast<long long>(saturating_times4(l.value_count)));
    if (l.format == BesdFormat::Sparse || l.format == BesdFormat::LegacySparse)
        fail_stdout("ERROR: wrong value number. File " + file + " is ruined.\n");
    fail_stdout("ERROR: failed in binary file check.\n");
}

// Loads the offsets, widened to 64 bits whatever their stored type, and proves the rules that the
// probe readers rely on without testing again.
void read_offsets(BinaryReader& r, const std::string& file, BesdLayout& l) {
    const uint64_t n_off = 2 * l.probe_count + 1;
    l.column_offsets.resize(n_off);  // bounded: the size check has passed
    if (l.format == BesdFormat::Sparse || l.format == BesdFormat::LegacySparse) {
        r.read_u64s(l.column_offsets.data(), n_off, "column offsets");
    } else if (l.format == BesdFormat::OldSparseInt) {
        std::vector<uint32_t> off(n_off);
        r.read_u32s(off.data(), n_off, "column offsets");
        for (uint64_t i = 0; i < n_off; ++i) l.column_offsets[i] = off[i];
    } else {
        std::vector<float> off(n_off);
        r.read_f32s(off.data(), n_off, "column offsets");
        for (uint64_t i = 0; i < n_off; ++i)
            if (!float_to_count(off[i], l.column_offsets[i]))
                besd_ruined(file, format_text("Column offset %llu of the file is not a whole "
                                              "number up to 2^24.",
                                              static_cast<unsigned long long>(i)));
    }
    const std::vector<uint64_t>& o = l.column_offsets;
    if (o[0] != 0) besd_ruined(file, "The first column offset of the file is not 0.");
    // Offsets 0, 3, 6, 8, 10 give probe 0 effects at entries 0 to 2 and standard errors at 3 to 5,
    // then probe 1 at 6 to 7 and 8 to 9.
    for (uint64_t p = 0; p < l.probe_count; ++p) {
        uint64_t a = o[2 * p], b = o[2 * p + 1], c = o[2 * p + 2];
        if (b < a || c < b)
            besd_ruined(file,
                        format_text("The column offsets of probe %llu decrease.", static_cast<unsigned long long>(p)));
        // Equal halves let one length n describe both runs. They also make each o[2p] even, which
        // read_sparse_store needs when it halves that offset.
        if (b - a != c - b)
            besd_ruined(file, format_text("The effect and SE halves of probe %llu differ in "
                                          "length.",
                                          static_cast<unsigned long long>(p)));
    }
    // As the offsets never decrease, this last one bounds them all, so entries addressed through
    // them stay inside the row and value arrays.
    if (o[n_off - 1] != l.value_count)
        besd_ruined(file, "The last column offset of the file differs from its value count.");
}

void open_sparse(BinaryReader& r, const std::string& file, BesdLayout& l) {
    // Taken before the value count is read: 64 for Sparse, and 4 for the variants with no header
    // after the format word.
    l.body_offset = r.offset();
    uint64_t count_bytes = 8, offset_bytes = 8;
    if (l.format == BesdFormat::OldSparseFloat) {
        float v = r.read_f32("value count");
        if (!float_to_count(v, l.value_count))
            besd_ruined(file, "The value count of the file is not a whole number up to 2^24.");
        // The float-only variant stores both count and offsets in 4 bytes; OldSparseInt has an
        // 8-byte count but 4-byte offsets.
        count_bytes = offset_bytes = 4;
    } else {
        l.value_count = r.read_u64("value count");
        if (l.format == BesdFormat::OldSparseInt) offset_bytes = 4;
    }
    // Must come before read_offsets, which allocates by the probe count and relies on the file
    // being large enough.
    check_sparse_size(r, file, l, l.body_offset, count_bytes, offset_bytes);
    read_offsets(r, file, l);
    // Row ids follow the offsets directly, and values follow the row ids. In a Sparse file with 2
    // probes and 6 entries they start at bytes 112 and 136.
    l.row_ids_offset = r.offset();
    l.values_offset = l.row_ids_offset + 4 * l.value_count;
}
}  // namespace

// Rewinds first, so it works from any position of an open reader, and on success leaves the reader
// at byte 4. A file under 4 bytes gives false and leaves word unchanged.
bool read_besd_word(BinaryReader& r, int32_t& word) {
    r.seek(0);
    if (r.size() < 4) return false;
    word = r.read_i32("format word");
    return true;
}

int32_t read_besd_word_or_fail(BinaryReader& r) {
    int32_t word = 0;
    if (!read_besd_word(r, word)) besd_ruined(r.path(), "The file is shorter than its format word.");
    return word;
}

// Reads only the head and compares nothing with SNP or probe counts. When the format has no sample
// size, or the file ends before it, sample_size keeps the default of BesdHead.
BesdHead read_besd_head(const std::string& file) {
    BinaryReader r;
    open_besd_file(r, file);
    BesdHead head;
    head.word = read_besd_word_or_fail(r);
    const BesdFormat f = besd_format_of_word(head.word);
    if ((f == BesdFormat::Dense || f == BesdFormat::Sparse) && r.remaining() >= 4)
        head.sample_size = r.read_i32("sample size");
    return head;
}

void open_besd_file(BinaryReader& r, const std::string& file) {
    // Cleared so that an error from an earlier call is not reported; a failed open that sets no
    // errno is shown with the EISDIR text.
    errno = 0;
    if (!r.open(file))
        fail_stderr(format_text("%s: Couldn't open file %s\n", file.c_str(), std::strerror(errno ? errno : EISDIR)));
}

void open_besd(BinaryReader& r, const std::string& file, uint64_t snp_count, uint64_t probe_count, BesdLayout& l) {
    open_besd_file(r, file);
    check_besd(r, snp_count, probe_count, l);
}

// Needs an open reader and the SNP and probe counts the caller expects. With report false the
// sample size and the old-format notice are not printed, but a mismatch still fails.
void check_besd(BinaryReader& r, uint64_t snp_count, uint64_t probe_count, BesdLayout& l, bool report) {
    const std::string& file = r.path();
    r.seek(0);
    // Drops what an earlier file left in the layout, such as offsets and the rows_seen bitmap
    // sized for another SNP count.
    l = BesdLayout();
    l.snp_count = snp_count;
    l.probe_count = probe_count;
    l.format = besd_format_of_word(read_besd_word_or_fail(r));
    switch (l.format) {
        case BesdFormat::Unsupported:
            fail_stdout(
                "ZOX doesn't support this format. Please use NEBO to transform it to ZOX "
                "format.\n");
        case BesdFormat::OldSparseInt:
        case BesdFormat::OldSparseFloat:
            if (report)
                std::printf(
                    "This is an old file format. Please use --make-besd to update the file "
                    "format.\n");
            break;
        case BesdFormat::Dense:
        case BesdFormat::Sparse:
            // Tested before the header is read, so a short file is reported as ruined with this
            // reason.
            if (r.size() < 64) besd_ruined(file, "The file is shorter than its 64-byte header.");
            check_header(r, file, l, report);
            break;
        default:
            break;
    }
    if (besd_format_is_sparse(l.format)) {
        open_sparse(r, file, l);
    } else {
        // For LegacyDense this is 4, as only the format word has been read; for Dense it is 64.
        l.body_offset = r.offset();
        check_dense_size(r, file, l);
    }
}

// beta and se must each have room for snp_count floats. A probe's effects lie directly before its
// standard errors, so one seek serves both reads: with 1000 SNPs and a body at 64, probe 3 starts
// at 64 + 24000 = 24064.
void read_dense_probe(BinaryReader& r, const BesdLayout& l, uint64_t p, float* beta, float* se) {
    if (p >= l.probe_count) r.fail("probe index beyond the probes of the file");
    r.seek(l.body_offset + 8 * l.snp_count * p);  // within the checked file size
    r.read_f32s(beta, l.snp_count, "effects");
    r.read_f32s(se, l.snp_count, "standard errors");
}

namespace {
// Reads n row ids starting at entry `first` into rows (float-only variant converted).
void read_rows(BinaryReader& r, const BesdLayout& l, uint64_t first, uint64_t n, uint32_t* rows,
               std::vector<float>& scratch) {
    r.seek(l.row_ids_offset + 4 * first);
    if (l.format != BesdFormat::OldSparseFloat) {
        r.read_u32s(rows, n, "row ids");
        return;
    }
    // scratch may be the caller's own output vector, as in read_sparse_probe_rows_and_ses; it ends
    // with n elements and its contents are overwritten.
    scratch.resize(n);
    r.read_f32s(scratch.data(), n, "row ids");
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t v = 0;
        // Out-of-range rows are refused by check_probe_rows.
        rows[i] = float_to_count(scratch[i], v) ? static_cast<uint32_t>(v) : UINT32_MAX;
    }
}

// Checks the first `count` rows of probe p against S.
void check_rows_below_snp_count(BinaryReader& r, const BesdLayout& l, uint64_t p, const uint32_t* rows,
                                uint64_t count) {
    // The common case in one pass the compiler vectorises; the failing row is looked for only then.
    uint32_t top = 0;
    for (uint64_t i = 0; i < count; ++i) top = std::max(top, rows[i]);
    // The count test is needed for an empty run when there are no SNPs, since top = 0 is then not
    // below snp_count.
    if (count == 0 || top < l.snp_count) return;
    for (uint64_t i = 0; i < count; ++i)
        if (rows[i] >= l.snp_count)
            besd_ruined(
                r.path(),
                format_text("Probe %llu stores row id %llu, beyond the %llu SNPs.", static_cast<unsigned long long>(p),
                            static_cast<unsigned long long>(rows[i]), static_cast<unsigned long long>(l.snp_count)));
}

// Whether rows[0 .. n) rise strictly (no row twice, the last the largest), in
// one pass the compiler vectorises.
bool rows_rise(const uint32_t* rows, uint64_t n) {
    uint32_t fall = 0;
    // Equal neighbours count as a fall, so 5, 9, 9 fails. A run of one row passes without a
    // comparison.
    for (uint64_t i = 1; i < n; ++i) fall |= rows[i - 1] >= rows[i];
    return fall == 0;
}

// seen: one bit per SNP, all clear before and after.
void check_probe_rows(BinaryReader& r, const BesdLayout& l, uint64_t p, const uint32_t* rows, uint64_t n,
                      std::vector<uint64_t>& seen) {
    if (n == 0) return;  // an empty probe's rows may be a null pointer
    // The halves are compared whole; rows stored in rising order (as the
    // writers store them) then hold no SNP twice and are below S when the
    // last one is. Other probes take the full checks, in their order.
    const bool halves_equal = std::memcmp(rows, rows + n, 4 * n) == 0;
    if (halves_equal && rows[n - 1] < l.snp_count && rows_rise(rows, n)) return;
    // Must precede the bitmap below, where a row id selects the word: an id at or beyond snp_count
    // could index past its end.
    check_rows_below_snp_count(r, l, p, rows, 2 * n);
    if (!halves_equal)
        for (uint64_t i = 0; i < n; ++i)
            if (rows[i] != rows[n + i])
                besd_ruined(r.path(), format_text("The SE half of probe %llu lists other SNPs than its effects.",
                                                  static_cast<unsigned long long>(p)));
    // A SNP stored twice in one probe would enter its tests twice.
    if (seen.size() != (l.snp_count + 63) / 64) seen.assign((l.snp_count + 63) / 64, 0);
    // n means no repeat was found; otherwise this is the position of the first repeated row.
    uint64_t twice = n;
    for (uint64_t i = 0; i < n && twice == n; ++i) {
        // Row 130 uses bit 2 of word 2, as 130 = 2 * 64 + 2.
        uint64_t& word = seen[rows[i] >> 6];
        const uint64_t bit = uint64_t{1} << (rows[i] & 63);
        if (word & bit) twice = i;
        word |= bit;
    }
    // Clears every word the probe may have touched, before any failure is reported, so the next
    // probe starts with an empty bitmap. Zeroing whole words is enough because no bits were set on
    // entry.
    for (uint64_t i = 0; i < n; ++i) seen[rows[i] >> 6] = 0;
    if (twice < n)
        besd_ruined(r.path(),
                    format_text("Probe %llu stores row id %llu (line %llu of the .esi) twice.",
                                static_cast<unsigned long long>(p), static_cast<unsigned long long>(rows[twice]),
                                static_cast<unsigned long long>(rows[twice]) + 1));
}

// Uses the bitmap kept in the layout, so it must not run on several threads with one layout;
// read_sparse_store passes a bitmap per worker instead.
void check_probe_rows(BinaryReader& r, const BesdLayout& l, uint64_t p, const uint32_t* rows, uint64_t n) {
    check_probe_rows(r, l, p, rows, n, l.rows_seen);
}
}  // namespace

// Leaves 2n row ids in rows, the effects' half and then the standard errors' half, and returns n,
// the length of one half. An empty probe gives 0 and an empty vector.
uint64_t read_sparse_probe_rows(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows) {
    if (p >= l.probe_count) r.fail("probe index beyond the probes of the file");
    const uint64_t first = l.column_offsets[2 * p];
    const uint64_t n = l.column_offsets[2 * p + 1] - first;
    rows.resize(2 * n);
    if (n == 0) return 0;
    std::vector<float> scratch;  // for the float-only variant
    // The two halves are adjacent, so a single read of 2n entries from the first offset covers
    // both.
    read_rows(r, l, first, 2 * n, rows.data(), scratch);
    check_probe_rows(r, l, p, rows.data(), n);
    return n;
}

// values must have room for 2n floats, n being what read_sparse_probe_rows returns for the same
// probe. The effects fill the first n and the standard errors the rest, in the order of the row
// ids.
void read_sparse_probe_values(BinaryReader& r, const BesdLayout& l, uint64_t p, float* values) {
    if (p >= l.probe_count) r.fail("probe index beyond the probes of the file");
    const uint64_t first = l.column_offsets[2 * p];
    const uint64_t n = l.column_offsets[2 * p + 1] - first;
    if (n == 0) return;
    r.seek(l.values_offset + 4 * first);
    r.read_f32s(values, 2 * n, "values");
}

void read_sparse_probe(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows,
                       std::vector<float>& values) {
    // The rows come first: they give n for sizing values, and a probe with bad row ids fails
    // before its values are read.
    const uint64_t n = read_sparse_probe_rows(r, l, p, rows);
    values.resize(2 * n);
    read_sparse_probe_values(r, l, p, values.data());
}

// Reads one half of the row ids and the standard errors, leaving the effects unread. Only the
// range of the ids is checked: the halves are not compared and repeats are not looked for, unlike
// in read_sparse_probe_rows.
void read_sparse_probe_rows_and_ses(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows,
                                    std::vector<float>& ses) {
    if (p >= l.probe_count) r.fail("probe index beyond the probes of the file");
    const uint64_t first = l.column_offsets[2 * p];
    const uint64_t n = l.column_offsets[2 * p + 1] - first;
    rows.resize(n);
    ses.resize(n);
    if (n == 0) return;
    // ses doubles as the scratch space for converting float row ids; its contents are replaced by
    // the standard errors below.
    read_rows(r, l, first, n, rows.data(), ses);
    check_rows_below_snp_count(r, l, p, rows.data(), n);
    // Skips the effects: for a probe with offsets 0, 3, 6 the standard errors start at entry 3.
    r.seek(l.values_offset + 4 * (first + n));
    r.read_f32s(ses.data(), n, "values");
}

// The store copies row ids as raw 32-bit integers, so the float-only variant, whose ids need
// converting, is left out.
bool besd_reads_into_store(const BesdLayout& l, int threads) {
    return threads > 1 && l.probe_count > 1 && besd_format_is_sparse(l.format) &&
           l.format != BesdFormat::OldSparseFloat;
}

// The rows of the probes of part k are read in runs of whole probes of up to
// kRunEntries entries (one probe more when it is longer) into a buffer of the
// worker, checked there in probe order, and the effects' half of each is kept;
// the pages of the values' view are touched in parts beside them, so that
// their faults are taken on all threads. The first failing part in probe
// order gives the error.
std::shared_ptr<SparseStore> read_sparse_store(BinaryReader& r, const BesdLayout& l, int threads) {
    auto store = std::make_shared<SparseStore>();
    const uint64_t v = l.value_count, probes = l.probe_count;
    // Holds one row id per effect, half of all entries, because check_probe_rows proves that the
    // standard errors' half repeats the same ids.
    store->row_block = PageBlock::anonymous(static_cast<size_t>(4 * (v / 2)));  // v is below the file size
    store->value_view = r.map_at(l.values_offset, 4 * v, "values");
    uint32_t* kept = static_cast<uint32_t*>(store->row_block.data());
    store->rows = kept;
    // The remainder is the distance from a page start to the first value: with 4096-byte pages and
    // values at byte 10000 it is 1808. With no entries the pointer keeps its default.
    if (v > 0)
        store->values = reinterpret_cast<const float*>(static_cast<const char*>(store->value_view.data()) +
                                                       l.values_offset % static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
    const float* values = store->values;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // At most 8 parts per thread and never more than one per probe: 4 threads and 100 probes give
    // 32 parts, while 20 probes give 20.
    const uint64_t parts = std::min<uint64_t>(probes, static_cast<uint64_t>(threads) * 8);
    const uint64_t touch_parts = prefault_part_count(values, 4 * v, threads);
    const std::vector<uint64_t>& o = l.column_offsets;
    constexpr uint64_t kRunEntries = uint64_t{1} << 16;
    struct Buffers {
        std::vector<uint32_t> rows;
        std::vector<uint64_t> seen;
    };
    // Each worker uses only its own entry, so row buffers and bitmaps need no lock and are reused
    // from job to job.
    std::vector<Buffers> buffers(static_cast<size_t>(threads));
    run_parallel_jobs(threads, static_cast<int64_t>(parts + touch_parts), [&](int worker, int64_t job) {
        // Jobs below parts read row ids; the numbers from parts upwards touch pages of the values.
        if (static_cast<uint64_t>(job) >= parts) {
            const auto [first, last] = prefault_part_bounds(values, 4 * v, touch_parts, job - parts);
            char sum = 0;
            // One byte per page is enough to bring it in, and the volatile access keeps the load
            // from being optimised away.
            for (uintptr_t at = first; at < last; at += page) sum += *reinterpret_cast<const volatile char*>(at);
            (void)sum;
            return;
        }
        Buffers& b = buffers[static_cast<size_t>(worker)];
        if (b.seen.empty()) b.seen.assign((l.snp_count + 63) / 64, 0);
        const uint64_t end = part_start(probes, parts, static_cast<uint64_t>(job) + 1);
        for (uint64_t p = part_start(probes, parts, static_cast<uint64_t>(job)); p < end;) {
            const uint64_t first = o[2 * p];
            // A run holds at least one probe, however long. With 20000 entries per probe it takes
            // three, as a fourth would exceed 65536.
            uint64_t q = p + 1;
            while (q < end && o[2 * q + 2] - first <= kRunEntries) ++q;
            const uint64_t entries = o[2 * q] - first;
            if (b.rows.size() < entries) b.rows.resize(entries);
            // The offset is passed with the read, so a worker does not depend on a seek made by
            // another.
            r.read_at(l.row_ids_offset + 4 * first, b.rows.data(), 4 * entries, "row ids");
            for (; p < q; ++p) {
                const uint32_t* rows = b.rows.data() + (o[2 * p] - first);
                const uint64_t n = o[2 * p + 1] - o[2 * p];
                check_probe_rows(r, l, p, rows, n, b.seen);
                // Halving the offset closes the gaps left by the dropped halves: with offsets 0,
                // 3, 6, 8, 10 probe 1 is stored from entry 3. Probes get separate ranges, so
                // workers can write without locking.
                if (n > 0) std::memcpy(kept + o[2 * p] / 2, rows, 4 * n);
            }
        }
    });
    return store;
}

// Loads all row ids, both halves, and all values into memory, indexed by the same column offsets
// as in the file.
void read_sparse_all(BinaryReader& r, const BesdLayout& l, UnsetVector<uint32_t>& rows, UnsetVector<float>& values) {
    const uint64_t v = l.value_count;
    rows.resize(v);
    values.resize(v);
    // The float-only variant is converted in slices to bound the scratch memory.
    const uint64_t slice = l.format == BesdFormat::OldSparseFloat ? (1u << 20) : v;
    std::vector<float> scratch;
    for (uint64_t first = 0; first < v; first += slice) {
        uint64_t n = std::min(slice, v - first);
        read_rows(r, l, first, n, rows.data() + first, scratch);
    }
    // Runs after all slices are in, since a probe may cross a slice border and its two halves are
    // compared whole.
    for (uint64_t p = 0; p < l.probe_count; ++p) {
        const uint64_t a = l.column_offsets[2 * p];
        check_probe_rows(r, l, p, rows.data() + a, l.column_offsets[2 * p + 1] - a);
    }
    r.seek(l.values_offset);
    r.read_f32s(values.data(), v, "values");
}
