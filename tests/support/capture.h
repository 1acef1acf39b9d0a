// Runs library code in-process, capturing what it prints on standard output
// and standard error and how it ends; and the text of a thrown error.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/error.h"

struct Captured {
    std::string out;     // standard output printed before the end
    std::string err;     // standard error printed before the end
    bool ended = false;  // a ZoxError ended the call
    ErrorKind kind = ErrorKind::Message;
    bool to_stderr = false;
    int status = 0;
    std::string message;  // the error's text
};

template <class F>
Captured capture(F&& f) {
    Captured c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        f();
    } catch (const ZoxError& e) {
        c.ended = true;
        c.kind = e.kind();
        c.to_stderr = e.to_stderr();
        c.status = e.status();
        c.message = e.what();
    }
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// capture() with the working folder set to dir (for routines that write there).
template <class F>
Captured capture_in_folder(const std::string& dir, F&& f) {
    char old[4096];
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    Captured c = capture(f);
    EXPECT_EQ(chdir(old), 0);
    return c;
}

// True when the call ended the run with text on stdout and status 1.
inline bool ended_on_stdout(const Captured& c, const std::string& text) {
    return c.ended && c.kind == ErrorKind::Exit && !c.to_stderr && c.status == 1 && c.message == text;
}

// True when the call threw the message text for main.
inline bool threw_message(const Captured& c, const std::string& text) {
    return c.ended && c.kind == ErrorKind::Message && c.message == text;
}

// The text of the ZoxError that f throws; "" when it throws none. Output is
// not captured.
template <class F>
std::string thrown_text(F&& f) {
    try {
        f();
    } catch (const ZoxError& e) {
        return e.what();
    }
    return "";
}
