// The frame every per-probe text reader shares: opening a plain or compressed
// file with the reader's progress line, the header line, the data lines with
// empty ones skipped, the closing count line; the value columns of a row with
// the standard-error rule. Internal to besd/text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "besd/text/value_fields.h"
#include "common/text_io.h"

// The texts and opening rule of one reader.
struct FrameTexts {
    const char* progress;       // "Reading eQTL information from ["
    bool announce_before_open;  // progress line before the file is opened
    bool always_zlib;           // every name read through zlib (no plain-open message)
    const char* gz_open_error;  // two "%s" slots: the name and the system's reason
    const char* closing;        // " SNPs infomation to be included from ["
};

class TextFrame {
  public:
    // Opens path (ending the run as the frame says when it cannot) and reads
    // the header line: a missing or empty one ends the run with "ERROR: the
    // first row of the file NAME is empty.\n".
    TextFrame(const std::string& path, const FrameTexts& texts);
    ~TextFrame() { reader_.close(); }
    TextFrame(const TextFrame&) = delete;
    TextFrame& operator=(const TextFrame&) = delete;
    const std::string& header() const { return header_; }
    // The next data line that is not empty; false at the end of the file.
    bool next(std::string_view& line);
    // Closes the file and prints the counts of the tally, then the row count
    // with the closing text.
    void finish(uint64_t rows, const ValueTally& tally);
    // 1-based number of the line last read.
    uint64_t line_number() const { return reader_.line_number(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    FrameTexts texts_;
    // One reader serves every file read in turn, so its buffer is not made
    // anew (and its pages touched again) for each of thousands of files.
    static LineReader& shared_reader();
    LineReader& reader_ = shared_reader();
    std::string header_;
};

// The text with its "%s" slots filled by the values in order (for messages
// chosen at run time).
std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values);

// The first header field, upper-cased ("" for a header without fields).
std::string first_header_field(const std::string& header);

// The values of one row, after the rule: beta and SE, or no values.
struct RowValues {
    bool present = false;
    float beta = -9.0f;
    float se = -9.0f;
};

// Applies the omission and standard-error rules to the beta, SE and p fields
// of a row (row = the number printed in messages, line = the row as read).
// A field that is not a number is missing, as "NA" is (counted in the
// tally). A negative p or one above 1 ends the run naming the row; p = 0
// becomes the smallest normal double with a warning; a row without beta, or
// without both SE and p, and a row whose derived SE would be 0 or not finite,
// is reported and has no values; a row whose SE read from the file is not
// positive, or whose effect or SE lies beyond single precision, has no values
// and is counted in the tally.
RowValues read_row_values(std::string_view beta, std::string_view se, std::string_view p, int64_t row,
                          std::string_view line, ValueTally& tally);
// The same rule for a row read ahead of its turn, printing nothing: true with
// the values when the rule gives them silently, and true without values for a
// row without beta or without both SE and p given as "NA" (whose warning the
// caller keeps, see append_missing_values_warning); false when the rule would
// print another warning, count the row or stop the run.
bool read_row_values_quietly(std::string_view beta, std::string_view se, std::string_view p, RowValues& values);
// Appends the warning the rule prints for a row without beta or without both
// SE and p (line = the row as read).
void append_missing_values_warning(std::string& out, std::string_view line);
