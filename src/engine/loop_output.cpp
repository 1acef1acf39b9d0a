/*
 * Sends result rows either to a table file with optional side files or to a caller's record
 * vector, the choice being fixed by whether records_ is set. A run calls open, then adds rows and
 * side text, then finish or close_files. Writer errors arrive as ZoxError and are turned into a
 * message that names the file and ends the run.
 */
#include "engine/loop_output.h"

#include <cstdio>

#include "common/error.h"

LoopOutput::LoopOutput(const std::string& file_name) : file_name_(file_name) {}

// side_names_ and side_ have equal length, so one index k addresses a side file and its name.
LoopOutput::LoopOutput(const std::string& file_name, const std::vector<std::string>& side_files)
    : file_name_(file_name), side_names_(side_files), side_(side_files.size()) {}

LoopOutput::LoopOutput(std::vector<ZoxResult>& records) : records_(&records) {}

void LoopOutput::fail_write() const { fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str())); }

void LoopOutput::open(const std::string& header, const std::string& open_error) {
    if (records_) {
        records_->clear();
        return;
    }
    for (size_t k = 0; k < side_.size(); ++k)
        if (!side_[k].open(side_names_[k])) fail_stdout(open_error + side_names_[k] + "\n");
    if (!out_.open(file_name_)) fail_stdout(open_error + file_name_ + "\n");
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
    // Reached only after a successful write, so lines_ counts table rows without the header.
    ++lines_;
}

void LoopOutput::write_side(size_t k, std::string_view text) {
    if (records_) return;
    try {
        side_[k].write(text);
    } catch (const ZoxError&) {
        fail_stdout(format_text("ERROR: in writing file %s .\n", side_names_[k].c_str()));
    }
}

void LoopOutput::close_files() {
    if (records_) return;
    // Every file is finished and checked before any is renamed.
    auto each = [&](auto&& step) {
        // name follows the file being handled, so the message names the one that failed. A failure
        // while finishing leaves every file uncommitted.
        const std::string* name = &file_name_;
        try {
            step(out_);
            for (size_t k = 0; k < side_.size(); ++k) {
                name = &side_names_[k];
                step(side_[k]);
            }
        } catch (const ZoxError&) {
            fail_stdout(format_text("ERROR: in writing file %s .\n", name->c_str()));
        }
    };
    each([](FileWriter& w) { w.finish(); });
    each([](FileWriter& w) { w.commit(); });
}

// quiet silences only the in-memory message; the file form prints its count regardless.
void LoopOutput::finish(bool quiet) {
    if (records_) {
        if (!quiet) std::printf("Results of %ld probes have been returned.\n", static_cast<long>(records_->size()));
        return;
    }
    close_files();
    std::printf("Results of %ld probes have been saved in file %s.\n", lines_, file_name_.c_str());
}
