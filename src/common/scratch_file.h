// An unnamed temporary file for data that a task writes once and reads back
// (e.g. the parts of a file whose header needs counts known only at the end).
// It is created in a chosen folder and unlinked at once, so it never shows up
// and vanishes with the process, whatever way the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ScratchFile {
  public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates the file in `folder` (empty: the working folder). Ends the run
    // with a message naming the folder when it cannot be created.
    void open(const std::string& folder);
    bool is_open() const { return file_ != nullptr; }
    // Appends bytes; a failed write ends the run.
    void write(const void* data, uint64_t bytes);
    uint64_t size() const { return size_; }
    // Moves to the start for reading what was written.
    void rewind();
    // Reads exactly `bytes` bytes; ends the run when they are not there.
    void read(void* dst, uint64_t bytes);
    // Reads exactly `bytes` bytes from a byte offset (any time; a later write
    // still appends).
    void read_at(uint64_t offset, void* dst, uint64_t bytes);
    void close();

  private:
    [[noreturn]] void fail(const char* what) const;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;  // stdio's buffer, kept while the file is open
    std::string folder_;
    uint64_t size_ = 0;
    bool reading_ = false;  // the last operation read: a write must seek to the end first
};

// The folder part of a path ("" when it has none).
std::string folder_of_path(const std::string& path);
