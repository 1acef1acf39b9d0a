// Helpers shared by the tests: temporary folders, file writing, running the binary.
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

// A fresh folder under /tmp removed at destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
std::vector<std::string> split_lines(const std::string& text);
// The names in a folder (without "." and ".."), sorted.
std::vector<std::string> folder_entries(const std::string& path);
