// Checks of the files a task names: prefix and suffix tests, the input-file
// check, and the check of every output against every input.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

// True when text begins with prefix (an empty prefix gives true).
bool has_prefix(const std::string& text, const std::string& prefix);
// True when text ends with suffix (an empty suffix gives true).
bool has_suffix(const std::string& text, const std::string& suffix);
// Throws the message "Error: can not open the file [name] to read." when the
// file cannot be opened for reading.
void check_file_readable(const std::string& name);
// True when something (a file, a folder, a device) exists at path.
bool path_exists(const std::string& path);
// What stands at path, a symbolic link at its end not followed.
enum class PathKind { Missing, RegularFile, Folder, SymbolicLink, Other };
PathKind path_kind(const std::string& path);
// True when path names an existing folder (through symbolic links too).
bool is_folder(const std::string& path);
// True when the two paths name the same existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);
// The check every task makes before it reads any input: stops the run (status
// 1, an ERROR line on stdout naming both files) when an output is an input (same
// device and inode, or the same path when either does not exist yet), and when
// an output cannot be created (its folder is missing or not writable, or it is
// a folder). Empty names are skipped.
void check_outputs_against_inputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);
// check_outputs_against_inputs for one output.
void refuse_output_over_input(const std::string& output, const std::initializer_list<std::string>& inputs);
