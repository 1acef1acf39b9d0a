#include "data/row_blocks.h"

bool gather_rows(LineReader& reader, RowBlock& b, size_t max_rows, std::exception_ptr& failed) {
    b.text.clear();
    b.starts.clear();
    std::string_view line;
    while (b.starts.size() < max_rows) {
        try {
            if (!reader.next_line(line)) break;
        } catch (...) {
            failed = std::current_exception();
            break;
        }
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
