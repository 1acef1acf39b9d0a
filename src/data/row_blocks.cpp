#include "data/row_blocks.h"

bool gather_rows(LineReader& reader, RowBlock& b, size_t max_rows) {
    b.text.clear();
    b.starts.clear();
    std::string_view line;
    while (b.starts.size() < max_rows && reader.next_line(line)) {
        if (line.empty()) continue;
        b.starts.push_back(b.text.size());
        b.text.append(line.data(), line.size()).push_back('\n');
    }
    b.starts.push_back(b.text.size());
    b.flags.assign(b.rows(), 0);
    return b.rows() > 0;
}

bool any_row_left(LineReader& reader) {
    std::string_view line;
    while (reader.next_line(line))
        if (!line.empty()) return true;
    return false;
}
