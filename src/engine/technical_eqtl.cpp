// Technical eQTL: the probe hybridisation region file behind --rm-technical,
// and the test that leaves a cis SNP inside its probe's region out of the
// probe's workspace and shows it.
#include <charconv>
#include <cstdio>

#include "common/chi_square.h"
#include "common/console.h"
#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "engine/fill_rules_internal.h"
#include "engine/workspace.h"

namespace {

// The whole field as a decimal int32 (optional sign); false otherwise.
bool parse_position(std::string_view field, int32_t& value) {
    const char* begin = field.data();
    const char* end = begin + field.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over by
    // hand; "+120" is read as 120.
    if (begin != end && *begin == '+') ++begin;
    auto res = std::from_chars(begin, end, value);
    // The pointer check makes the whole field count: "12.5" stops at the point and fails, though
    // value already holds 12. A number beyond int32 fails through res.ec.
    return res.ec == std::errc() && res.ptr == end && begin != end;
}

// Relies on fail_stdout not returning, since value would otherwise go back as 0 or as a partly
// read number.
int32_t position_field(std::string_view field, const char* which, long line, const std::string& path) {
    int32_t value = 0;
    if (!parse_position(field, value))
        fail_stdout(format_text("ERROR: line %ld of %s: the %s position \"%s\" is not a whole number.\n", line,
                                path.c_str(), which, std::string(field).c_str()));
    return value;
}

}  // namespace

void read_probe_hybridization_regions(EqtlData& qtl, const std::string& path) {
    // Both arrays are indexed by probe row, over probe_num and not over the included probes. The
    // value -9 marks a probe without a region and is what is_technical_eqtl tests for.
    qtl.hybridization_start.assign(qtl.probe_num, -9);
    qtl.hybridization_end.assign(qtl.probe_num, -9);
    LineReader reader;
    if (!reader.open(path)) fail_stdout(format_text("ERROR: File %s open failed.\n", path.c_str()));
    std::printf("Reading the information of the probe hybridization region from %s ...\n", path.c_str());
    const StrFunc::FieldSeparators seps(", \t\n");
    std::vector<std::string_view> fields;
    std::string_view line;
    long lines = 0, matched = 0;
    for (; reader.next_line(line); ++lines) {
        const long line_no = static_cast<long>(reader.line_number());
        // The chromosome in the first column is only counted here; it is not compared with the
        // probe's own.
        if (StrFunc::split_fields(line, seps, fields) < 4)
            fail_stdout(format_text("ERROR: line %ld of %s has fewer than 4 items (chromosome, probe, start, end).\n",
                                    line_no, path.c_str()));
        // Rows of unknown probes are skipped before their positions are parsed, so a malformed
        // position there does not stop the run.
        auto it = qtl.probe_map.find(std::string(fields[1]));
        if (it == qtl.probe_map.end()) continue;
        const int32_t start = position_field(fields[2], "start", line_no, path);
        const int32_t end = position_field(fields[3], "end", line_no, path);
        // Negative positions must be refused because -9 means "no region" in these arrays. Zero
        // passes, and so does start equal to end, which gives a region of one base.
        if (start < 0) fail_stdout(format_text("ERROR: the start position %d should not be negative.\n", start));
        if (end < 0) fail_stdout(format_text("ERROR: the end position %d should not be negative.\n", end));
        if (start > end)
            fail_stdout(format_text("ERROR: the start position %d should not be larger than the end position %d.\n",
                                    start, end));
        // When a probe is listed twice the later row replaces the earlier one, while matched
        // counts both.
        qtl.hybridization_start[it->second] = start;
        qtl.hybridization_end[it->second] = end;
        ++matched;
    }
    reader.close();
    // lines also includes the skipped rows, because continue still runs the loop increment.
    std::printf("%ld rows are included from %s and %ld of them are matched with %ld probes in the .epi file.\n", lines,
                path.c_str(), matched, static_cast<long>(qtl.probe_include.size()));
}

// Only base positions are compared, not chromosomes, so the caller has to pass a SNP of the
// probe's own chromosome. p and s are rows of the probe and SNP tables.
bool fill_rules::is_technical_eqtl(const EqtlData& qtl, int p, int s, float b, float se) {
    // The arrays stay empty until a region file has been read; then no SNP is technical.
    if (qtl.hybridization_start.empty() || qtl.hybridization_end.empty()) return false;
    const int start = qtl.hybridization_start[p], end = qtl.hybridization_end[p];
    if (end == -9 || start == -9) return false;
    const int bp = qtl.snp_bp[s];
    // Both ends belong to the region: for 1000 to 1050, a SNP at 1050 is left out of the analysis
    // and one at 1051 is kept.
    if (bp < start || bp > end) return false;
    const float z = b / se;
    std::string line;
    line += qtl.snp_name[s] + '\t' + int_to_string(qtl.snp_chr[s]) + '\t' + int_to_string(bp) + '\t';
    line += qtl.snp_allele1[s] + '\t' + qtl.snp_allele2[s] + '\t' + float_to_string(qtl.snp_freq[s]) + '\t';
    line += qtl.probe_name[p] + '\t' + int_to_string(qtl.probe_chr[p]) + '\t' + int_to_string(qtl.probe_bp[p]) + '\t';
    line += qtl.probe_gene[p] + '\t' + char_to_string(qtl.probe_orientation[p]) + '\t';
    line += float_to_string(b) + '\t' + float_to_string(se) + '\t';
    line += double_to_sci_string(chi_square_p_value(static_cast<double>(z) * static_cast<double>(z), 1)) + '\n';
    console_printf("Shown below is the technical eQTL and will be excluded from the analysis.\n");
    // The text goes in as an argument, so a percent sign in a name is not taken as a format. It
    // already ends in a newline, which leaves a blank line after it.
    console_printf("%s\n", line.c_str());
    return true;
}
