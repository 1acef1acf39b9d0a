// Runs the zox binary of the build as a child process, for end-to-end tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct RunResult {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the zox binary with args (no shell) in folder cwd (empty: current);
// before_exec runs in the child just before the program starts (to set limits,
// signals or the user; it may _exit to give up).
RunResult run_zox(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::function<void()>& before_exec = nullptr);

// The console text of a run without the lines that name the thread count or
// the time (start, end, computational time), for comparing runs.
std::string console_without_run_lines(const std::string& out);
