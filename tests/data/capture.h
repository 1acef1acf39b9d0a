// Runs library code in-process, capturing what it prints on stdout and how it ends.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "common/error.h"

struct Captured {
    std::string out;     // standard output printed before the end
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
    try {
        f();
    } catch (const ZoxError& e) {
        c.ended = true;
        c.kind = e.kind();
        c.to_stderr = e.to_stderr();
        c.status = e.status();
        c.message = e.what();
    }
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
