/*
 * Writes .besd files, dense or sparse, together with the text lines of the .esi, .epi and
 * selection summary files. DenseBesdWriter sends its header at construction and then one block of
 * effects and SEs per probe, so it never holds more than one probe. SparseBesdWriter gathers pairs
 * in memory until all probes are ended, because the offsets and rows stand before the values in
 * the file. The sparse head is made in one place and handed to a callback, which lets it go out in
 * sequence or at fixed positions. Calls that would make the file disagree with its declared counts
 * end the run.
 */
#include "data/besd_write.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>

#include "common/error.h"
#include "common/number_text.h"
#include "data/besd_format.h"
#include "data/field_values.h"

namespace {

// The header stores both counts as signed 32-bit words, so a larger count could not be read back.
constexpr uint64_t kMaxHeaderCount = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());

// The values of chunked arrays go out as they lie in memory: the file is
// little-endian, as every host this builds on.
static_assert(sizeof(float) == 4 && sizeof(uint32_t) == 4, "32-bit values");

// A chunked array need not be contiguous, so [from, to) goes out as one write for each contiguous
// run.
template <class T>
void write_run(FileWriter& out, const ChunkedArray<T>& a, uint64_t from, uint64_t to) {
    a.for_each_run(from, to, [&](const T* data, size_t n) { out.write(data, n * sizeof(T)); });
}

char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Which codes become text depends on the style. NaBelowOne turns 0 and -9 into NA but leaves 23 as
// a number. LettersNaMissing gives X for 23, Y for 24 and NA for -9 only, so 0 is still printed as
// 0.
char* put_chr(char* out, int32_t chr, ChrText style) {
    if (style == ChrText::NaBelowOne && chr < 1) return put_text(out, "NA");
    if (style == ChrText::LettersNaMissing) {
        if (chr == 23) return put_text(out, "X");
        if (chr == 24) return put_text(out, "Y");
        if (chr == -9) return put_text(out, "NA");
    }
    return put_integer(out, chr);
}

// NaBelowOne hides every position under 1, while NaMissing hides just -9 and prints 0 as it is.
char* put_position(char* out, int32_t bp, PositionText style) {
    if ((style == PositionText::NaBelowOne && bp < 1) || (style == PositionText::NaMissing && bp == -9))
        return put_text(out, "NA");
    return put_integer(out, bp);
}

// NaMissing narrows the frequency to float and applies the missing test used for SEs, whereas
// NaExactMissing compares the double itself with the missing value. Other frequencies get six
// significant digits.
char* put_freq(char* out, double freq, FreqText style) {
    if ((style == FreqText::NaMissing && besd_se_is_missing(static_cast<float>(freq))) ||
        (style == FreqText::NaExactMissing && freq == kBesdMissingValue))
        return put_text(out, "NA");
    return put_number(out, freq, NumberForm::General, 6);
}

// The numbers and tabs of a table line.
constexpr size_t kLineNumbersRoom = 3 * kIntegerTextRoom + number_text_room(NumberForm::General, 6) + 8;

// Writes a line of at most `room` bytes made by put: from a buffer on the
// stack when it fits there, else from one of its size.
template <class Put>
void write_line(FileWriter& out, size_t room, Put&& put) {
    // put writes without any bounds check, so room must be a true upper bound for the line. The
    // number of bytes sent comes from the end pointer that put returns, not from room.
    char small[512];
    std::string large;
    char* buf = small;
    if (room > sizeof small) {
        large.resize(room);
        buf = large.data();
    }
    out.write(buf, static_cast<size_t>(put(buf) - buf));
}

}  // namespace

namespace {
// Hands out the bytes of a file part in order.
using Emit = std::function<void(const void*, size_t)>;

void emit_besd_header(const Emit& emit, const std::string& path, int32_t format_word, int32_t sample_size,
                      uint64_t snp_count, uint64_t probe_count) {
    // Checked before the casts below, which would otherwise turn a count above 2147483647 into a
    // different number. If both counts are too large, the message names the SNPs.
    if (snp_count > kMaxHeaderCount || probe_count > kMaxHeaderCount) {
        const bool snps = snp_count > kMaxHeaderCount;
        fail_stdout(format_text("ERROR: %s cannot hold %" PRIu64 " %s: a BESD file holds at most 2147483647.\n",
                                path.c_str(), snps ? snp_count : probe_count, snps ? "SNPs" : "probes"));
    }
    int32_t words[16];
    words[0] = format_word;
    words[1] = sample_size;
    words[2] = static_cast<int32_t>(snp_count);
    words[3] = static_cast<int32_t>(probe_count);
    for (int i = 4; i < 16; ++i) words[i] = -9;
    emit(words, sizeof words);
}

// pair_end holds running ends counted in pairs, with a leading 0, so it has one entry more than
// there are probes and must not be empty. The file counts single values, hence the doubling. For
// pair_end {0, 3, 5} the value count is 10 and the offsets are 0, 3, 6, 8, 10: probe 0 has its
// betas in [0, 3) and SEs in [3, 6), probe 1 in [6, 8) and [8, 10).
void emit_sparse_besd_head(const Emit& emit, const std::string& path, int32_t sample_size, uint64_t snp_count,
                           const std::vector<uint64_t>& pair_end) {
    const uint64_t probes = pair_end.size() - 1;
    emit_besd_header(emit, path, kBesdSparseWord, sample_size, snp_count, probes);
    const uint64_t values = 2 * pair_end.back();
    emit(&values, 8);
    // Offsets in 64 KiB pieces.
    std::vector<uint64_t> offsets;
    offsets.reserve(8192);
    offsets.push_back(0);
    for (uint64_t p = 0; p < probes; ++p) {
        const uint64_t base = 2 * pair_end[p];
        const uint64_t n = pair_end[p + 1] - pair_end[p];
        offsets.push_back(base + n);
        offsets.push_back(base + 2 * n);
        // Offsets are added in twos after the leading 0, so the first piece goes out with 8193
        // entries and later ones with 8192. The test is therefore "at least" and not "equal".
        if (offsets.size() >= 8192) {
            emit(offsets.data(), offsets.size() * sizeof(uint64_t));
            offsets.clear();
        }
    }
    // Sends what is left, which is nothing when the last probe has just completed a piece.
    emit(offsets.data(), offsets.size() * sizeof(uint64_t));
}
}  // namespace

void write_besd_header(FileWriter& out, int32_t format_word, int32_t sample_size, uint64_t snp_count,
                       uint64_t probe_count) {
    emit_besd_header([&](const void* d, size_t n) { out.write(d, n); }, out.path(), format_word, sample_size, snp_count,
                     probe_count);
}

DenseBesdWriter::DenseBesdWriter(FileWriter& out, uint64_t snp_count, uint64_t probe_count, int32_t sample_size)
    : out_(out), snp_count_(snp_count), probe_count_(probe_count) {
    // The header is written at once, so out must stand at the start of the file and both counts
    // must be final by now.
    write_besd_header(out, kBesdDenseWord, sample_size, snp_count, probe_count);
    try {
        // One probe's block, the effects of all SNPs and then their SEs. It starts as missing, so
        // a SNP the caller does not set is stored as a missing pair.
        block_.assign(2 * snp_count, kBesdMissingValue);
    } catch (const std::bad_alloc&) {
        fail_stdout("ERROR: failed to allocate write buffer for file " + out.path() + ".\n");
    }
}

// write_probe leaves the block as it was, so a caller that sets only some SNPs has to clear it
// between probes or values of the previous probe are written again.
void DenseBesdWriter::clear_probe() { std::fill(block_.begin(), block_.end(), kBesdMissingValue); }

void DenseBesdWriter::write_probe() { write_probe(block_.data()); }

// The argument must hold 2 * snp_count_ floats. Both the probe count and the pairs are checked
// before any byte is sent, so a rejected probe leaves no partial block behind.
void DenseBesdWriter::write_probe(const float* betas_then_ses) {
    if (probes_written_ >= probe_count_)
        fail_stdout("ERROR: more probes than the " + std::to_string(probe_count_) + " of " + out_.path() +
                    ". Please report this bug.\n");
    check_writable_pairs(betas_then_ses, betas_then_ses + snp_count_, snp_count_, out_.path());
    out_.write(betas_then_ses, 2 * snp_count_ * sizeof(float));
    ++probes_written_;
}

// A file with fewer blocks than its header declares would fail the exact size check on opening, so
// the shortfall is reported here. Callers must call this themselves after the last probe.
void DenseBesdWriter::finish() {
    if (probes_written_ != probe_count_)
        fail_stdout(format_text("ERROR: %" PRIu64 " of %" PRIu64 " probes written to %s. Please report this bug.\n",
                                probes_written_, probe_count_, out_.path().c_str()));
}

SparseBesdWriter::SparseBesdWriter(uint64_t snp_count, uint64_t probe_count)
    : snp_count_(snp_count), probe_count_(probe_count) {
    probe_end_.reserve(probe_count + 1);
    // The leading 0 lets probe p always be the range from entry p to entry p + 1, and gives
    // discard_probe an end to return to before any probe is closed.
    probe_end_.push_back(0);
}

void fail_besd_snp_index(uint32_t snp, uint64_t snp_count) {
    fail_stdout(format_text("ERROR: SNP index %u is not below the %" PRIu64 " SNPs of the data set. Please report "
                            "this bug.\n",
                            snp, snp_count));
}

void write_sparse_besd_head(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                            const std::vector<uint64_t>& pair_end) {
    emit_sparse_besd_head([&](const void* d, size_t n) { out.write(d, n); }, out.path(), sample_size, snp_count,
                          pair_end);
}

// Writes from byte 0 whatever has been written already, with at moving on by the size of each
// piece. The head takes 64 + 8 + 8 * (2P + 1) bytes, 112 for two probes, and so depends only on
// the number of probes and not on how many pairs they hold.
void write_sparse_besd_head_at_start(FileWriter& out, int32_t sample_size, uint64_t snp_count,
                                     const std::vector<uint64_t>& pair_end) {
    uint64_t at = 0;
    const Emit emit = [&](const void* d, size_t n) {
        out.write_at(at, d, n);
        at += n;
    };
    emit_sparse_besd_head(emit, out.path(), sample_size, snp_count, pair_end);
}

// Everything added since the last end becomes this probe. If nothing was added, the same end is
// stored again, which gives a probe with zero pairs.
void SparseBesdWriter::end_probe() {
    if (probes_done() >= probe_count_)
        fail_stdout("ERROR: more probes than the " + std::to_string(probe_count_) +
                    " of the data set. Please report this bug.\n");
    probe_end_.push_back(snps_.size());
}

// Cuts the three arrays back to the last closed probe. They must keep equal lengths, because one
// set of ends serves them all.
void SparseBesdWriter::discard_probe() {
    const uint64_t keep = probe_end_.back();
    snps_.truncate(keep);
    betas_.truncate(keep);
    ses_.truncate(keep);
}

size_t SparseBesdWriter::memory_bytes() const {
    return snps_.memory_bytes() + betas_.memory_bytes() + ses_.memory_bytes() +
           probe_end_.capacity() * sizeof(uint64_t);
}

void SparseBesdWriter::write(FileWriter& out, int32_t sample_size) const {
    // Pairs added after the last end_probe belong to no probe and would be left out of the file
    // without notice, so they are refused just like a missing probe.
    if (probes_done() != probe_count_ || open_pairs() != 0)
        fail_stdout(format_text("ERROR: %" PRIu64 " of %" PRIu64 " probes completed for %s. Please report this bug.\n",
                                probes_done(), probe_count_, out.path().c_str()));
    write_sparse_besd_head(out, sample_size, snp_count_, probe_end_);
    // The rows are written twice per probe because the effects and the SEs each have their own
    // offset range, and the reader checks that the second list repeats the first.
    for (uint64_t p = 0; p < probe_count_; ++p) {
        write_run(out, snps_, probe_end_[p], probe_end_[p + 1]);
        write_run(out, snps_, probe_end_[p], probe_end_[p + 1]);
    }
    // A second pass is needed since the rows of all probes come before the first value. Within a
    // probe the effects precede the SEs, matching the offsets in the head.
    for (uint64_t p = 0; p < probe_count_; ++p) {
        write_run(out, betas_, probe_end_[p], probe_end_[p + 1]);
        write_run(out, ses_, probe_end_[p], probe_end_[p + 1]);
    }
}

// An upper bound for put_esi_line: the exact length of the texts plus fixed room for the numbers
// and separators. A field added to the line has to be counted here as well.
size_t esi_line_room(const EsiLine& l) { return l.snp.size() + l.a1.size() + l.a2.size() + kLineNumbersRoom; }

namespace {
// The four fields a line of either table begins with: chromosome, name,
// genetic distance and position, each followed by a tab.
char* put_place(char* out, int32_t chr, std::string_view name, int32_t gd, int32_t bp, const BesdTextStyle& style) {
    out = put_chr(out, chr, style.chr);
    *out++ = '\t';
    out = put_text(out, name);
    *out++ = '\t';
    out = put_integer(out, gd);
    *out++ = '\t';
    out = put_position(out, bp, style.bp);
    *out++ = '\t';
    return out;
}
}  // namespace

char* put_esi_line(char* out, const EsiLine& l, const BesdTextStyle& style) {
    out = put_place(out, l.chr, l.snp, l.genetic_distance, l.bp, style);
    out = put_text(out, l.a1);
    *out++ = '\t';
    out = put_text(out, l.a2);
    *out++ = '\t';
    out = put_freq(out, l.freq, style.freq);
    *out++ = '\n';
    return out;
}

// Uses the same fixed room as an .esi line; the part meant for the frequency is simply left over,
// as .epi lines have none.
size_t epi_line_room(const EpiLine& l) {
    return l.probe.size() + l.gene.size() + l.orientation.size() + kLineNumbersRoom;
}

// Adds no terminating zero; the returned pointer is the only mark of where the line ends.
char* put_epi_line(char* out, const EpiLine& l, const BesdTextStyle& style) {
    out = put_place(out, l.chr, l.probe, l.genetic_distance, l.bp, style);
    out = put_text(out, l.gene);
    *out++ = '\t';
    out = put_text(out, l.orientation);
    *out++ = '\n';
    return out;
}

void write_esi_line(FileWriter& out, const EsiLine& l, const BesdTextStyle& style) {
    write_line(out, esi_line_room(l), [&](char* buf) { return put_esi_line(buf, l, style); });
}

void write_epi_line(FileWriter& out, const EpiLine& l, const BesdTextStyle& style) {
    write_line(out, epi_line_room(l), [&](char* buf) { return put_epi_line(buf, l, style); });
}

void write_selection_summary_header(FileWriter& out, int cis_wind_kb, int trans_wind_kb, double trans_p,
                                    double other_p) {
    out.write(
        format_text("cis-window:\t%dKb\ntrans-window:\t%dKb\np-value threshold of trans:\t%e\np-value "
                    "threshold of others:\t%e\n",
                    cis_wind_kb, trans_wind_kb, trans_p, other_p));
    out.write(
        "\ncis region is indicated by [Chr, Start bp, End bp, nsnp];\ntrans region is indicated by <Chr, Start bp, "
        "End bp, nsnp>;\nthe number of other SNPs selected is indicated by (NumSNPs beyond cis and trans).\n");
    out.write(
        "\n{ProbeID, ProbeChr, ProbeBP}\t[Chr,cis_startBP,cis_endBP,NumSNPs]\t<Chr,trans_startBP,trans_endBP,NumSNPs>"
        "\t(NumSNPs)\n");
}

void write_selection_summary_line(FileWriter& out, const SummaryLine& line) {
    std::string s;
    append_selection_summary_line(s, line);
    out.write(s);
}

namespace {
// One bracketed group of a summary line, "<a,b,c,d>" with its brackets, then a tab.
template <class A, class B, class C, class D>
void append_summary_group(std::string& s, char open, A a, B b, C c, D d, char close) {
    s.push_back(open);
    append_integer(s, a);
    s.push_back(',');
    append_integer(s, b);
    s.push_back(',');
    append_integer(s, c);
    s.push_back(',');
    append_integer(s, d);
    s.push_back(close);
    s.push_back('\t');
}
}  // namespace

// The cis group takes its chromosome from the probe. Probe P1 on chromosome 1 at 1000, with three
// cis SNPs from 500 to 1500 and nothing else, gives "{P1,1,1000}", "[1,500,1500,3]", "<>" and "()"
// separated by tabs. Empty groups keep their brackets, so the columns stay in place.
void append_selection_summary_line(std::string& s, const SummaryLine& l) {
    s.push_back('{');
    s.append(l.probe_id);
    s.push_back(',');
    append_integer(s, l.probe_chr);
    s.push_back(',');
    append_integer(s, l.probe_bp);
    s.append("}\t");
    if (l.cis_count == 0)
        s.append("[]\t");
    else
        append_summary_group(s, '[', l.probe_chr, l.cis_first_bp, l.cis_last_bp, l.cis_count, ']');
    // A null list of regions counts as no regions; several regions give one tab-ended group each,
    // so the number of columns can vary.
    if (!l.regions || l.regions->empty())
        s.append("<>\t");
    else
        for (const SummaryRegion& r : *l.regions) append_summary_group(s, '<', r.chr, r.start, r.end, r.snp_count, '>');
    if (l.other_count == 0) {
        s.append("()\n");
    } else {
        s.push_back('(');
        append_integer(s, l.other_count);
        s.append(")\n");
    }
}

// Formats the frequency as an .esi line does and parses the text again, giving the value that a
// later reading of the file would see. For example, 0.123456789 becomes the text 0.123457 and then
// the nearest float to it.
float esi_frequency_as_stored(double freq) {
    char buf[kNumberTextRoom];
    const char* end = put_number(buf, static_cast<float>(freq), NumberForm::General, 6);
    return static_cast<float>(field_to_double(std::string_view(buf, static_cast<size_t>(end - buf))));
}
