/*
 * Forks a child with its streams redirected, waits for it to end, and returns its status and both
 * outputs.
 */
#include "support/run_zox.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/temp_files.h"

#ifndef ZOX_BINARY
// execv does not search PATH, so this fallback name is looked up in the child's current folder.
#define ZOX_BINARY "zox"
#endif

namespace {
std::string slurp_fd(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}
}  // namespace

RunResult run_zox(const std::vector<std::string>& args, const std::string& cwd,
                  const std::function<void()>& before_exec) {
    // Output goes to temporary files so large outputs cannot dead-lock on pipes.
    char out_name[] = "/tmp/zox_out_XXXXXX";
    char err_name[] = "/tmp/zox_err_XXXXXX";
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // Reads from standard input meet end of file at once instead of waiting on a terminal.
        int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd >= 0) dup2(null_fd, 0);
        // The redirects are already in place, so whatever the hook writes to descriptors 1 and 2
        // lands in the captured output.
        if (before_exec) before_exec();
        std::vector<char*> argv;
        std::string bin = ZOX_BINARY;
        argv.push_back(const_cast<char*>(bin.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent; 127 is also the status for a failed chdir.
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult r;
    // Death by a signal is reported as the shell does: signal 9 gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The child's descriptors share their file offset with these, so it stands where the child
    // stopped writing and must go back to 0.
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    r.out = slurp_fd(out_fd);
    r.err = slurp_fd(err_fd);
    close(out_fd);
    close(err_fd);
    unlink(out_name);
    unlink(err_name);
    return r;
}

std::string console_without_run_lines(const std::string& out) {
    std::string kept;
    for (const std::string& line : split_lines(out)) {
        if (line.rfind("--thread-num", 0) == 0 || line.rfind("Analysis started", 0) == 0 ||
            line.rfind("Analysis completed", 0) == 0 || line.rfind("Computational time", 0) == 0)
            continue;
        kept += line + "\n";
    }
    return kept;
}
