// The bytes of an open PLINK .bed of a checked size, for the threads that
// decode it: a read-only mapping of the whole file (its pages from the page
// cache: no buffer to fill, no copy) or, where the system refuses to map it
// (an address-space limit below the file's size, a file system that cannot
// map files), positioned reads into a buffer of the caller. Either way a file
// cut shorter while it is read ends the run with
// "ERROR: file [NAME] at byte N: the file was cut shorter while it was read."
// on stdout and status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/memory_advice.h"

class BedBytes {
  public:
    // The bytes [at, at + got) of a request: `bytes` points at byte `at`;
    // got is less than asked only where a read stopped early (error: its
    // errno, 0 where the file ended).
    struct Run {
        const unsigned char* bytes;
        size_t got;
        int error;
    };

    // fd stays open and owned by the caller while the object lives; `map`
    // false reads by position without trying to map.
    BedBytes(int fd, uint64_t size, std::string path, bool map = true);
    bool mapped() const { return view_.data() != nullptr; }
    // The n bytes at `at` (inside the size): from the mapping, or read into
    // buf (room for n bytes), fewer where the file ends early or a read fails.
    Run run(unsigned char* buf, size_t n, uint64_t at) const;
    // Ends the run for a Run of the bytes at `at` that stopped short, at the
    // byte where it stopped.
    [[noreturn]] void stopped(const Run& r, uint64_t at) const;

  private:
    int fd_;
    std::string path_;
    PageBlock view_;
};
