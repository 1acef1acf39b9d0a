#include "common/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/error.h"

namespace {

int g_fd = -1;
char g_path[4096];  // the held lock file, for remove_output_lock_now()

// The process id the holder wrote into the file; empty when none is there yet.
std::string holder_of(int fd) {
    char text[24];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    std::string pid;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pid.push_back(text[i]);
    return pid;
}

bool same_file(int fd, const char* path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

[[noreturn]] void refuse(const std::string& prefix, const std::string& path, const std::string& pid) {
    const std::string holder = pid.empty() ? "" : "process " + pid + ", ";
    fail_stdout("ERROR: the output prefix " + prefix + " is in use by another run (" + holder + "lock file " + path +
                "). Please wait until it ends or choose another --out.\n");
}

}  // namespace

void lock_output_prefix(const std::string& prefix) {
    release_output_prefix();
    const std::string path = prefix + ".lock";
    if (path.size() >= sizeof g_path) return;
    // A few rounds at most: each one follows a holder that removed its file.
    for (int round = 0; round < 100; ++round) {
        bool writable = true;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a lock file of another user
            writable = false;
        }
        if (fd < 0) return;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                const std::string pid = holder_of(fd);
                ::close(fd);
                refuse(prefix, path, pid);
            }
            ::close(fd);
            if (error == EINTR) continue;
            return;  // a file system without locks
        }
        if (!same_file(fd, path.c_str())) {
            ::close(fd);  // removed by the run that held it, after we opened it
            continue;
        }
        if (writable) {
            const std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
            // The process id serves the message of a second run only: a failed write changes nothing else.
            const bool noted = ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) > 0;
            (void)noted;
        }
        std::memcpy(g_path, path.c_str(), path.size() + 1);
        g_fd = fd;
        return;
    }
}

void release_output_prefix() {
    if (g_fd < 0) return;
    // Removed while still held (see output_lock.h), and only while it is ours.
    if (same_file(g_fd, g_path)) unlink(g_path);
    ::close(g_fd);
    g_fd = -1;
}

void remove_output_lock_now() {
    if (g_fd >= 0) unlink(g_path);
}
