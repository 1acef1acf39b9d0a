// Failure reporting. Library code never exits: it throws ZoxError, and main
// prints the text on the right stream and returns the status.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

enum class ErrorKind {
    // A thrown message text: main writes "\n" + text + "\n" to stderr, then the
    // end lines, and returns 1.
    Message,
    // A fatal message: main writes the text as it is (no newline added) to the
    // chosen stream and returns the status without the end lines.
    Exit,
};

class ZoxError : public std::runtime_error {
  public:
    ZoxError(ErrorKind kind, std::string text, bool to_stderr, int status)
        : std::runtime_error(text), kind_(kind), to_stderr_(to_stderr), status_(status) {}
    ErrorKind kind() const { return kind_; }
    bool to_stderr() const { return to_stderr_; }
    int status() const { return status_; }

  private:
    ErrorKind kind_;
    bool to_stderr_;
    int status_;
};

// Throws a message text (printed by main on stderr, then the end lines).
[[noreturn]] void throw_message(const std::string& text);
// Prints text on stdout and ends the run with status (no end lines).
[[noreturn]] void fail_stdout(const std::string& text, int status = 1);
// Prints text on stderr and ends the run with status (no end lines).
[[noreturn]] void fail_stderr(const std::string& text, int status = 1);

// The input file being read, so that running out of memory anywhere can name
// it: the readers set it when they open a file and clear it when they close it.
// Each thread has its own (files read at once on several threads).
void set_file_being_read(const std::string& path);
void clear_file_being_read(const std::string& path);  // only when it is still path
const std::string& file_being_read();
// Names path as the file being read for the lifetime of the scope.
class ReadingScope {
  public:
    explicit ReadingScope(std::string path) : path_(std::move(path)) { set_file_being_read(path_); }
    ~ReadingScope() { clear_file_being_read(path_); }
    ReadingScope(const ReadingScope&) = delete;
    ReadingScope& operator=(const ReadingScope&) = delete;

  private:
    std::string path_;
};

// printf-style formatting into a std::string.
std::string format_text(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
