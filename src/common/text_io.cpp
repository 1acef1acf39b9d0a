#include "common/text_io.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstring>

#include "common/error.h"

namespace {
constexpr size_t kReadChunk = 1 << 20;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
    close();
    path_ = path;
    file_ = gzopen(path.c_str(), "rb");
    if (!file_) return false;
    gzbuffer(file_, 1 << 18);
    buf_.resize(2 * kReadChunk);
    begin_ = end_ = 0;
    eof_ = false;
    line_no_ = 0;
    return true;
}

void LineReader::close() {
    if (file_) gzclose(file_);
    file_ = nullptr;
}

bool LineReader::fill() {
    if (eof_ || !file_) return false;
    // Move the unread tail to the front, grow when a line exceeds the buffer.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buf_.size() - end_ < kReadChunk) buf_.resize(buf_.size() * 2);
    int n = gzread(file_, buf_.data() + end_, static_cast<unsigned>(kReadChunk));
    if (n < 0) {
        int err = 0;
        const char* msg = gzerror(file_, &err);
        throw_message("Error: failed to read the file [" + path_ + "]: " + (msg ? msg : "") + ".");
    }
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += static_cast<size_t>(n);
    return true;
}

bool LineReader::next_line(std::string_view& line) {
    size_t scan = begin_;
    for (;;) {
        const char* start = buf_.data() + scan;
        const void* nl = (end_ > scan) ? std::memchr(start, '\n', end_ - scan) : nullptr;
        if (nl) {
            size_t pos = static_cast<const char*>(nl) - buf_.data();
            line = std::string_view(buf_.data() + begin_, pos - begin_);
            begin_ = pos + 1;
            ++line_no_;
            return true;
        }
        size_t scanned = end_ - begin_;
        if (!fill()) {
            if (end_ > begin_) {  // last line without a line break
                line = std::string_view(buf_.data() + begin_, end_ - begin_);
                begin_ = end_;
                ++line_no_;
                return true;
            }
            return false;
        }
        scan = begin_ + scanned;
    }
}

FileWriter::~FileWriter() {
    if (file_) std::fclose(file_);
}

bool FileWriter::open(const std::string& path, bool binary) {
    if (file_) std::fclose(file_);
    path_ = path;
    file_ = std::fopen(path.c_str(), binary ? "wb" : "w");
    if (!file_) return false;
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    return true;
}

void FileWriter::fail() {
    // A partial output must not be left looking complete.
    discard();
    fail_stdout("ERROR: failed to write file " + path_ + ".\n");
}

void FileWriter::write(const void* data, size_t bytes) {
    if (bytes == 0) return;
    if (!file_ || std::fwrite(data, 1, bytes, file_) != bytes) fail();
}

void FileWriter::printf(const char* fmt, ...) {
    if (!file_) fail();
    va_list args;
    va_start(args, fmt);
    int n = std::vfprintf(file_, fmt, args);
    va_end(args);
    if (n < 0) fail();
}

void FileWriter::close() {
    if (!file_) return;
    bool bad = std::ferror(file_) != 0;
    bad |= std::fflush(file_) != 0;
    bad |= std::fclose(file_) != 0;
    file_ = nullptr;
    if (bad) {
        discard();
        fail_stdout("ERROR: failed to write file " + path_ + ".\n");
    }
}

void FileWriter::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Only a regular file is ours to remove (never a device such as /dev/null).
    struct stat st;
    if (!path_.empty() && stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path_.c_str());
}
