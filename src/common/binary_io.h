// Little-endian binary reads: the plain one-number reads and a checked reader
// for untrusted files (.besd, .bld, .bed).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/memory_advice.h"

// One little-endian number from the current position of f, leaving the position
// after it. Missing bytes (end of file) read as zero; nothing is reported.
float read_float32(std::FILE* f);
uint64_t read_uint64(std::FILE* f);
uint32_t read_uint32(std::FILE* f);
int32_t read_int32(std::FILE* f);

// A checked reader over a FILE*: every read is exact, offsets and sizes are
// 64-bit, and a short read or a bad seek ends the run through fail_stdout with
// "ERROR: ..." naming the file and the byte offset (status set by set_fail_status).
class BinaryReader {
  public:
    BinaryReader() = default;
    ~BinaryReader();
    BinaryReader(const BinaryReader&) = delete;
    BinaryReader& operator=(const BinaryReader&) = delete;

    // Opens path for binary reading; false when it cannot be opened.
    bool open(const std::string& path);
    // Closes the file (owned files only; safe to call twice).
    void close();
    bool is_open() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }
    // Exit status of the failure messages (default 1).
    void set_fail_status(int status) { fail_status_ = status; }

    // Size of the file in bytes, taken at open.
    uint64_t size() const { return size_; }
    // Offset of the next byte to read.
    uint64_t offset() const { return offset_; }
    uint64_t remaining() const { return size_ - offset_; }

    // Moves to an absolute offset; fails when it lies beyond the end.
    void seek(uint64_t offset);
    // Reads exactly `bytes` bytes into dst; `what` names the data in the message.
    void read_exact(void* dst, uint64_t bytes, const char* what);
    // Reads exactly `bytes` bytes at `offset` into dst without moving the
    // position; several threads may call it at once. Fails as read_exact, at
    // the byte where the read stopped.
    void read_at(uint64_t offset, void* dst, uint64_t bytes, const char* what) const;
    // A read-only view of the `bytes` bytes at `offset`, mapped from the page
    // cache instead of copied (the view starts at the page holding `offset`:
    // those bytes are at data() + offset % page size). Fails as read_at when
    // they are not all in the file, also when the file has shrunk since it
    // was opened. The view outlives close(); a read of it beyond the end of a
    // file cut shorter since ends the run (PageBlock::file_view).
    PageBlock map_at(uint64_t offset, uint64_t bytes, const char* what) const;
    // Skips `bytes` bytes; fails when they are not there.
    void skip(uint64_t bytes, const char* what);

    uint32_t read_u32(const char* what);
    int32_t read_i32(const char* what);
    uint64_t read_u64(const char* what);
    float read_f32(const char* what);
    // count values of 4 or 8 bytes each; the byte count is overflow-checked.
    void read_f32s(float* dst, uint64_t count, const char* what);
    void read_u32s(uint32_t* dst, uint64_t count, const char* what);
    void read_u64s(uint64_t* dst, uint64_t count, const char* what);

    // Ends the run with "ERROR: file [PATH] at byte OFFSET: PROBLEM.\n".
    [[noreturn]] void fail(const std::string& problem) const;

  private:
    [[noreturn]] void fail_at(uint64_t offset, const std::string& problem) const;
    // pread of exactly `bytes` at *offset, advancing it; fails at the byte where it stopped.
    void pread_exact(uint64_t& offset, char* to, uint64_t bytes, const char* what) const;

    std::FILE* file_ = nullptr;
    std::string path_;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
    int fail_status_ = 1;
};
