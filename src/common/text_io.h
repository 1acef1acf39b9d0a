// One line reader for plain and gzip text, one checked buffered writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_source.h"

struct iovec;

// A byte buffer whose new bytes are left unset, so that memory is touched
// only where data is put (a vector's zero fill would touch all of it).
class ByteBuffer {
  public:
    char* data() { return bytes_.get(); }
    const char* data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    // Grows or shrinks to n bytes, keeping the first min(n, size(), keep);
    // throws std::bad_alloc when out of memory.
    void resize(size_t n, size_t keep = SIZE_MAX);

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// Reads a text file line by line, plain or gzip (common/text_source.h). Lines are handed out as views into a reused
// buffer, without the trailing '\n'; a view stays valid until the next call. Every text input goes through it, so its
// checks hold for all: a gzip stream that ends before its trailer, or fails its check, is "ERROR: FILE is a truncated
// or damaged gzip file."; a line longer than kMaxLineBytes is an error naming the file and row.
class LineReader {
  public:
    static constexpr size_t kMaxLineBytes = size_t{64} << 20;

    LineReader() = default;
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens the file; false when it cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return source_.is_open(); }
    // Next line into `line`; false at the end of the file. Ends the run (status
    // 1, a message naming the file) when the read fails or the file is damaged.
    bool next_line(std::string_view& line);
    // The next whole lines into `block` (each ending in '\n' but a last line
    // without one), about `bytes` of them when the file has so many, at least
    // one line; false at the end of the file. The view stays valid until the
    // next call; the line number goes on past the block's lines. For parsing
    // many lines at once (on several threads). With count_lines false the
    // line number stays where it was and the caller adds the block's lines
    // by add_lines() (counted in parts on its threads).
    bool next_block(std::string_view& block, size_t bytes, bool count_lines = true);
    void add_lines(uint64_t lines) { line_no_ += lines; }
    // 1-based number of the line last returned.
    uint64_t line_number() const { return line_no_; }
    // False when the line last returned ended the file without a '\n'.
    bool line_ended() const { return line_ended_; }
    const std::string& path() const { return path_; }
    bool compressed() const { return source_.compressed(); }
    // The bytes of text the file holds, estimated for a gzip file from what
    // has been read (common/text_source.h); for sizing tables.
    uint64_t text_size_estimate() const { return source_.text_size_estimate(); }
    void close();

  private:
    bool fill();
    [[noreturn]] void line_too_long() const;

    TextSource source_;
    std::string path_;
    std::exception_ptr pending_;  // a failed read that next_block() raises at its next call
    ByteBuffer buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool line_ended_ = true;
    uint64_t line_no_ = 0;
};

// Buffered text or binary output whose every write and the close are checked.
// The file is written under a temporary name in the folder of its final name
// and renamed at a checked close(), so a result is either complete or absent;
// a writer destroyed or discard()ed before close() removes its temporary file.
// A failure ends the run with "ERROR: failed to write file NAME (REASON)." on
// stdout, REASON the system's (a full disk, a file-size limit: the run ignores
// SIGXFSZ so that a write beyond the limit fails as one beyond a full disk).
// An existing non-regular target (/dev/null, a pipe) is written in place.
class FileWriter {
  public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Opens the temporary file for `path`; false when it cannot be created.
    bool open(const std::string& path, bool binary = false);
    bool is_open() const { return file_ != nullptr; }
    void write(const void* data, size_t bytes);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Sets aside disk space for the first `bytes` bytes of a file about to be
    // written, which makes large writes cheaper (no block reservation per page).
    // The file keeps the size of what is written. A hint only: where it is not
    // supported, or the space is short, nothing changes and the writes report
    // any failure as before.
    void reserve(uint64_t bytes);
    // Writes bytes at a byte offset of the file, over what is there (buffered
    // bytes are flushed first); later write()s go on where they left off. For
    // regular files only (a pipe cannot seek: the write fails).
    void write_at(uint64_t offset, const void* data, size_t bytes);
    // Writes the parts in order after the bytes written so far, straight from
    // the caller's memory (gathered system calls, no copy into the buffer):
    // for large blocks that end at aligned offsets of the file.
    void write_parts(const iovec* parts, size_t count);
    // The bytes written so far by write(), printf() and write_parts(): the
    // file offset where the next of them goes.
    uint64_t size() const { return size_; }
    // finish(), then commit(). Throws on failure. Safe to call twice.
    void close();
    // Flushes and closes the temporary file, checked; the result is not yet
    // visible under its name.
    void finish();
    // Renames the finished temporary file to its final name.
    void commit();
    // Finishes now and leaves the rename to commit_run_outputs() (the run
    // ended well, or the failure this file explains is being reported);
    // discard_run_outputs() removes it instead.
    void close_at_run_end();
    // Closes without checking and removes the temporary file (failure paths).
    void discard();
    // Drops every byte written: the open file is emptied and the next write
    // goes at byte 0 (a body written again from the start).
    void restart();
    const std::string& path() const { return path_; }
    // The final name the commit renames onto: the file a symbolic link at
    // path() points at, else path().
    const std::string& target() const { return target_; }
    // True when the target is a device or a pipe, written in place.
    bool in_place() const { return in_place_; }

  private:
    [[noreturn]] void fail();
    std::FILE* file_ = nullptr;
    ByteBuffer buffer_;       // stdio's buffer, kept while the file is open
    std::string path_;        // the name as given, for messages
    std::string target_;      // the final name (a symbolic link resolved)
    std::string write_path_;  // where the bytes go: the temporary name, or target_ in place
    bool in_place_ = false;   // the target is a device or a pipe
    bool finished_ = false;   // finish() done, commit() pending
    uint64_t size_ = 0;       // bytes written in order
    int watch_ = -1;          // the temporary file's entry for remove_output_temporaries_now()
};

// Ends the run with "ERROR: failed to write file NAME (REASON).\n" on stdout,
// REASON the text of the system's error number (none when it is 0).
[[noreturn]] void fail_file_write(const std::string& name, int error);

// Commits the outputs of one task together: every writer is finished and
// checked first, then all are renamed, so a multi-file result (.besd, .esi,
// .epi, .summary) appears only when each of its files is complete. Null
// entries are skipped.
void close_together(std::initializer_list<FileWriter*> writers);

// The outputs held by close_at_run_end(): renamed by commit_run_outputs(),
// removed by discard_run_outputs(). main calls one of them when the task ends.
void commit_run_outputs();
void discard_run_outputs();

// Removes the temporary file of every output not yet renamed (open writers
// and those held for the run's end), without taking locks or allocating: for
// a signal handler that ends the run at once, so that the run leaves no new
// file.
void remove_output_temporaries_now();
