// Runs library code in-process, capturing what it prints on stdout and how it ends.
#pragma once

#include <gtest/gtest.h>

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
