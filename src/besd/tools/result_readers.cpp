// Readers that no command reaches: a ZOX result table of the
// exposure-to-outcome layout, and a file of probe variances.
#include <cstdio>
#include <string>
#include <vector>

#include "besd/tools/besd_tools.h"
#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"

namespace {
void open_for_reading(LineReader& reader, const std::string& file) {
    if (!reader.open(file)) throw_message("Error: can not open the file [" + file + "] to read.");
}

// Built on the first call and then shared by both readers, so the set is not made again for each
// line.
const StrFunc::FieldSeparators& white_space() {
    static const StrFunc::FieldSeparators seps = StrFunc::FieldSeparators::separators_only(" \t\n\v\f\r");
    return seps;
}

// Works on a copy, since the field is only a read-only view into the reader's line.
std::string upper(std::string_view f) {
    std::string s(f);
    StrFunc::to_upper_in_place(s);
    return s;
}

// Exactly "NA" is the missing -9; any other text converts (so "na" is 0).
double na_or_double(std::string_view f) { return f == "NA" ? -9 : field_to_double(f); }
int32_t na_or_int(std::string_view f) { return f == "NA" ? -9 : field_to_int(f); }
}  // namespace

// Appends one entry per row to each of the parallel vectors, so that one index describes one row
// in all of them. The table should come in empty: row_index and row_count start from 0 here
// whatever it already holds.
void read_zox_result_table(ZoxResultTable& t, const std::string& file) {
    std::printf("Reading ZOX result information from [%s].\n", file.c_str());
    LineReader reader;
    open_for_reading(reader, file);
    std::string_view line;
    std::vector<std::string_view> w;
    int32_t rows = 0;
    // The first line is dropped whatever it says. A file with no lines gives a table of 0 rows,
    // not an error.
    if (reader.next_line(line)) {  // the header
        while (reader.next_line(line)) {
            // Only a line with no characters is skipped; one made of blanks goes on to the column
            // check.
            if (line.empty()) continue;
            // The exact count guards the fixed indices w[0] to w[24] below. The fields are views
            // into the current line, so the text columns are copied into strings before the next
            // read.
            if (StrFunc::split_fields(line, white_space(), w) != 25)
                fail_stdout(
                    format_text("ERROR: line %llu of the file [%s] has %zu columns, not the 25 of a result "
                                "table.\n",
                                static_cast<unsigned long long>(reader.line_number()), file.c_str(), w.size()));
            t.expo_id.emplace_back(w[0]);
            t.expo_chr.push_back(field_to_int(w[1]));
            t.expo_gene.emplace_back(w[2]);
            t.expo_bp.push_back(field_to_int(w[3]));
            t.outco_id.emplace_back(w[4]);
            t.outco_chr.push_back(field_to_int(w[5]));
            t.outco_gene.emplace_back(w[6]);
            t.outco_bp.push_back(field_to_int(w[7]));
            t.top_snp.emplace_back(w[8]);
            t.top_snp_chr.push_back(field_to_int(w[9]));
            t.top_snp_bp.push_back(field_to_int(w[10]));
            t.a1.push_back(upper(w[11]));
            t.a2.push_back(upper(w[12]));
            t.freq.push_back(static_cast<float>(field_to_double(w[13])));
            // Columns 15 to 20 (the outcome and exposure effects) are not kept.
            t.b_zox.push_back(field_to_double(w[20]));
            t.se_zox.push_back(field_to_double(w[21]));
            t.p_zox.push_back(field_to_double(w[22]));
            // The HEIDI columns are the two in which NA is recognised; storing -9 keeps the row,
            // and with it the alignment of the vectors.
            t.p_heidi.push_back(na_or_double(w[23]));
            t.nsnp_heidi.push_back(na_or_int(w[24]));
            t.row_index.push_back(rows++);
        }
    }
    t.row_count = rows;
    std::printf("%d SNPs summary info to be included from [%s].\n", rows, file.c_str());
}

// The probe table must already be in e, because the variances are matched to e.probe_name. The
// file may list the probes in another order and may hold extra ones.
void read_probe_variances(EqtlData& e, const std::string& file) {
    std::printf("Reading variance information from [%s].\n", file.c_str());
    LineReader reader;
    open_for_reading(reader, file);
    std::vector<std::string> ids;
    std::vector<double> variances;
    std::string_view line;
    std::vector<std::string_view> w;
    while (reader.next_line(line)) {
        // Blank lines are skipped, but no header is: the first line with words is taken as a
        // probe. Words after the second are ignored.
        if (StrFunc::split_fields(line, white_space(), w) == 0) continue;
        if (w.size() < 2)
            fail_stdout(format_text("ERROR: line %llu of the file [%s] holds a probe id but no variance.\n",
                                    static_cast<unsigned long long>(reader.line_number()), file.c_str()));
        ids.emplace_back(w[0]);
        variances.push_back(field_to_double(w[1]));
    }
    e.probe_variance.assign(e.probe_name.size(), 0.0);
    std::vector<int> found;
    StrFunc::match_present_names(e.probe_name, ids, found);
    // With every probe found, found[i] is the file entry of probe i. For probes A, B and file rows
    // B 0.5, A 0.2, found is 1, 0 and the variances become 0.2, 0.5. A shorter list would no
    // longer line up with the probes, so the run ends.
    if (found.size() != e.probe_name.size()) fail_stdout("Some Probes in summary data are not in variance data!\n");
    for (size_t i = 0; i < found.size(); ++i) e.probe_variance[i] = variances[static_cast<size_t>(found[i])];
    std::printf("%zu probes variance info to be included from [%s].\n", found.size(), file.c_str());
}
