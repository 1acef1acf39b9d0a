/*
 * Has the binary query a data set, then parses the resulting table and returns the first problem
 * found as text.
 */
#include "support/query_back.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// The whole text as a finite number.
bool finite_number(const std::string& s, double& v) {
    // Without this test an empty field would pass as 0, since strtod then stops at the start,
    // which is also the end. The end check rejects "NA" and "1.5x", and isfinite rejects "inf" and
    // "nan".
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(v);
}

std::vector<std::string> tab_fields(const std::string& line) {
    std::vector<std::string> f;
    // The loop runs one step past the text so the last field is closed like the others; a trailing
    // tab gives an empty field that counts.
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == '\t') {
            f.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    return f;
}

}  // namespace

std::string query_back_sound(const std::string& prefix, const std::string& out, size_t* rows) {
    const RunResult r = run_zox({"--beqtl-summary", prefix, "--query", "1", "--out", out});
    if (r.status != 0) return "the query exits " + std::to_string(r.status) + ":\n" + r.out + r.err;
    if (!file_exists(out + ".txt")) return "the query wrote no " + out + ".txt:\n" + r.out;
    const std::vector<std::string> lines = split_lines(read_file(out + ".txt"));
    if (lines.empty()) return "the query table has no header";
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = tab_fields(lines[i]);
        double b = 0, se = 0, p = 0;
        // The count is tested first, so a short row is never indexed at 11 to 13.
        if (f.size() != 14 || !finite_number(f[11], b) || !finite_number(f[12], se) || !finite_number(f[13], p) ||
            !(se > 0))
            return "row " + std::to_string(i + 1) + " of the query table: " + lines[i];
    }
    // rows is set on success only; after an error it keeps the caller's value.
    if (rows) *rows = lines.size() - 1;
    return "";
}
