#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <vector>

void throw_message(const std::string& text) { throw ZoxError(ErrorKind::Message, text, true, 1); }

void fail_stdout(const std::string& text, int status) { throw ZoxError(ErrorKind::Exit, text, false, status); }

void fail_stderr(const std::string& text, int status) { throw ZoxError(ErrorKind::Exit, text, true, status); }

namespace {
// Per thread: files read at once on several threads each keep their name.
std::string& reading() {
    thread_local std::string path;
    return path;
}
}  // namespace

void set_file_being_read(const std::string& path) { reading() = path; }

void clear_file_being_read(const std::string& path) {
    // While an exception unwinds the reader, the name stays for main's message.
    if (std::uncaught_exceptions() == 0 && reading() == path) reading().clear();
}

const std::string& file_being_read() { return reading(); }

std::string format_text(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, args);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}
