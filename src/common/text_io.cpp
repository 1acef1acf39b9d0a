#include "common/text_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "common/error.h"

namespace {
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kWriteBuffer = 1 << 20;

// Grows a buffer to `bytes`, keeping its first `keep`; running out of memory names the file.
void grow_buffer(ByteBuffer& buf, size_t bytes, size_t keep, const std::string& path) {
    try {
        buf.resize(bytes, keep);
    } catch (const std::bad_alloc&) {
        fail_stdout("ERROR: not enough memory to read the file " + path + ".\n");
    }
}
}  // namespace

void ByteBuffer::resize(size_t n, size_t keep) {
    if (n == size_) return;
    std::unique_ptr<char[]> grown(new char[n]);
    keep = std::min({n, size_, keep});
    if (keep > 0) std::memcpy(grown.get(), bytes_.get(), keep);
    bytes_ = std::move(grown);
    size_ = n;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
    close();
    path_ = path;
    if (!source_.open(path)) return false;
    grow_buffer(buf_, 2 * kReadChunk, 0, path_);
    begin_ = end_ = 0;
    eof_ = false;
    line_no_ = 0;
    pending_ = nullptr;
    set_file_being_read(path_);
    return true;
}

void LineReader::close() {
    if (source_.is_open()) {
        source_.close();
        clear_file_being_read(path_);
    }
}

void LineReader::line_too_long() const {
    fail_stdout(format_text("ERROR: line %llu of the file %s is longer than %llu bytes.\n",
                            static_cast<unsigned long long>(line_no_ + 1), path_.c_str(),
                            static_cast<unsigned long long>(kMaxLineBytes)));
}

bool LineReader::fill() {
    if (eof_ || !source_.is_open()) return false;
    // Move the unread tail to the front, grow when a line exceeds the buffer.
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ > kMaxLineBytes) line_too_long();
    if (buf_.size() - end_ < kReadChunk) grow_buffer(buf_, buf_.size() * 2, end_, path_);
    const size_t n = source_.read(buf_.data() + end_, kReadChunk);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += n;
    return true;
}

bool LineReader::next_line(std::string_view& line) {
    size_t scan = begin_;
    for (;;) {
        const char* start = buf_.data() + scan;
        const void* nl = (end_ > scan) ? std::memchr(start, '\n', end_ - scan) : nullptr;
        if (nl) {
            size_t pos = static_cast<const char*>(nl) - buf_.data();
            if (pos - begin_ > kMaxLineBytes) line_too_long();
            line = std::string_view(buf_.data() + begin_, pos - begin_);
            begin_ = pos + 1;
            ++line_no_;
            line_ended_ = true;
            return true;
        }
        size_t scanned = end_ - begin_;
        if (!fill()) {
            if (end_ > begin_) {  // last line without a line break
                line = std::string_view(buf_.data() + begin_, end_ - begin_);
                begin_ = end_;
                ++line_no_;
                line_ended_ = false;
                return true;
            }
            return false;
        }
        scan = begin_ + scanned;
    }
}

bool LineReader::next_block(std::string_view& block, size_t bytes, bool count_lines) {
    // At least `bytes` held (or the whole rest of the file), then up to the
    // last line break; held text stays below the one-line limit of fill().
    bytes = std::min(bytes, kMaxLineBytes / 2);
    // Room for the block and a read beyond it at once, for a plain file no
    // more than it holds, so that the buffer is not grown (and copied) per read.
    const uint64_t size = source_.compressed() ? bytes : source_.text_size_estimate();
    const size_t room = std::min<uint64_t>(bytes, size) + 2 * kReadChunk;
    if (buf_.size() < room) {
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        grow_buffer(buf_, room, end_, path_);
    }
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
    // A read that fails (a cut gzip file) after whole lines are held hands
    // those lines over first, as line by line reading would, and fails at the
    // next call.
    while (end_ - begin_ < bytes) {
        try {
            if (!fill()) break;
        } catch (...) {
            if (!memchr(buf_.data() + begin_, '\n', end_ - begin_)) throw;
            pending_ = std::current_exception();
            break;
        }
    }
    for (;;) {
        const char* start = buf_.data() + begin_;
        const void* nl = end_ > begin_ ? memrchr(start, '\n', end_ - begin_) : nullptr;
        if (nl || (eof_ && end_ > begin_)) {
            const size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) + 1 : end_;
            block = std::string_view(start, stop - begin_);
            if (count_lines)
                line_no_ += static_cast<uint64_t>(std::count(block.begin(), block.end(), '\n')) + (nl ? 0 : 1);
            line_ended_ = nl != nullptr;
            begin_ = stop;
            return true;
        }
        if (!fill()) {
            if (end_ > begin_) continue;  // the last line, without a line break
            return false;
        }
    }
}

namespace {

// The temporary files not yet renamed or removed, for a handler that must end
// the run at once: an entry's path is written before it is published; it is
// unpublished after the file is renamed (a handler between the two removes
// a name that is gone) and before it is removed.
struct WatchedTemporary {
    std::atomic<bool> live{false};
    char path[4096] = {};
};
constexpr int kWatchedTemporaries = 64;
WatchedTemporary g_temporaries[kWatchedTemporaries];
std::mutex g_temporaries_mutex;

// The entry of a new temporary file; -1 when the table is full or the path too
// long (that file is then only removed by the normal paths).
int watch_temporary(const std::string& path) {
    if (path.size() >= sizeof g_temporaries[0].path) return -1;
    std::lock_guard<std::mutex> lock(g_temporaries_mutex);
    for (int i = 0; i < kWatchedTemporaries; ++i) {
        WatchedTemporary& t = g_temporaries[i];
        if (t.live.load()) continue;
        std::memcpy(t.path, path.c_str(), path.size() + 1);
        t.live.store(true);
        return i;
    }
    return -1;
}

void unwatch_temporary(int& entry) {
    if (entry >= 0) g_temporaries[entry].live.store(false);
    entry = -1;
}

// Finished outputs whose rename waits for the end of the run.
struct PendingOutput {
    std::string temp;
    std::string target;
    std::string name;  // as the user gave it, for messages
    int watch = -1;    // the temporary file's entry
};
std::vector<PendingOutput>& pending_outputs() {
    static std::vector<PendingOutput> pending;
    return pending;
}

// The file a write to `path` lands in: the target of a symbolic link that
// points at an existing file, else the path itself.
std::string rename_target(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target(real);
    std::free(real);
    return target;
}

// Creates a fresh file beside target (same folder, so the rename is atomic);
// -1 when none can be created.
int create_temporary(const std::string& target, std::string& temp) {
    const std::string base = target + ".tmp" + std::to_string(static_cast<long>(getpid()));
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = attempt == 0 ? base : base + "." + std::to_string(attempt);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

void fail_file_write(const std::string& name, int error) {
    if (error == 0) fail_stdout("ERROR: failed to write file " + name + ".\n");
    fail_stdout("ERROR: failed to write file " + name + " (" + std::strerror(error) + ").\n");
}

FileWriter::~FileWriter() { discard(); }

bool FileWriter::open(const std::string& path, bool binary) {
    discard();
    path_ = path;
    target_ = rename_target(path);
    struct stat st;
    if (stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced: write to it in place.
        in_place_ = true;
        write_path_ = target_;
        file_ = std::fopen(target_.c_str(), binary ? "wb" : "w");
    } else {
        in_place_ = false;
        const int fd = create_temporary(target_, write_path_);
        if (fd < 0) {
            write_path_.clear();
            return false;
        }
        watch_ = watch_temporary(write_path_);
        file_ = fdopen(fd, binary ? "wb" : "w");
        if (!file_) {
            ::close(fd);
            unwatch_temporary(watch_);
            std::remove(write_path_.c_str());
            write_path_.clear();
        }
    }
    if (!file_) return false;
    size_ = 0;
    // A buffer of our own: with none given, stdio keeps its small default.
    buffer_.resize(kWriteBuffer);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return true;
}

void FileWriter::fail() {
    const int error = errno;
    // A partial output must not be left looking complete.
    discard();
    fail_file_write(path_, error);
}

void FileWriter::write(const void* data, size_t bytes) {
    if (bytes == 0) return;
    // Through the buffer even when large: the file is then written in whole
    // buffers at aligned offsets, which the page cache takes faster than
    // blocks straight from the caller at any offset.
    errno = 0;
    if (!file_ || std::fwrite(data, 1, bytes, file_) != bytes) fail();
    size_ += bytes;
}

void FileWriter::write_parts(const iovec* parts, size_t count) {
    errno = 0;
    if (!file_ || std::fflush(file_) != 0) fail();
    const int fd = fileno(file_);
    // A batch of the parts at a time; a short write goes on within it.
    constexpr size_t kBatch = 64;
    iovec batch[kBatch];
    for (size_t first = 0; first < count; first += kBatch) {
        const size_t m = std::min(kBatch, count - first);
        std::copy(parts + first, parts + first + m, batch);
        size_t at = 0;
        while (at < m) {
            if (batch[at].iov_len == 0) {
                ++at;
                continue;
            }
            const ssize_t n = writev(fd, batch + at, static_cast<int>(m - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            size_ += static_cast<uint64_t>(n);
            for (size_t done = static_cast<size_t>(n); done > 0;) {
                const size_t step = std::min(done, batch[at].iov_len);
                batch[at].iov_base = static_cast<char*>(batch[at].iov_base) + step;
                batch[at].iov_len -= step;
                done -= step;
                if (batch[at].iov_len == 0) ++at;
            }
        }
    }
}

void FileWriter::write_at(uint64_t offset, const void* data, size_t bytes) {
    errno = 0;
    if (!file_ || std::fflush(file_) != 0) fail();
    const int fd = fileno(file_);
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, p, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail();
        p += n;
        offset += static_cast<uint64_t>(n);
        bytes -= static_cast<size_t>(n);
    }
}

void FileWriter::reserve(uint64_t bytes) {
    if (!file_ || in_place_ || bytes == 0) return;
    // Nothing is lost when this fails: the writes allocate as they go.
    (void)fallocate(fileno(file_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void FileWriter::printf(const char* fmt, ...) {
    errno = 0;
    if (!file_) fail();
    va_list args;
    va_start(args, fmt);
    int n = std::vfprintf(file_, fmt, args);
    va_end(args);
    if (n < 0) fail();
    size_ += static_cast<uint64_t>(n);
}

void FileWriter::finish() {
    if (!file_) return;
    // The reason of the first call that fails.
    errno = 0;
    bool bad = std::ferror(file_) != 0;
    bad |= std::fflush(file_) != 0;
    const int error = errno;
    bad |= std::fclose(file_) != 0;
    if (error != 0) errno = error;
    file_ = nullptr;
    if (bad) fail();
    finished_ = true;
}

void FileWriter::commit() {
    if (!finished_) return;
    finished_ = false;
    errno = 0;
    if (!in_place_ && std::rename(write_path_.c_str(), target_.c_str()) != 0) fail();
    unwatch_temporary(watch_);
    write_path_.clear();
}

void FileWriter::close() {
    finish();
    commit();
}

void FileWriter::close_at_run_end() {
    finish();
    if (!finished_) return;
    if (!in_place_) pending_outputs().push_back({write_path_, target_, path_, std::exchange(watch_, -1)});
    finished_ = false;
    write_path_.clear();
}

void FileWriter::restart() {
    errno = 0;
    if (!file_ || std::fflush(file_) != 0) fail();
    // A device or a pipe takes the bytes again after those it has.
    if (!in_place_ && (ftruncate(fileno(file_), 0) != 0 || fseeko(file_, 0, SEEK_SET) != 0)) fail();
    size_ = 0;
}

void FileWriter::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    finished_ = false;
    // Only our own temporary file is removed, never the target itself.
    unwatch_temporary(watch_);
    if (!in_place_ && !write_path_.empty()) std::remove(write_path_.c_str());
    write_path_.clear();
}

void close_together(std::initializer_list<FileWriter*> writers) {
    for (FileWriter* w : writers)
        if (w) w->finish();
    for (FileWriter* w : writers)
        if (w) w->commit();
}

void commit_run_outputs() {
    std::vector<PendingOutput> pending;
    pending.swap(pending_outputs());
    for (size_t i = 0; i < pending.size(); ++i) {
        if (std::rename(pending[i].temp.c_str(), pending[i].target.c_str()) == 0) {
            unwatch_temporary(pending[i].watch);
            continue;
        }
        const int error = errno;
        for (size_t j = i; j < pending.size(); ++j) {
            unwatch_temporary(pending[j].watch);
            std::remove(pending[j].temp.c_str());
        }
        fail_file_write(pending[i].name, error);
    }
}

void discard_run_outputs() {
    for (PendingOutput& p : pending_outputs()) {
        unwatch_temporary(p.watch);
        std::remove(p.temp.c_str());
    }
    pending_outputs().clear();
}

void remove_output_temporaries_now() {
    for (WatchedTemporary& t : g_temporaries)
        if (t.live.load()) unlink(t.path);
}
