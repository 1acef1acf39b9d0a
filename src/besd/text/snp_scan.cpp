// The SNP-list scan over the per-probe text files, and the three-column SNP
// file that gives MERLIN outputs their positions.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "besd/text/table_words.h"
#include "besd/text/text_frame.h"
#include "besd/text/text_input.h"
#include "besd/text/tool_headers.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/name_map.h"
#include "common/str_func.h"
#include "common/value_text.h"
#include "data/field_values.h"
#include "genotype/bfile.h"

namespace {

// Appends a new SNP record with copies of its texts (alleles upper-cased).
void add_snp(std::vector<TextEntry>& snps, TextArena& texts, std::string_view snp, int32_t chr, int32_t bp,
             std::string_view a1, std::string_view a2, float freq) {
    TextEntry e;
    e.snp = texts.copy(snp);
    e.a1 = texts.copy(a1);
    e.a2 = texts.copy(a2);
    for (char* s : {e.a1, e.a2})
        for (char* c = s; *c; ++c)
            if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    e.chr = chr;
    e.bp = bp;
    e.freq = freq;
    e.genetic_distance = 0;
    snps.push_back(e);
}

// The whole word as a 32-bit integer.
bool whole_int(std::string_view w, int& v) {
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    return r.ec == std::errc() && r.ptr == w.data() + w.size();
}

// True when the NUL-terminated text is v (without measuring the text first).
bool text_is(const char* text, std::string_view v) {
    for (char c : v)
        if (*text == '\0' || *text++ != c) return false;
    return *text == '\0';
}

// True when the frequency is a number that, as a float, lies strictly between
// 0 and 1: at once for 0.d to 0.dddddd (not all 0), else by its value.
bool freq_in_range(std::string_view f) {
    if (f.size() >= 3 && f.size() <= 8 && f[0] == '0' && f[1] == '.') {
        bool digits = true, nonzero = false;
        for (size_t i = 2; i < f.size(); ++i) {
            digits = digits && f[i] >= '0' && f[i] <= '9';
            nonzero = nonzero || (f[i] > '0' && f[i] <= '9');
        }
        if (digits) return nonzero;
    }
    double v = 0;
    if (!field_to_number(f, v)) return false;
    const float freq = static_cast<float>(v);
    return freq > 0.0f && freq < 1.0f;
}

// -9 for "NA"/"na" and for text that is not a number, as the readers take them.
float scan_freq(std::string_view f) {
    double v = 0;
    return read_value_field(f, v, false) == ValueField::Number ? static_cast<float>(v) : -9.0f;
}

[[noreturn]] void fail_file(const char* text, const std::string& path) { fail_stdout(fill_text(text, {path})); }

// The state of one scan over all files.
class SnpScan {
  public:
    SnpScan(std::vector<TextEntry>& snps, TextArena& texts, TextFormat format, ScannedValues* values)
        : snps_(snps),
          texts_(texts),
          format_(format),
          blanks_(StrFunc::FieldSeparators::separators_only(" \t\r\v\f")),
          values_(format == TextFormat::Esd ? values : nullptr) {}

    void scan_file(const TextProbe& row, int32_t index);
    uint64_t rows() const { return rows_; }

  private:
    void open(LineReader& reader, const std::string& path);
    void load_reference(const TextProbe& row);
    // Returns the index of the row's record; bp gets the row's position.
    // Messages name the row by its line in the file (line_no, from 1).
    size_t esd_row(std::string_view line, const std::string& path, uint64_t line_no, std::string_view* f, int32_t& bp);
    void read_values(const std::string_view* f, size_t record, int32_t bp, std::string_view line);
    void tool_row(std::string_view line, const LineReader& reader);
    // True when the key brings a new SNP (the caller appends its record at
    // once). Rows mostly follow the records of the files before in order, so
    // the record after the last one met is tried before the map.
    bool follows_last(std::string_view snp, int32_t chr) {
        const size_t next = last_ + 1;
        if (last_ == kNone || next >= snps_.size() || !text_is(snps_[next].snp, snp) ||
            (format_ == TextFormat::Esd && snps_[next].chr != chr))
            return false;
        last_ = next;
        return true;
    }
    bool key_is_new(std::string_view key) {
        auto [it, added] = keys_.emplace(key, static_cast<int>(snps_.size()));
        last_ = static_cast<size_t>(it->second);
        return added;
    }
    bool is_new(std::string_view snp) { return !follows_last(snp, 0) && key_is_new(snp); }
    static constexpr size_t kNone = static_cast<size_t>(-1);

    std::vector<TextEntry>& snps_;
    TextArena& texts_;
    TextFormat format_;
    StrFunc::FieldSeparators blanks_;
    NameMap keys_;  // key -> index of its record
    size_t last_ = kNone;
    std::string key_;
    std::vector<std::string_view> tokens_;
    LineReader reader_;  // reopened for each file, its buffer kept
    BfileData reference_;
    std::string reference_path_;  // the file reference_ holds
    uint64_t rows_ = 0;
    // The values read for the writers: the file's, and the file each record
    // was last met in (a second row of one record is a repeat in the file).
    ScannedValues* values_;
    ScannedFile file_;
    std::vector<uint32_t> record_;
    std::vector<float> beta_, se_;
    std::string messages_;
    static constexpr size_t kMessageBytes = size_t{1} << 20;  // a file with more is read again
    std::vector<int32_t> met_in_;
};

void SnpScan::open(LineReader& reader, const std::string& path) {
    if (reader.open(path)) return;
    if (has_suffix(path, "gz"))
        fail_stderr(format_text("%s: Couldn't open file %s\n", path.c_str(), std::strerror(errno)));
    throw_message("Error: can not open the file [" + path + "] to read.");
}

// The .bim of a qassoc row or the SNP file of a MERLIN row; one file read for
// a run of rows that name the same one.
void SnpScan::load_reference(const TextProbe& row) {
    if (!row.extra_path)
        fail_stdout("ERROR: the reference file (column 8) of probe " + std::string(row.probe_id) +
                    " is missing in the ESD file list.\n");
    const std::string path =
        format_ == TextFormat::PlinkQassoc ? std::string(row.extra_path) + ".bim" : std::string(row.extra_path);
    if (path == reference_path_) return;
    reference_path_.clear();
    if (format_ == TextFormat::PlinkQassoc)
        read_plink_bim(reference_, path);
    else
        read_three_column_bim(reference_, path);
    reference_path_ = path;
}

void SnpScan::scan_file(const TextProbe& row, int32_t index) {
    const std::string path(row.esd_path);
    LineReader& reader = reader_;
    open(reader, path);
    std::string_view line;
    if (!reader.next_line(line) || line.empty())
        fail_stdout("ERROR: the first row of the file " + path + " is empty.\n");
    const bool bolt = format_ == TextFormat::BoltLmm;
    const std::string first_word_message =
        format_text(bolt ? "ERROR: the headers of file %s should start with \"SNP\".\n"
                         : "ERROR: the headers of file %s should start with \"Chr\".\n",
                    path.c_str());
    if (format_ == TextFormat::Gemma || bolt)
        check_tool_header(bolt ? kBoltHeader : kGemmaHeader, std::string(line), path, first_word_message);
    else if (first_header_field(std::string(line)) != "CHR")
        fail_stdout(first_word_message);
    if (format_ == TextFormat::PlinkQassoc || format_ == TextFormat::MerlinFastassoc) load_reference(row);
    int64_t esd_rows = 0;
    const bool values = values_ && values_->wants(index);
    if (values) {
        file_.row = index;
        file_.clean = true;
        record_.clear();
        beta_.clear();
        se_.clear();
        messages_.clear();
    }
    std::string_view f[10];
    while (reader.next_line(line)) {
        if (line.empty()) continue;
        if (format_ == TextFormat::Esd) {
            int32_t bp = 0;
            const size_t record = esd_row(line, path, reader.line_number(), f, bp);
            ++esd_rows;
            if (values && file_.clean) read_values(f, record, bp, line);
        } else {
            tool_row(line, reader);
        }
        ++rows_;
    }
    reader.close();
    if (values) {
        file_.rows = static_cast<uint64_t>(esd_rows);
        file_.record = &record_;
        file_.beta = &beta_;
        file_.se = &se_;
        file_.messages = &messages_;
        values_->take(file_, snps_);
    }
}

namespace {

// True when the field, upper-cased, is the text.
bool equals_upper(std::string_view f, const char* text) {
    for (char c : f) {
        const char u = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        if (*text++ != u) return false;
    }
    return *text == '\0';
}

}  // namespace

// What the ESD reader makes of the row, where it reads it without stopping
// and without a message but the warning of a row without values (kept for the
// writer, up to a bound): the same record met once in the file, a frequency
// it takes, the record's position and alleles (or swapped ones).
void SnpScan::read_values(const std::string_view* f, size_t record, int32_t bp, std::string_view line) {
    const int32_t mark = file_.row + 1;
    if (met_in_.size() < snps_.size()) met_in_.resize(snps_.size() + snps_.size() / 2 + 1024, 0);
    RowValues v;
    const TextEntry& e = snps_[record];
    bool clean = met_in_[record] != mark && read_row_values_quietly(f[6], f[7], f[8], v) &&
                 (v.present || messages_.size() < kMessageBytes) && bp == e.bp;
    met_in_[record] = mark;
    if (clean && !field_is_na(f[5])) clean = freq_in_range(f[5]);
    float sign = 1.0f;
    if (clean && !(equals_upper(f[3], e.a1) && equals_upper(f[4], e.a2))) {
        sign = -1.0f;
        clean = equals_upper(f[3], e.a2) && equals_upper(f[4], e.a1);
    }
    if (!clean) {
        file_.clean = false;
        return;
    }
    if (!v.present) append_missing_values_warning(messages_, line);
    record_.push_back(static_cast<uint32_t>(record));
    beta_.push_back(sign * v.beta);
    se_.push_back(v.se);
}

size_t SnpScan::esd_row(std::string_view line, const std::string& path, uint64_t line_no, std::string_view* f,
                        int32_t& bp) {
    const long row = static_cast<long>(line_no);
    if (split_row(line, f, 10) != 9)
        fail_stdout(format_text("ERROR: the number of columns is incorrect of row %ld in esd file \"%s\"!\n", row,
                                path.c_str()));
    if (field_is_na(f[0]) || field_is_na(f[1]) || field_is_na(f[2]))
        fail_stdout(
            format_text("ERROR: chromosome or SNP name or SNP position of row %ld can't be \"NA\" in esd file "
                        "\"%s\"!\n",
                        row, path.c_str()));
    if (is_na_any_case(f[3]) || is_na_any_case(f[4]))
        std::printf(
            "WARNING: Allele infomation of row %ld is \"NA\" in esd file \"%s\"! This may cause incorrect "
            "positive/negative sign of effect size when conducting allele check.\n",
            row, path.c_str());
    // The chromosome code, not its text, tells SNPs apart: X, x and 23 meet.
    // Every row's words are checked, the rows of SNPs met before too.
    const int32_t chr = checked_chromosome_word(f[0], kEsiWords, path, line_no);
    bp = checked_position_word(f[2], kEsiWords, path, line_no);
    if (follows_last(f[1], chr)) return last_;
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, chr).ptr;
    key_.assign(digits, static_cast<size_t>(end - digits)).append(1, ':').append(f[1]);
    if (key_is_new(key_)) add_snp(snps_, texts_, f[1], chr, bp, f[3], f[4], scan_freq(f[5]));
    return last_;
}

void SnpScan::tool_row(std::string_view line, const LineReader& reader) {
    const uint32_t n = StrFunc::split_fields(line, blanks_, tokens_);
    if (n == 0) return;  // a row of blanks (or a lone carriage return) brings no SNP
    static constexpr uint32_t kRead[] = {0, 3, 7, 7, 5};
    const uint32_t need = kRead[static_cast<int>(format_)];
    const std::string& path = reader.path();
    if (n < need)
        fail_stdout(format_text("ERROR: line %ld of the file %s has %u columns, fewer than the %u read.\n",
                                static_cast<long>(reader.line_number()), path.c_str(), n, need));
    const std::vector<std::string_view>& t = tokens_;
    switch (format_) {
        case TextFormat::PlinkQassoc: {
            if (field_is_na(t[0])) fail_file("ERROR: chromosome  can't be \"NA\" in  file \"%s\"!\n", path);
            if (field_is_na(t[1])) fail_file("ERROR: SNP name  can't be \"NA\" in  file \"%s\"!\n", path);
            if (!is_new(t[1])) return;
            auto it = reference_.snp_map.find(t[1]);
            if (it == reference_.snp_map.end())
                fail_stdout("ERROR: can not find SNP " + std::string(t[1]) + " in the bim file " + reference_path_ +
                            ".\n");
            if (field_is_na(t[2])) fail_file("ERROR: SNP BP is \"NA\" in  file \"%s\"!\n", path);
            const size_t i = static_cast<size_t>(it->second);
            const uint64_t line_no = reader.line_number();
            add_snp(snps_, texts_, t[1], checked_chromosome_word(t[0], kEsiWords, path, line_no),
                    checked_position_word(t[2], kEsiWords, path, line_no), reference_.allele1[i], reference_.allele2[i],
                    -9.0f);
            return;
        }
        case TextFormat::Gemma:
        case TextFormat::BoltLmm: {
            const bool bolt = format_ == TextFormat::BoltLmm;
            const std::string_view chr = bolt ? t[1] : t[0], snp = bolt ? t[0] : t[1];
            if (!bolt && field_is_na(chr)) fail_file("ERROR: chromosome can't be \"NA\" in  file \"%s\"!\n", path);
            if (field_is_na(snp)) fail_file("ERROR: SNP name can't be \"NA\" in  file \"%s\"!\n", path);
            if (!is_new(snp)) return;
            if (bolt && field_is_na(chr)) fail_file("ERROR: chromosome can't be \"NA\" in  file \"%s\"!\n", path);
            if (field_is_na(t[2]))
                fail_file(bolt ? "ERROR: SNP position is \"NA\" in  file \"%s\"!\n"
                               : "ERROR: SNP position can't be \"NA\" in  file \"%s\"!\n",
                          path);
            const uint64_t line_no = reader.line_number();
            add_snp(snps_, texts_, snp, checked_chromosome_word(chr, kEsiWords, path, line_no),
                    checked_position_word(t[2], kEsiWords, path, line_no), t[4], t[5], scan_freq(t[6]));
            return;
        }
        case TextFormat::MerlinFastassoc: {
            if (field_is_na(t[0])) fail_file("ERROR: chromosome  can't be \"NA\" in  file \"%s\"!\n", path);
            if (field_is_na(t[1])) fail_file("ERROR: SNP name  can't be \"NA\" in  file \"%s\"!\n", path);
            // A frequency that is not a number is missing, as the reader takes it.
            double number = 0;
            const bool has_freq = read_value_field(t[4], number, false) == ValueField::Number;
            const float freq = has_freq ? static_cast<float>(number) : -9.0f;
            if (has_freq && (freq >= 1.0f || static_cast<double>(freq) <= 1e-8))
                fail_file("ERROR: allele frequency should be between 0 and 1 in file %s.\n", path);
            if (!is_new(t[1])) return;
            auto it = reference_.snp_map.find(t[1]);
            if (it == reference_.snp_map.end())
                fail_stdout("ERROR: can not find SNP " + std::string(t[1]) + " in the bim file " + reference_path_ +
                            ".\n");
            add_snp(snps_, texts_, t[1], checked_chromosome_word(t[0], kEsiWords, path, reader.line_number()),
                    reference_.snp_bp[static_cast<size_t>(it->second)], t[2], t[3], freq);
            return;
        }
        case TextFormat::Esd:
            return;
    }
}

}  // namespace

uint64_t collect_snps_from_text_files(std::vector<TextEntry>& snps, TextArena& texts,
                                      const std::vector<TextProbe>& rows, int32_t rows_to_read, TextFormat format,
                                      ScannedValues* values) {
    SnpScan scan(snps, texts, format, values);
    double threshold = 0.0;
    for (int32_t i = 0; i < rows_to_read && static_cast<size_t>(i) < rows.size(); ++i) {
        if (rows_to_read > 1) show_progress_percent(i, threshold, rows_to_read);
        scan.scan_file(rows[static_cast<size_t>(i)], i);
    }
    return scan.rows();
}

void read_three_column_bim(BfileData& bfile, const std::string& path) {
    LineReader reader;
    if (!reader.open(path)) throw_message("Error: can not open the file [" + path + "] to read.");
    std::printf("Reading PLINK BIM file from [%s].\n", path.c_str());
    bfile.snp_chr.clear();
    bfile.snp_name.clear();
    bfile.snp_cm.clear();
    bfile.snp_bp.clear();
    bfile.allele1.clear();
    bfile.allele2.clear();
    const StrFunc::FieldSeparators blanks = StrFunc::FieldSeparators::separators_only(" \t\r\v\f");
    std::vector<std::string_view> w;
    std::string_view line;
    while (reader.next_line(line)) {
        const uint32_t n = StrFunc::split_fields(line, blanks, w);
        if (n == 0) continue;
        int chr = 0, bp = 0;
        const bool ints = n == 3 && whole_int(w[0], chr) && whole_int(w[2], bp);
        if (!ints)
            fail_stdout(
                format_text("ERROR: line %ld of the SNP file %s is not an integer chromosome, a SNP name and "
                            "an integer position.\n",
                            static_cast<long>(reader.line_number()), path.c_str()));
        bfile.snp_chr.push_back(chr);
        bfile.snp_name.emplace_back(w[1]);
        bfile.snp_bp.push_back(bp);
    }
    reader.close();
    bfile.snp_num = static_cast<int>(bfile.snp_name.size());
    std::printf("%d SNPs to be included from [%s].\n", bfile.snp_num, path.c_str());
    index_bfile_snps(bfile);
}
