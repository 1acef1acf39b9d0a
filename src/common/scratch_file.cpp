/*
 * Holds one stdio stream over a nameless file and lets it alternate between appending and reading.
 * open must come first: without a stream, a transfer of at least one byte ends in fail. write,
 * rewind and read_at share reading_, which tells the next write that the position has left the
 * end, while size_ bounds the offsets read_at accepts.
 */
#include "common/scratch_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"

ScratchFile::~ScratchFile() { close(); }

void ScratchFile::fail(const char* what) const {
    // A short read at the end of the file leaves errno alone, so zero means early end; this works
    // because the callers clear errno first.
    const char* reason = errno != 0 ? std::strerror(errno) : "the file ended early";
    fail_stdout(format_text("ERROR: failed to %s a temporary file in the folder [%s]: %s.\n", what,
                            folder_.empty() ? "." : folder_.c_str(), reason));
}

void ScratchFile::open(const std::string& folder) {
    close();
    folder_ = folder;
    std::string name = (folder.empty() ? std::string(".") : folder) + "/.zox-scratch-XXXXXX";
    // mkstemp replaces the X's in place and so needs a writable, terminated copy.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    errno = 0;
    const int fd = mkstemp(path.data());
    if (fd < 0) fail("create");
    unlink(path.data());  // the open descriptor keeps the data until close
    file_ = fdopen(fd, "w+b");
    if (!file_) {
        ::close(fd);
        fail("open");
    }
    // A buffer of our own: given none, stdio ignores the size and keeps its 4 KiB default.
    buffer_.resize(1 << 20);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    size_ = 0;
}

void ScratchFile::write(const void* data, uint64_t bytes) {
    if (bytes == 0) return;
    errno = 0;
    if (reading_ && (!file_ || fseeko(file_, 0, SEEK_END) != 0)) fail("write");
    reading_ = false;
    if (!file_ || std::fwrite(data, 1, bytes, file_) != bytes) fail("write");
    size_ += bytes;
}

void ScratchFile::rewind() {
    errno = 0;
    // The flush writes what the buffer holds: a failure there is one of writing.
    if (!file_ || std::fflush(file_) != 0) fail("write");
    if (fseeko(file_, 0, SEEK_SET) != 0) fail("read back");
    reading_ = true;
}

void ScratchFile::read_at(uint64_t offset, void* dst, uint64_t bytes) {
    errno = 0;
    // Seeking past the end would succeed, hence the check against size_. The flush reports a
    // failed write of buffered data here.
    if (!file_ || offset > size_ || (!reading_ && std::fflush(file_) != 0) ||
        fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0)
        fail("read back");
    reading_ = true;
    read(dst, bytes);
}

void ScratchFile::read(void* dst, uint64_t bytes) {
    if (bytes == 0) return;
    errno = 0;
    if (!file_ || std::fread(dst, 1, bytes, file_) != bytes) fail("read back");
}

void ScratchFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    size_ = 0;
    reading_ = false;
    // Swapping frees the 1 MiB, which clear() would keep. It must follow fclose, which still
    // flushes from this buffer.
    std::vector<char>().swap(buffer_);
}

std::string folder_of_path(const std::string& path) {
    // "a/b" gives "a", "/b" gives "/", and "b" gives "".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}
