// Reader of the list of BESD data-set prefixes.
#include <cstdio>
#include <string>
#include <unordered_set>

#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/summary_io.h"

// Adds to names without clearing it, so the closing count includes entries the caller already had
// there. Duplicates are looked for only among the lines of this list, because seen starts empty
// and never takes in those earlier entries.
void read_eqtl_file_list(std::vector<std::string>& names, const std::string& file) {
    LineReader reader;
    if (!reader.open(file)) throw_message("Error: can not open the file [" + file + "] to read.");
    std::printf("Reading eQTL summary file names from [%s].\n", file.c_str());
    // A comma or a space also ends a field, so "a,b" on one line counts as two columns and the row
    // is left out with a message.
    const StrFunc::FieldSeparators seps(",\t \n");
    std::unordered_set<std::string> seen;
    std::vector<std::string_view> fields;
    std::string_view line;
    while (reader.next_line(line)) {
        if (line.empty()) continue;
        uint32_t n = StrFunc::split_fields(line, seps, fields);
        // The field count is settled before fields[0] is touched, since a row without fields has
        // no first one.
        if (n == 0) {
            std::printf("Blank row found and skipped!\n");
        } else if (n > 1) {
            std::printf("Column number is not correct with this row\n %s\n", std::string(line).c_str());
        } else if (!seen.emplace(fields[0]).second) {
            std::printf("WARNING: duplicate summary file name %s found and skipped.\n", std::string(fields[0]).c_str());
        } else {
            names.emplace_back(fields[0]);
        }
    }
    std::printf("%zu eQTL summary file names are included from [%s].\n", names.size(), file.c_str());
}
