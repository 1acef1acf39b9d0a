/*
 * Gives tests a scratch folder tied to an object's lifetime, and small helpers to write, read,
 * split and list what is in it.
 */
#include "support/temp_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char name[] = "/tmp/zox_test_XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    // A failed removal is ignored, so cleanup does not fail a test.
    if (std::system(cmd.c_str()) != 0) {
    }
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened reads as "", the same as an empty one; file_exists tells them
    // apart.
    ss << f.rdbuf();
    return ss.str();
}

bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // A last line without a newline still counts, so "a\nb" and "a\nb\n" both give two lines.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

std::vector<std::string> folder_entries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    // readdir returns names in no set order, so sorting makes listings comparable. A folder that
    // cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}
