#include "common/text_source.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/error.h"

namespace {
constexpr size_t kInputBlock = size_t{1} << 20;
constexpr uint8_t kMagic0 = 0x1f, kMagic1 = 0x8b;
}  // namespace

struct TextSource::Gzip {
    inflate_state state;
    bool member_open = false;  // a member has begun and not yet ended
};

TextSource::TextSource() = default;
TextSource::~TextSource() { close(); }

bool TextSource::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    path_ = path;
    struct stat st;
    file_size_ = fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
    gzip_in_ = gzip_out_ = 0;
    done_ = false;
    cut_magic_ = false;
    in_eof_ = false;
    in_begin_ = in_end_ = 0;
    try {
        if (in_size_ != kInputBlock) {
            in_.reset(new uint8_t[kInputBlock]);
            in_size_ = kInputBlock;
        }
    } catch (const std::bad_alloc&) {
        fail_stdout("ERROR: not enough memory to read the file " + path_ + ".\n");
    }
    // The first bytes tell a gzip file; a plain file keeps them as its text.
    while (in_end_ < 2 && refill()) {
    }
    // A text never begins with the first magic byte: a file that does but
    // has not the second is a gzip file cut inside its header (the first
    // read says so).
    if (in_end_ >= 1 && in_[0] == kMagic0) {
        cut_magic_ = in_end_ < 2 || in_[1] != kMagic1;
        gzip_ = std::make_unique<Gzip>();
    }
    return true;
}

uint64_t TextSource::text_size_estimate() const {
    if (!gzip_) return file_size_;
    if (gzip_in_ == 0) return 0;
    return static_cast<uint64_t>(static_cast<double>(file_size_) * static_cast<double>(gzip_out_) /
                                 static_cast<double>(gzip_in_));
}

void TextSource::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    gzip_.reset();
}

void TextSource::damaged() const { fail_stdout("ERROR: " + path_ + " is a truncated or damaged gzip file.\n"); }

void TextSource::read_failed() const {
    fail_stdout("ERROR: failed to read the file " + path_ + ": " + std::strerror(errno) + ".\n");
}

bool TextSource::refill() {
    if (in_eof_) return false;
    if (in_begin_ > 0) {
        std::memmove(in_.get(), in_.get() + in_begin_, in_end_ - in_begin_);
        in_end_ -= in_begin_;
        in_begin_ = 0;
    }
    // The inflater takes every byte it is given, so a full block unread
    // means a stream it cannot go on with.
    if (in_end_ == in_size_) damaged();
    for (;;) {
        const ssize_t got = ::read(fd_, in_.get() + in_end_, in_size_ - in_end_);
        if (got > 0) {
            in_end_ += static_cast<size_t>(got);
            return true;
        }
        if (got == 0) {
            in_eof_ = true;
            return false;
        }
        if (errno != EINTR) read_failed();
    }
}

size_t TextSource::read(char* out, size_t n) {
    if (fd_ < 0 || done_ || n == 0) return 0;
    if (cut_magic_) damaged();
    return gzip_ ? read_gzip(out, n) : read_plain(out, n);
}

size_t TextSource::read_plain(char* out, size_t n) {
    // What the format check took first, then straight from the file.
    if (in_end_ > in_begin_) {
        const size_t k = std::min(n, in_end_ - in_begin_);
        std::memcpy(out, in_.get() + in_begin_, k);
        in_begin_ += k;
        return k;
    }
    for (;;) {
        const ssize_t got = ::read(fd_, out, n);
        if (got > 0) return static_cast<size_t>(got);
        if (got == 0) {
            done_ = true;
            return 0;
        }
        if (errno != EINTR) read_failed();
    }
}

void TextSource::start_member() {
    // Between members: the end of the file, or the next member's magic.
    if (in_end_ - in_begin_ < 2) refill();
    if (in_end_ == in_begin_) {
        done_ = true;
        return;
    }
    if (in_end_ - in_begin_ < 2 || in_[in_begin_] != kMagic0 || in_[in_begin_ + 1] != kMagic1) damaged();
    isal_inflate_init(&gzip_->state);
    gzip_->state.crc_flag = ISAL_GZIP;
    gzip_->member_open = true;
}

size_t TextSource::read_gzip(char* out, size_t n) {
    inflate_state& st = gzip_->state;
    for (;;) {
        if (!gzip_->member_open) {
            start_member();
            if (done_) return 0;
        }
        if (in_end_ == in_begin_ && !refill()) damaged();  // the file ends inside a member
        const size_t in_bytes = std::min<size_t>(in_end_ - in_begin_, UINT32_MAX);
        const size_t out_bytes = std::min<size_t>(n, UINT32_MAX);
        st.next_in = in_.get() + in_begin_;
        st.avail_in = static_cast<uint32_t>(in_bytes);
        st.next_out = reinterpret_cast<uint8_t*>(out);
        st.avail_out = static_cast<uint32_t>(out_bytes);
        const int ret = isal_inflate(&st);
        const size_t used = in_bytes - st.avail_in;
        in_begin_ += used;
        const size_t produced = out_bytes - st.avail_out;
        gzip_in_ += used;
        gzip_out_ += produced;
        if (ret < 0) damaged();  // a bad block, wrapper, check value or length
        if (st.block_state == ISAL_BLOCK_FINISH) gzip_->member_open = false;
        if (produced > 0) return produced;
        // Nothing out: a member has just ended, or the inflater waits for
        // more input than the bytes held.
        if (gzip_->member_open && used == 0 && !refill()) damaged();
    }
}
