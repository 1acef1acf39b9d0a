// Where a probe loop's result rows go: a result table written as the loop runs
// (with the side files some loops keep beside it), or in-memory records. Every
// loop of the engine reports through one of these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text_io.h"
#include "engine/zox_result.h"

class LoopOutput {
  public:
    // The rows go to the table file `file_name`.
    explicit LoopOutput(const std::string& file_name);
    // The same with side files written beside the table and committed with it.
    LoopOutput(const std::string& file_name, const std::vector<std::string>& side_files);
    // The rows replace the contents of records, one record per row.
    explicit LoopOutput(std::vector<ZoxResult>& records);
    LoopOutput(const LoopOutput&) = delete;
    LoopOutput& operator=(const LoopOutput&) = delete;

    bool to_file() const { return records_ == nullptr; }
    const std::string& file_name() const { return file_name_; }
    const std::string& side_file(size_t k) const { return side_names_[k]; }

    // Creates the side files and the table and writes header, or empties the
    // records. An open or write failure ends the run (status 1, message on
    // stdout: open_error, the file name and a line end for a failed open).
    void open(const std::string& header, const std::string& open_error = "ERROR: open error ");
    // Appends text to side file k (nothing in memory); a write failure ends the
    // run with "ERROR: in writing file NAME .".
    void write_side(size_t k, std::string_view text);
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
    // Closes the table and its side files together, checked (nothing in
    // memory), and prints nothing.
    void close_files();
    // Rows written to the file so far.
    long lines() const { return lines_; }

  private:
    void write_line();
    [[noreturn]] void fail_write() const;

    std::vector<ZoxResult>* records_ = nullptr;
    std::string file_name_;
    FileWriter out_;
    std::vector<std::string> side_names_;
    std::vector<FileWriter> side_;
    std::string line_;
    long lines_ = 0;
};
