// The bytes of a text file for the line reader: a plain file straight through
// read(), a gzip file (told by its first two bytes, whatever its name) through
// ISA-L's streaming inflater, member after member. A gzip stream that ends
// before its last member is complete, or that is damaged (a bad block, a bad
// check value or length, bytes after the last member that start no member), is
// "ERROR: FILE is a truncated or damaged gzip file.": never a shorter text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TextSource {
  public:
    TextSource();
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // Opens path; false (errno set) when it cannot be opened.
    bool open(const std::string& path);
    bool is_open() const { return fd_ >= 0; }
    bool compressed() const { return gzip_ != nullptr; }
    // The bytes of text the file holds: a plain file's size; for a gzip file
    // its size scaled by the ratio of the text made so far to the compressed
    // bytes it took (0 before the first text). For sizing tables only.
    uint64_t text_size_estimate() const;
    // Up to n bytes of text into out; 0 only at the complete end of the text.
    // A failed read or a truncated or damaged stream ends the run (status 1,
    // a message naming the file).
    size_t read(char* out, size_t n);
    void close();

  private:
    struct Gzip;
    size_t read_plain(char* out, size_t n);
    size_t read_gzip(char* out, size_t n);
    void start_member();
    // More compressed input behind what is held; false at the end of the file.
    bool refill();
    [[noreturn]] void damaged() const;
    [[noreturn]] void read_failed() const;

    int fd_ = -1;
    uint64_t file_size_ = 0;
    uint64_t gzip_in_ = 0, gzip_out_ = 0;  // compressed bytes taken, text bytes made
    std::string path_;
    std::unique_ptr<Gzip> gzip_;
    // Bytes read ahead (the magic check, the compressed input), left unset
    // until read into: a plain file touches only the pages its text fills.
    std::unique_ptr<uint8_t[]> in_;
    size_t in_size_ = 0;
    size_t in_begin_ = 0, in_end_ = 0;
    bool in_eof_ = false;
    bool done_ = false;
    bool cut_magic_ = false;
};
