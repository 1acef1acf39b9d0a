/*
 * Reads binary numbers in two ways: plain stdio reads that move the FILE position, and
 * BinaryReader, which checks each range against the size taken at open and then uses pread on the
 * descriptor. The reader keeps its own position in offset_, which never passes size_. read_exact()
 * and skip() advance it, while read_at() and map_at() leave it alone. Range and read failures all
 * end in fail_at().
 */
#include "common/binary_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <limits>

#include "common/error.h"

// File bytes are copied straight into numbers with no swapping, which is right only on a
// little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary formats are little-endian; this host is not");

namespace {
// Zero-filling first gives a short read a defined value: if only the bytes 01 02 remain, a
// uint32_t reads as 0x0201 = 513. The memcpy avoids alignment and aliasing trouble.
template <class T>
T read_plain(std::FILE* f) {
    unsigned char bytes[sizeof(T)] = {};
    size_t got = std::fread(bytes, 1, sizeof(T), f);
    (void)got;  // missing bytes stay zero
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    return value;
}
}  // namespace

float read_float32(std::FILE* f) { return read_plain<float>(f); }
uint64_t read_uint64(std::FILE* f) { return read_plain<uint64_t>(f); }
uint32_t read_uint32(std::FILE* f) { return read_plain<uint32_t>(f); }
int32_t read_int32(std::FILE* f) { return read_plain<int32_t>(f); }

BinaryReader::~BinaryReader() { close(); }

bool BinaryReader::open(const std::string& path) {
    close();
    path_ = path;
    offset_ = size_ = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return false;
    struct stat st;
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) {
        // Only regular files have a size to check reads against.
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    // Reads are positioned (pread): readers jump between distant regions, and
    // neither a stdio buffer refilled at every jump nor a seek call per jump
    // is needed; large reads go straight into the destination.
    set_file_being_read(path_);
    return true;
}

// path_, size_ and offset_ keep their values after closing; open() resets them.
void BinaryReader::close() {
    if (file_) {
        std::fclose(file_);
        clear_file_being_read(path_);
    }
    file_ = nullptr;
}

void BinaryReader::fail(const std::string& problem) const { fail_at(offset_, problem); }

void BinaryReader::fail_at(uint64_t offset, const std::string& problem) const {
    fail_stdout(format_text("ERROR: file [%s] at byte %" PRIu64 ": %s.\n", path_.c_str(), offset, problem.c_str()),
                fail_status_);
}

void BinaryReader::seek(uint64_t offset) {
    if (offset == offset_) return;
    // The end itself is a valid position, with zero bytes remaining.
    if (offset > size_)
        fail(format_text("cannot move to byte %" PRIu64 " of a file of %" PRIu64 " bytes", offset, size_));
    // pread takes an off_t, so an offset it cannot represent is refused before the later cast.
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        fail(format_text("cannot move to byte %" PRIu64, offset));
    offset_ = offset;  // the next read starts there
}

void BinaryReader::read_exact(void* dst, uint64_t bytes, const char* what) {
    if (bytes > remaining())
        fail(format_text("%" PRIu64 " bytes of %s needed, only %" PRIu64 " left", bytes, what, remaining()));
    // offset_ is passed by reference, so it advances with each piece read and a failure names the
    // byte reached.
    pread_exact(offset_, static_cast<char*>(dst), bytes, what);
}

void BinaryReader::read_at(uint64_t offset, void* dst, uint64_t bytes, const char* what) const {
    // An offset past the end leaves 0 bytes instead of wrapping round. For a 100-byte file, offset
    // 90 leaves 10, so a request for 20 fails at byte 90.
    const uint64_t left = offset < size_ ? size_ - offset : 0;
    if (bytes > left)
        fail_at(offset, format_text("%" PRIu64 " bytes of %s needed, only %" PRIu64 " left", bytes, what, left));
    pread_exact(offset, static_cast<char*>(dst), bytes, what);
}

PageBlock BinaryReader::map_at(uint64_t offset, uint64_t bytes, const char* what) const {
    const uint64_t left = offset < size_ ? size_ - offset : 0;
    if (bytes > left)
        fail_at(offset, format_text("%" PRIu64 " bytes of %s needed, only %" PRIu64 " left", bytes, what, left));
    // A mapping of length zero is an error in mmap, so an empty request returns an empty view.
    if (bytes == 0) return {};
    const int fd = fileno(file_);
    struct stat st;
    // The size is taken again because touching a mapped page beyond the file's end raises a signal
    // instead of returning an error. The sum cannot overflow: the check above keeps it within
    // size_.
    if (fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset + bytes)
        fail_at(offset, format_text("the file has shrunk below the %s", what));
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Mappings must start on a page boundary. With 4096-byte pages, offset 5000 and 100 bytes give
    // start 4096 and length 1004, and the wanted bytes begin 904 into the view.
    const uint64_t start = offset - offset % page, length = offset + bytes - start;
    if (length > std::numeric_limits<size_t>::max() || start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        fail_at(offset, format_text("cannot map the %s", what));
    PageBlock view = PageBlock::file_view(fd, start, static_cast<size_t>(length), path_);
    if (view.data() == nullptr) fail_at(offset, format_text("cannot map the %s: %s", what, std::strerror(errno)));
    return view;
}

void BinaryReader::pread_exact(uint64_t& offset, char* to, uint64_t bytes, const char* what) const {
    if (bytes == 0) return;
    const int fd = fileno(file_);
    for (uint64_t left = bytes; left > 0;) {
        // One pread may return less than asked, and the system caps a single transfer, so the read
        // goes in pieces of at most 1 GiB until nothing is left.
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, uint64_t{1} << 30));
        const ssize_t got = pread(fd, to, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended early, although the range fitted the size taken at open.
        if (got <= 0) fail_at(offset, format_text("read error in %s", what));
        to += got;
        offset += static_cast<uint64_t>(got);
        left -= static_cast<uint64_t>(got);
    }
}

void BinaryReader::skip(uint64_t bytes, const char* what) {
    // Checked before the addition below, so that offset_ + bytes cannot wrap.
    if (bytes > remaining())
        fail(format_text("%" PRIu64 " bytes of %s needed, only %" PRIu64 " left", bytes, what, remaining()));
    seek(offset_ + bytes);
}

uint32_t BinaryReader::read_u32(const char* what) {
    uint32_t v;
    read_exact(&v, sizeof v, what);
    return v;
}

int32_t BinaryReader::read_i32(const char* what) {
    int32_t v;
    read_exact(&v, sizeof v, what);
    return v;
}

uint64_t BinaryReader::read_u64(const char* what) {
    uint64_t v;
    read_exact(&v, sizeof v, what);
    return v;
}

float BinaryReader::read_f32(const char* what) {
    float v;
    read_exact(&v, sizeof v, what);
    return v;
}

namespace {
uint64_t checked_bytes(const BinaryReader& r, uint64_t count, uint64_t width, const char* what) {
    // Dividing tests the product without forming it. For width 8, a count of 2^61 would wrap to 0
    // bytes, pass the range check and leave the destination unfilled.
    if (count > std::numeric_limits<uint64_t>::max() / width)
        r.fail(format_text("count %" PRIu64 " of %s is too large", count, what));
    return count * width;
}
}  // namespace

void BinaryReader::read_f32s(float* dst, uint64_t count, const char* what) {
    read_exact(dst, checked_bytes(*this, count, 4, what), what);
}

void BinaryReader::read_u32s(uint32_t* dst, uint64_t count, const char* what) {
    read_exact(dst, checked_bytes(*this, count, 4, what), what);
}

void BinaryReader::read_u64s(uint64_t* dst, uint64_t count, const char* what) {
    read_exact(dst, checked_bytes(*this, count, 8, what), what);
}
