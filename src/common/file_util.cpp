/*
 * Tests how names begin and end, opens an input once to prove it readable, and compares files by
 * device and inode before a task writes its output.
 */
#include "common/file_util.h"

#include <sys/stat.h>

#include <cstdio>

#include "common/error.h"

bool has_prefix(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool has_suffix(const std::string& text, const std::string& suffix) {
    // The size test keeps the subtraction from wrapping when suffix is the longer one.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void check_file_readable(const std::string& name) {
    // A folder opens for reading on Linux but cannot be read as a file.
    struct stat st;
    std::FILE* f = nullptr;
    if (stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) f = std::fopen(name.c_str(), "rb");
    // f is also null here for a missing path or a folder.
    if (!f) throw_message("Error: can not open the file [" + name + "] to read.");
    std::fclose(f);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void refuse_output_over_input(const std::string& output, const std::initializer_list<std::string>& inputs) {
    for (const std::string& in : inputs) {
        // same_file is false when output does not exist yet, so a new name passes.
        if (!in.empty() && same_file(output, in)) {
            fail_stdout("ERROR: the output file " + output +
                        " is one of the input files. Please choose another --out.\n");
        }
    }
}
