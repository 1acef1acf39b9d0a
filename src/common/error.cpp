#include "common/error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void throw_message(const std::string& text) { throw ZoxError(ErrorKind::Message, text, true, 1); }

void fail_stdout(const std::string& text, int status) { throw ZoxError(ErrorKind::Exit, text, false, status); }

void fail_stderr(const std::string& text, int status) { throw ZoxError(ErrorKind::Exit, text, true, status); }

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
