// Runs the option scan in-process and captures what it prints and throws.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/error.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace app_test {

struct ParseOutcome {
    bool threw = false;
    ErrorKind kind = ErrorKind::Message;
    bool to_stderr = false;
    int status = 0;
    std::string error;  // the thrown text
    std::string out;    // everything printed on stdout
    Options opt;
};

// Replaces every occurrence of key in text with value.
inline void replace_all(std::string& text, const std::string& key, const std::string& value) {
    for (size_t p = text.find(key); p != std::string::npos; p = text.find(key, p + value.size()))
        text.replace(p, key.size(), value);
}

class ParseFixture {
  public:
    ParseFixture() {
        write_file(file(), "a\n");
        write_file(dir_.file("list2.txt"), "b\n");
    }
    std::string file() const { return dir_.file("list.txt"); }
    std::string file2() const { return dir_.file("list2.txt"); }
    std::string missing() const { return dir_.file("missing.txt"); }
    // "@F2", "@F" and "@M" stand for the second file, the first file and a missing file.
    std::string fill(std::string t) const {
        replace_all(t, "@F2", file2());
        replace_all(t, "@F", file());
        replace_all(t, "@M", missing());
        return t;
    }

    ParseOutcome parse(const std::vector<std::string>& args) const {
        std::vector<std::string> words{"zox"};
        for (const std::string& a : args) words.push_back(fill(a));
        ParseOutcome r;
        const Captured c = capture([&] { r.opt = parse_options(words); });
        r.threw = c.ended;
        r.kind = c.kind;
        r.to_stderr = c.to_stderr;
        r.status = c.status;
        r.error = c.message;
        r.out = c.out;
        return r;
    }

  private:
    TempDir dir_;
};

using Check = bool (*)(const Options& o, const std::string& file);
// A check of parsed options; f is the fixture's readable file.
#define OPT_CHECK(expr)                          \
    [](const Options& o, const std::string& f) { \
        (void)o, (void)f;                        \
        return bool(expr);                       \
    }

inline std::string describe(const std::vector<std::string>& args) {
    std::string s;
    for (const std::string& a : args) s += a + " ";
    return s;
}

}  // namespace app_test
