#include "engine/loop_output.h"

#include <cstdio>

#include "common/error.h"

LoopOutput::LoopOutput(const std::string& file_name) : file_name_(file_name) {}

LoopOutput::LoopOutput(std::vector<ZoxResult>& records) : records_(&records) {}

void LoopOutput::fail_write() const { fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str())); }

void LoopOutput::open(const std::string& header) {
    if (records_) {
        records_->clear();
        return;
    }
    if (!out_.open(file_name_)) fail_stdout(format_text("ERROR: open error %s\n", file_name_.c_str()));
    try {
        out_.write(header);
    } catch (const ZoxError&) {
        fail_stdout(format_text("ERROR: error in writing file %s .\n", file_name_.c_str()));
    }
}

void LoopOutput::write_line() {
    try {
        out_.write(line_);
    } catch (const ZoxError&) {
        fail_write();
    }
    ++lines_;
}

void LoopOutput::finish(bool quiet) {
    if (records_) {
        if (!quiet) std::printf("Results of %ld probes have been returned.\n", static_cast<long>(records_->size()));
        return;
    }
    try {
        out_.close();
    } catch (const ZoxError&) {
        fail_write();
    }
    std::printf("Results of %ld probes have been saved in file %s.\n", lines_, file_name_.c_str());
}
