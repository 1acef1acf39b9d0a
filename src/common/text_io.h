// One line reader for plain and gzip text, one checked buffered writer.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Reads a text file line by line through zlib (plain files pass through
// unchanged). Lines are handed out as views into a reused buffer, without the
// trailing '\n'; a view stays valid until the next call.
class LineReader {
  public:
    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens the file; false when it cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return file_ != nullptr; }
    // Next line into `line`; false at the end of the file. Throws a message
    // naming the file when the read fails.
    bool next_line(std::string_view& line);
    // 1-based number of the line last returned.
    uint64_t line_number() const { return line_no_; }
    const std::string& path() const { return path_; }
    void close();

  private:
    bool fill();

    gzFile file_ = nullptr;
    std::string path_;
    std::vector<char> buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    uint64_t line_no_ = 0;
};

// Buffered text or binary output whose every write and the close are checked.
// A failure removes the partial file and ends the run with
// "ERROR: failed to write file NAME." on stdout.
class FileWriter {
  public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens for writing (truncating); false when it cannot be opened.
    bool open(const std::string& path, bool binary = false);
    bool is_open() const { return file_ != nullptr; }
    void write(const void* data, size_t bytes);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Flushes and closes; throws on failure. Safe to call twice.
    void close();
    // Closes without checking and removes the file (used on failure paths).
    void discard();
    const std::string& path() const { return path_; }

  private:
    [[noreturn]] void fail();
    std::FILE* file_ = nullptr;
    std::string path_;
};
