// Console messages of work that may run on a worker thread. A message is
// printed on standard output at once, or, while the thread gathers its text
// for an ordered hand-over (see common/ordered_jobs.h), appended to that text,
// so that a loop run on several threads prints what it prints on one.
#pragma once

#include <string>

// printf to standard output, or to the text the calling thread gathers.
void console_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// text as it is, to standard output or to the text the calling thread gathers.
void console_write(const std::string& text);

// While alive, console_printf on the constructing thread appends to text.
class ConsoleCapture {
  public:
    explicit ConsoleCapture(std::string& text);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  private:
    std::string* previous_;
};
