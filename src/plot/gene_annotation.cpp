/*
 * Loads gene annotation text into parallel column vectors and answers lookups by name and by
 * region. Two readers share the opening, number parsing and row appending helpers; one insists on
 * a constant count of four or five fields, the other takes the first four words of a line and
 * fills in missing ones. Rows are appended, so entry r of the chromosome, start, end and name
 * columns describes one gene. The name index stores those row numbers, so it must be built after
 * reading and used with the same annotation.
 */
#include "plot/gene_annotation.h"

#include <cstdio>
#include <string_view>

#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"

namespace {

void open_annotation(LineReader& reader, const std::string& path) {
    if (!reader.open(path)) throw_message("Error: can not open the file [" + path + "] to read.");
    std::printf("Reading gene annotation information from [%s].\n", path.c_str());
}

void report_count(size_t lines, const std::string& path) {
    std::printf("%ld gene annotation infomation to be included from [%s].\n", static_cast<long>(lines), path.c_str());
}

// A trailing carriage return (a file written on Windows) makes no field and
// leaves an otherwise empty line empty.
std::string_view without_carriage_return(std::string_view line) {
    // The empty test has to come first, because back() on an empty view is undefined.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// Integer of a field by its leading sign and digits (0 when there are none); a
// value beyond 32 bits ends the run rather than wrapping into another position.
int annotation_int(std::string_view field, const LineReader& reader) {
    int v = 0;
    // A string_view has no terminating null, so the message prints the field with an explicit
    // length.
    if (!field_to_int_checked(field, v))
        fail_stdout(format_text("ERROR: the number %.*s in line %llu of [%s] is out of range.\n",
                                static_cast<int>(field.size()), field.data(),
                                static_cast<unsigned long long>(reader.line_number()), reader.path().c_str()));
    return v;
}

int annotation_chromosome(std::string_view field, const LineReader& reader) {
    // Only a single letter is mapped, in either case. Longer text such as chrX goes to the integer
    // parser, which finds no leading digits and gives 0.
    if (field.size() == 1) {
        if (field[0] == 'X' || field[0] == 'x') return 23;
        if (field[0] == 'Y' || field[0] == 'y') return 24;
    }
    return annotation_int(field, reader);
}

// Reads f[0] to f[3] without a bounds check, so callers must supply at least four fields. One push
// to each column keeps the rows aligned.
void append_gene(GeneAnnotation& genes, const std::vector<std::string_view>& f, const LineReader& reader) {
    genes.chr.push_back(annotation_chromosome(f[0], reader));
    genes.start.push_back(annotation_int(f[1], reader));
    genes.end.push_back(annotation_int(f[2], reader));
    genes.name.emplace_back(f[3]);
}

}  // namespace

void read_gene_annotation(const std::string& path, GeneAnnotation& genes) {
    LineReader reader;
    open_annotation(reader, path);
    const StrFunc::FieldSeparators seps(", \t\n");
    std::vector<std::string_view> fields;
    std::string_view line;
    size_t counted = 0;
    uint32_t columns = 0;
    while (reader.next_line(line)) {
        line = without_carriage_return(line);
        if (line.empty()) continue;
        const uint32_t n = StrFunc::split_fields(line, seps, fields);
        // Zero in columns means no line has been accepted yet. The first accepted line fixes the
        // count: after a line of 5 fields, one of 4 ends the run although 4 is valid by itself.
        if ((n != 4 && n != 5) || (columns != 0 && n != columns))
            fail_stdout(format_text("ERROR: column number is not correct in row %llu!\n",
                                    static_cast<unsigned long long>(reader.line_number())));
        columns = n;
        append_gene(genes, fields, reader);
        if (n == 5) genes.strand.emplace_back(fields[4]);
        ++counted;
    }
    report_count(counted, path);
}

void read_gene_annotation_four_columns(const std::string& path, GeneAnnotation& genes) {
    LineReader reader;
    open_annotation(reader, path);
    // The carriage return is itself a separator here, so lines need no trimming before the split.
    const StrFunc::FieldSeparators seps = StrFunc::FieldSeparators::separators_only(" \t\n\v\f\r");
    std::vector<std::string_view> fields;
    std::string_view line;
    size_t counted = 0;
    while (reader.next_line(line)) {
        if (line.empty()) continue;
        StrFunc::split_fields(line, seps, fields);
        // The resize also cuts extra words, and it guarantees the four entries that append_gene
        // reads.
        fields.resize(4);  // missing words read as empty: 0 and an empty name
        append_gene(genes, fields, reader);
        ++counted;
    }
    report_count(counted, path);
}

NameMap gene_name_index(const GeneAnnotation& genes) {
    NameMap index;
    index.reserve(genes.size());
    // emplace leaves an existing key alone, which is why a repeated name keeps its first row.
    for (size_t r = 0; r < genes.size(); ++r) index.emplace(genes.name[r], static_cast<int>(r));
    return index;
}

std::vector<int32_t> genes_in_region(const GeneAnnotation& genes, int chr, int64_t lower, int64_t upper) {
    std::vector<int32_t> rows;
    // A gene that only overlaps the region is left out: for 100 to 200, a gene at 150 to 210 fails
    // the end test.
    for (size_t r = 0; r < genes.size(); ++r)
        if (genes.chr[r] == chr && genes.start[r] >= lower && genes.end[r] <= upper)
            rows.push_back(static_cast<int32_t>(r));
    return rows;
}

void gene_bounds(const GeneAnnotation& genes, const NameMap& index, const std::string& name, int32_t& start,
                 int32_t& end) {
    auto it = index.find(name);
    if (it == index.end()) {
        // An unknown name is not an error; both outputs get -9 as the missing marker, so callers
        // must test for it before using them as positions.
        start = end = -9;
        return;
    }
    start = genes.start[static_cast<size_t>(it->second)];
    end = genes.end[static_cast<size_t>(it->second)];
}
