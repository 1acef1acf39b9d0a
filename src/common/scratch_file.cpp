#include "common/scratch_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"

ScratchFile::~ScratchFile() { close(); }

void ScratchFile::fail(const char* what) const {
    const char* reason = errno != 0 ? std::strerror(errno) : "the file ended early";
    fail_stdout(format_text("ERROR: failed to %s a temporary file in the folder [%s]: %s.\n", what,
                            folder_.empty() ? "." : folder_.c_str(), reason));
}

void ScratchFile::open(const std::string& folder) {
    close();
    folder_ = folder;
    std::string name = (folder.empty() ? std::string(".") : folder) + "/.zox-scratch-XXXXXX";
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
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    size_ = 0;
}

void ScratchFile::write(const void* data, uint64_t bytes) {
    if (bytes == 0) return;
    errno = 0;
    if (!file_ || std::fwrite(data, 1, bytes, file_) != bytes) fail("write");
    size_ += bytes;
}

void ScratchFile::rewind() {
    errno = 0;
    if (!file_ || std::fflush(file_) != 0 || fseeko(file_, 0, SEEK_SET) != 0) fail("read back");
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
}

std::string folder_of_path(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}
