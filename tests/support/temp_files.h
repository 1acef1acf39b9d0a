// Temporary folders and whole-file reads and writes for the tests.
#pragma once

#include <string>
#include <vector>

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
