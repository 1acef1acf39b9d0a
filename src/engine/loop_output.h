// Where a probe loop's result rows go: a result table written as the loop runs,
// or in-memory records. Every loop of the engine reports through one of these.
#pragma once

#include <string>
#include <vector>

#include "common/text_io.h"
#include "engine/zox_result.h"

class LoopOutput {
  public:
    // The rows go to the table file `file_name`.
    explicit LoopOutput(const std::string& file_name);
    // The rows replace the contents of records, one record per row.
    explicit LoopOutput(std::vector<ZoxResult>& records);
    LoopOutput(const LoopOutput&) = delete;
    LoopOutput& operator=(const LoopOutput&) = delete;

    bool to_file() const { return records_ == nullptr; }
    const std::string& file_name() const { return file_name_; }

    // Creates the file and writes header, or empties the records. An open or
    // write failure ends the run (status 1, message on stdout).
    void open(const std::string& header);
    // Adds the row: to the file as the line that append_line(std::string&)
    // appends (a write failure ends the run), or as its record.
    template <class AppendLine>
    void add(const ZoxRow& row, AppendLine&& append_line) {
        if (records_) {
            records_->push_back(make_zox_result(row));
            return;
        }
        line_.clear();
        append_line(line_);
        write_line();
    }
    // The same with the line in the cis table layout (append_zox_line).
    void add(const ZoxRow& row) {
        add(row, [&](std::string& line) { append_zox_line(line, row); });
    }
    // Closes the file (a failure ends the run) and prints how many rows were
    // saved; in memory prints how many records were returned, unless quiet.
    void finish(bool quiet = false);

  private:
    void write_line();
    [[noreturn]] void fail_write() const;

    std::vector<ZoxResult>* records_ = nullptr;
    std::string file_name_;
    FileWriter out_;
    std::string line_;
    long lines_ = 0;
};
