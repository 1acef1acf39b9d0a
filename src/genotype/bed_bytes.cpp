/*
 * Serves byte ranges of an open file from a mapping or, without one, by positioned reads, and ends
 * the run when a range stops short.
 */
#include "genotype/bed_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/error.h"

// path_ is initialised before view_, which must use the member because the parameter has been
// moved from.
BedBytes::BedBytes(int fd, uint64_t size, std::string path, bool map)
    : fd_(fd),
      path_(std::move(path)),
      view_(map && size > 0 && size <= SIZE_MAX ? PageBlock::file_view(fd, 0, static_cast<size_t>(size), path_)
                                                : PageBlock()) {}

BedBytes::Run BedBytes::run(unsigned char* buf, size_t n, uint64_t at) const {
    // buf stays untouched here, so callers must read through the returned pointer.
    if (mapped()) return {static_cast<const unsigned char*>(view_.data()) + at, n, 0};
    size_t got = 0;
    while (got < n) {
        // pread may return fewer bytes than asked, and it leaves the shared file offset alone.
        const ssize_t r = pread(fd_, buf + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return {buf, got, errno};
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return {buf, got, 0};
}

void BedBytes::stopped(const Run& r, uint64_t at) const {
    // A request at 1000 that got 24 bytes reports byte 1024.
    const uint64_t byte = at + r.got;
    // The text of a read of the mapping beyond the end (PageBlock::file_view).
    if (r.error == 0)
        fail_stdout(format_text("ERROR: file [%s] at byte %" PRIu64 "%s", path_.c_str(), byte, kFileCutShorterText));
    fail_stdout(format_text("ERROR: file [%s] at byte %" PRIu64 ": the file cannot be read (%s).\n", path_.c_str(),
                            byte, std::strerror(r.error)));
}
