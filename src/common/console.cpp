/*
 * Sends text to standard output or, where a capture is alive, to the string its thread_local
 * pointer names, so threads do not mix.
 */
#include "common/console.h"

#include <cstdarg>
#include <cstdio>

namespace {

thread_local std::string* captured_text = nullptr;

}  // namespace

// The outer target is kept, so captures nest if they end in reverse order.
ConsoleCapture::ConsoleCapture(std::string& text) : previous_(captured_text) { captured_text = &text; }

ConsoleCapture::~ConsoleCapture() { captured_text = previous_; }

void console_write(const std::string& text) {
    if (captured_text)
        captured_text->append(text);
    else
        std::fwrite(text.data(), 1, text.size(), stdout);
}

void console_printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    if (!captured_text) {
        std::vprintf(fmt, args);
        va_end(args);
        return;
    }
    char small[512];
    // args stays unread for the second pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (n > 0 && static_cast<size_t>(n) < sizeof small) {
        captured_text->append(small, static_cast<size_t>(n));
    } else if (n > 0) {
        const size_t at = captured_text->size();
        // One more character for the null that vsnprintf writes; cut off again below.
        captured_text->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*captured_text)[at], static_cast<size_t>(n) + 1, fmt, args);
        captured_text->resize(at + static_cast<size_t>(n));
    }
    va_end(args);
}
