// Prefix and suffix tests and the input-file check.
#pragma once

#include <string>

// True when text begins with prefix (an empty prefix gives true).
bool has_prefix(const std::string& text, const std::string& prefix);
// True when text ends with suffix (an empty suffix gives true).
bool has_suffix(const std::string& text, const std::string& suffix);
// Throws the message "Error: can not open the file [name] to read." when the
// file cannot be opened for reading.
void check_file_readable(const std::string& name);
// True when the two paths name the same existing file (same device and inode).
bool same_file(const std::string& a, const std::string& b);
// Throws a message naming the path when output would overwrite one of inputs.
void refuse_output_over_input(const std::string& output, const std::initializer_list<std::string>& inputs);
