// The per-probe readers: ESD files and the outputs of PLINK qassoc, MERLIN
// fastassoc, GEMMA and BOLT-LMM, each an instance of the shared frame.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "besd/text/table_words.h"
#include "besd/text/text_frame.h"
#include "besd/text/text_input.h"
#include "besd/text/text_key_set.h"
#include "besd/text/tool_headers.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "data/field_values.h"

namespace {

// Upper-cases the arena copy and leaves the line being read as it is. Only a to z change, each in
// place, so the copy keeps the length of `f` and a sink can pair it with the size of the original
// field.
char* copy_upper(TextArena& texts, std::string_view f) {
    char* s = texts.copy(f);
    for (char* c = s; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    return s;
}

// Pairs an arena copy with the length already known from the field, which saves a strlen for each
// text.
std::string_view view(const char* s, size_t n) { return std::string_view(s, n); }

// What one row gives, handed to a sink (columns or entries).
struct Row {
    // These point into the line of the current row, so a sink copies what it keeps.
    std::string_view snp, a1, a2;
    int32_t chr = 0;
    int32_t bp = 0;
    // -9 also stays here when a layout has no frequency field, the same mark read_frequency
    // returns for a missing one.
    float freq = -9.0f;
    RowValues values;
};

// Appends every row to the columns; a row without values with beta and SE -9.
struct ColumnSink {
    TextColumns& c;
    // Which columns the layout fills. A column switched off gets no element from any row, and each
    // one switched on gets exactly one, so the filled columns stay aligned row by row.
    bool has_bp, has_alleles, keeps_freq;
    void add(const Row& r) {
        c.snp.push_back(view(c.texts.copy(r.snp), r.snp.size()));
        c.chr.push_back(r.chr);
        if (has_bp) c.bp.push_back(r.bp);
        if (has_alleles) {
            c.a1.push_back(view(copy_upper(c.texts, r.a1), r.a1.size()));
            c.a2.push_back(view(copy_upper(c.texts, r.a2), r.a2.size()));
        }
        if (keeps_freq) c.freq.push_back(r.freq);
        // A row without values is appended like any other; skipping it here alone would shift beta
        // and SE against the names already pushed.
        c.beta.push_back(r.values.present ? r.values.beta : -9.0f);
        c.se.push_back(r.values.present ? r.values.se : -9.0f);
    }
};

// Appends a record for every row with values.
struct EntrySink {
    std::vector<TextEntry>& e;
    TextArena& texts;
    bool has_alleles;
    void add(const Row& r) {
        // Returning before the first copy means a left-out row takes no arena space. The reader
        // still counts it, since its counter does not depend on what the sink kept.
        if (!r.values.present) return;
        TextEntry t;
        t.snp = texts.copy(r.snp);
        // PLINK qassoc rows bring no alleles; the record then keeps the defaults of TextEntry.
        if (has_alleles) {
            t.a1 = copy_upper(texts, r.a1);
            t.a2 = copy_upper(texts, r.a2);
        }
        t.chr = r.chr;
        t.bp = r.bp;
        t.beta = r.values.beta;
        t.se = r.values.se;
        t.freq = r.freq;
        e.push_back(t);
    }
};

[[noreturn]] void fail_row(const char* text, int64_t row) { fail_stdout(fill_text(text, {std::to_string(row)})); }

// The warning of a SNP given again in one file; the row is left out.
void warn_duplicated_snp(std::string_view snp, const std::string& path, std::string_view line) {
    // The name and the line are views without a closing NUL, so each is printed with its length,
    // which printf takes as an int.
    std::printf("WARNING: duplicated SNP ID %.*s in file %s. The duplicated entry is omitted:\n%.*s.\n",
                static_cast<int>(snp.size()), snp.data(), path.c_str(), static_cast<int>(line.size()), line.data());
}

// ---- ESD files ----

struct EsdTexts {
    FrameTexts frame;
    const char* field_count;  // with the row
    const char* freq_range;
};

// The progress and closing texts serve both read_esd_file and print_esd_reader_lines, so a file
// that was only scanned gets the same wording as one that was read.
const EsdTexts kEsdColumnTexts = {{"Reading eQTL summary data from [", false, false,
                                   "%s: Error: can not open the file %s\n", " SNPs to be included from ["},
                                  "ERROR: column number is not correct in row %s.!\n",
                                  "ERROR: allele frequency should be between 0 and 1 in row %s.\n"};
const EsdTexts kEsdEntryTexts = {{"Reading eQTL information from [", false, false, "%s: Couldn't open file %s\n",
                                  " SNPs infomation to be included from ["},
                                 "ERROR: the number of columns is incorrect in row %s.\n",
                                 "ERROR: freq should be between 0 and 1 in row %s.\n"};

// The frequency field: "NA"/"na" missing, text that is not a number missing
// and counted, else the number as a float, which must pass `in_range`.
template <class InRange>
float read_frequency(std::string_view f, ValueTally& tally, InRange&& in_range, const char* message, int64_t row) {
    double v = 0;
    if (tally.read(f, v, false) != ValueField::Number) return -9.0f;
    // The range is tested on the narrowed value, the one that is stored. With open bounds
    // 0.99999999 rounds to 1.0f and is refused, and 1e-50 becomes 0 and is refused too.
    const float freq = static_cast<float>(v);
    if (!in_range(freq)) fail_row(message, row);
    return freq;
}

// Takes each data line through split, checks, conversion and sink. The sink type decides what is
// kept and `t` only the wording, so the column and entry readers accept and refuse the same rows.
template <class Sink>
void read_esd_file(const std::string& path, const EsdTexts& t, Sink& sink) {
    TextFrame frame(path, t.frame);
    if (first_header_field(frame.header()) != "CHR") fail_stdout("ERROR: the headers should start with \"Chr\"\n");
    // Chromosome text and SNP of the rows read; its storage serves every file.
    static thread_local TextKeySet keys;
    // The set outlives the call, so without this the SNPs of the file read before on this thread
    // would be reported as repeats.
    keys.clear();
    // One slot more than the 9 fields of the layout, so that a row with a tenth field cannot pass
    // for a complete one.
    std::string_view line, f[10];
    uint64_t counter = 0;
    ValueTally tally;
    while (frame.next(line)) {
        const int64_t row = static_cast<int64_t>(frame.line_number());  // messages name the line
        if (split_row(line, f, 10) != 9) fail_row(t.field_count, row);
        if (field_is_na(f[1])) fail_row("ERROR: the SNP name is 'NA' in row %s.\n", row);
        // The key is the chromosome as written, so 1:rs5 and 2:rs5 are two rows, and so are 1:rs5
        // and 01:rs5. The test comes before the checks of chromosome, position and values, so a
        // repeat is dropped with a warning even when those fields would end the run.
        if (!keys.insert_joined(f[0], ':', f[1])) {
            warn_duplicated_snp(f[1], path, line);
            continue;
        }
        if (field_is_na(f[0])) fail_row("ERROR: the chromosome is 'NA' in row %s.\n", row);
        if (field_is_na(f[2])) fail_row("ERROR: the SNP position is 'NA' in row %s.\n", row);
        Row r;
        r.snp = f[1];
        r.chr = checked_chromosome_word(f[0], kEsiWords, path, frame.line_number());
        r.bp = checked_position_word(f[2], kEsiWords, path, frame.line_number());
        r.a1 = f[3];
        r.a2 = f[4];
        // Both bounds are open: a frequency of exactly 0 or 1 ends the run, while a missing one
        // gives -9 and skips the test.
        r.freq = read_frequency(
            f[5], tally, [](float v) { return v > 0.0f && v < 1.0f; }, t.freq_range, row);
        r.values = read_row_values(f[6], f[7], f[8], row, line, tally);
        sink.add(r);
        // Counts rows without values too, but not repeats, which left the loop body above.
        ++counter;
    }
    frame.finish(counter, tally);
}

}  // namespace

// Replays the output of a read without opening the file: the progress line, the stored warnings,
// then the closing line with the count, in the order a reader gives them.
void print_esd_reader_lines(const std::string& path, uint64_t rows, bool entry_reader, std::string_view messages) {
    const FrameTexts& t = (entry_reader ? kEsdEntryTexts : kEsdColumnTexts).frame;
    std::printf("%s%s].\n", t.progress, path.c_str());
    // Written as raw bytes because the warnings may quote input lines: a percent sign in them must
    // not be taken as a format, and the view need not end in NUL.
    std::fwrite(messages.data(), 1, messages.size(), stdout);
    std::printf("%" PRIu64 "%s%s].\n", rows, t.closing, path.c_str());
    std::fflush(stdout);
}

namespace {

// ---- The tool layouts ----

enum class FreqRange {
    None,      // no frequency field
    Closed01,  // 0 <= f <= 1
    Open1e8,   // 1e-8 < f < 1
};

// Zero-based field numbers in the split row. Only a1 is tested for presence, so a layout gives
// both alleles or neither, and `fields` must stay below the 16 slots read_tool_file splits into.
struct ToolLayout {
    uint32_t fields;
    int chr, snp, bp;  // bp < 0: the layout has none
    int a1, a2, freq;  // < 0: none
    int beta, se, p;
    bool snp_first;  // the SNP name is tested for "NA" before the chromosome
    const ToolHeader* header;
};

// Kept apart from the layout because two readers of one layout may differ in their messages and
// even in the frequency bounds, as the GEMMA readers do.
struct ToolTexts {
    FrameTexts frame;
    const char* field_count;  // with the row
    bool echo_line_on_count;  // the line follows the field-count message
    FreqRange freq_range;
    const char* freq_message;
};

// Beta is field 4, the fifth word, after NMISS; R2 and T (6 and 7) are skipped and p is field 8.
const ToolLayout kQassoc = {9, 0, 1, 2, -1, -1, -1, 4, 5, 8, false, &kQassocHeader};
const ToolLayout kMerlin = {11, 0, 1, -1, 2, 3, 4, 6, 7, 10, false, &kMerlinHeader};
const ToolLayout kGemma = {11, 0, 1, 2, 4, 5, 6, 7, 8, 10, false, &kGemmaHeader};
// The position is BP (2), not GENPOS (3), and p is P_BOLT_LMM (11), not P_BOLT_LMM_INF (10).
const ToolLayout kBolt = {12, 1, 0, 2, 4, 5, 6, 8, 9, 11, true, &kBoltHeader};

const char* const kGzCouldNot = "%s: Couldn't open file %s\n";
const char* const kQassocClosing = " SNPs summary info to be included from [";
const char* const kInfoClosing = " SNPs infomation to be included from [";
const char* const kReadingInfo = "Reading eQTL information from [";
const char* const kReadingSummary = "Reading summary information from [";

// The same path as read_esd_file, with the field numbers taken from the layout. The header is
// checked before any row, because the rows are then read by field number alone.
template <class Sink>
void read_tool_file(const std::string& path, const ToolLayout& l, const ToolTexts& t, Sink& sink) {
    TextFrame frame(path, t.frame);
    check_tool_header(*l.header, frame.header(), path);
    // The SNP names of the rows read; its storage serves every file.
    static thread_local TextKeySet keys;
    // Emptied for each file, or names from the previous one would count as repeats.
    keys.clear();
    std::string_view line, f[16];
    uint64_t counter = 0;
    ValueTally tally;
    while (frame.next(line)) {
        const int64_t row = static_cast<int64_t>(frame.line_number());  // messages name the line
        if (split_row(line, f, 16) != l.fields) {
            if (!t.echo_line_on_count) fail_row(t.field_count, row);
            // The count message ends in a newline, so the offending line follows on a line of its
            // own, set in by a tab.
            fail_stdout(fill_text(t.field_count, {std::to_string(row)}) + "\t" + std::string(line) + "\n");
        }
        // Both tests are made first because their order decides the message when both words are
        // NA: BOLT-LMM rows report the SNP, the other layouts the chromosome.
        const bool chr_na = field_is_na(f[l.chr]), snp_na = field_is_na(f[l.snp]);
        if (l.snp_first && snp_na) fail_row("ERROR: the SNP name is 'NA' in row %s.\n", row);
        if (chr_na) fail_row("ERROR: the chromosome is 'NA' in row %s.\n", row);
        if (snp_na) fail_row("ERROR: the SNP name is 'NA' in row %s.\n", row);
        Row r;
        r.snp = f[l.snp];
        r.chr = checked_chromosome_word(f[l.chr], kEsiWords, path, frame.line_number());
        if (l.bp >= 0) {
            if (field_is_na(f[l.bp])) fail_row("ERROR: the SNP position is 'NA' in row %s.\n", row);
            r.bp = checked_position_word(f[l.bp], kEsiWords, path, frame.line_number());
        }
        // A SNP given again keeps its first row, as in ESD files.
        if (!keys.insert(r.snp)) {
            warn_duplicated_snp(r.snp, path, line);
            continue;
        }
        if (l.a1 >= 0) {
            r.a1 = f[l.a1];
            r.a2 = f[l.a2];
        }
        if (l.freq >= 0) {
            // Any other setting means the open bounds; None belongs to layouts without a frequency
            // field, which do not get here.
            const bool closed = t.freq_range == FreqRange::Closed01;
            r.freq = read_frequency(
                f[l.freq], tally,
                [closed](float v) {
                    // The open lower bound is compared in double: a field of 1e-8 becomes about
                    // 9.99999994e-9 as a float and is refused.
                    return closed ? v >= 0.0f && v <= 1.0f : v < 1.0f && static_cast<double>(v) > 1e-8;
                },
                t.freq_message, row);
        }
        r.values = read_row_values(f[l.beta], f[l.se], f[l.p], row, line, tally);
        sink.add(r);
        ++counter;
    }
    frame.finish(counter, tally);
}

// Only the compressed column reader (gz true, entries false) gets the summary wording and the
// early announcement.
ToolTexts qassoc_texts(bool gz, bool entries) {
    // The compressed column reader announces the file before opening it.
    const bool early = gz && !entries;
    return {{early ? kReadingSummary : kReadingInfo, early, false, kGzCouldNot, kQassocClosing},
            "ERROR: the number of columns is incorrect in row %s.!\n",
            false,
            FreqRange::None,
            nullptr};
}

}  // namespace

void read_esd_columns(TextColumns& columns, const std::string& path) {
    // The flags are has_bp, has_alleles and keeps_freq, in that order, here and in the readers
    // below.
    ColumnSink sink{columns, true, true, true};
    read_esd_file(path, kEsdColumnTexts, sink);
}

void read_esd_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path) {
    EntrySink sink{entries, texts, true};
    read_esd_file(path, kEsdEntryTexts, sink);
}

void read_plink_qassoc_gz_columns(TextColumns& columns, const std::string& path) {
    ColumnSink sink{columns, true, false, false};
    read_tool_file(path, kQassoc, qassoc_texts(true, false), sink);
}

void read_plink_qassoc_columns(TextColumns& columns, const std::string& path) {
    ColumnSink sink{columns, true, false, false};
    read_tool_file(path, kQassoc, qassoc_texts(false, false), sink);
}

void read_plink_qassoc_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path) {
    EntrySink sink{entries, texts, false};
    read_tool_file(path, kQassoc, qassoc_texts(has_suffix(path, "gz"), true), sink);
}

void read_merlin_fastassoc_columns(TextColumns& columns, const std::string& path) {
    // Frequencies are not kept, yet read_tool_file still reads and checks them, so one out of
    // range ends the run.
    ColumnSink sink{columns, false, true, false};
    const ToolTexts t = {{kReadingSummary, true, true, kGzCouldNot, kQassocClosing},
                         "ERROR: the number of columns is incorrect in row %s.!\n",
                         false,
                         FreqRange::Open1e8,
                         "ERROR: Allele frequency should be between 0 and 1 in row %s.\n"};
    // MERLIN's frequency test rejects f >= 1 and f <= 1e-8, the same bounds.
    read_tool_file(path, kMerlin, t, sink);
}

void read_gemma_columns(TextColumns& columns, const std::string& path) {
    ColumnSink sink{columns, true, true, true};
    // Closed bounds: this reader accepts a frequency of exactly 0 or 1, on which
    // read_gemma_entries ends the run.
    const ToolTexts t = {{kReadingInfo, false, false, kGzCouldNot, kInfoClosing},
                         "ERROR: the number of columns is incorrect in row %s.!\n",
                         false,
                         FreqRange::Closed01,
                         "ERROR: freq should be between 0 and 1 in row %s.\n"};
    read_tool_file(path, kGemma, t, sink);
}

void read_gemma_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path) {
    EntrySink sink{entries, texts, true};
    const ToolTexts t = {{kReadingInfo, false, false, kGzCouldNot, kInfoClosing},
                         "ERROR: column number is not correct in row %s.!\n",
                         false,
                         FreqRange::Open1e8,
                         "ERROR: allele frequency should be between 0 and 1 in row %s.\n"};
    read_tool_file(path, kGemma, t, sink);
}

void read_bolt_assoc_columns(TextColumns& columns, const std::string& path) {
    ColumnSink sink{columns, true, true, true};
    const ToolTexts t = {{kReadingInfo, false, false, kGzCouldNot, kInfoClosing},
                         "ERROR: the number of columns is incorrect in row %s.\n",
                         true,
                         FreqRange::Open1e8,
                         "ERROR: Allele frequency should be between 0 and 1 in row %s.\n"};
    read_tool_file(path, kBolt, t, sink);
}

void read_bolt_assoc_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path) {
    EntrySink sink{entries, texts, true};
    // The frequency bounds are those of read_bolt_assoc_columns, so both readers accept the same
    // rows.
    const ToolTexts t = {{kReadingInfo, false, false, kGzCouldNot, kInfoClosing},
                         "ERROR: the number of columns is incorrect in row %s.\n",
                         true,
                         FreqRange::Open1e8,
                         "ERROR: allele frequency should be between 0 and 1 in row %s.\n"};
    read_tool_file(path, kBolt, t, sink);
}
