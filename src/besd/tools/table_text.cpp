/*
 * Builds table lines by appending cells to a string the caller owns, without clearing it. The
 * group functions go through the single-cell ones, so NA is decided in one place for each kind of
 * value. SNP and probe groups end in a tab and the pair group ends the line, so it has to come
 * last.
 */
#include "besd/tools/table_text.h"

#include <cmath>

#include "common/number_text.h"
#include "common/p_threshold.h"

namespace table_text {

// The leading :: reaches the global function; without it the name would resolve to this
// two-argument one.
void append_number(std::string& line, double value) { ::append_number(line, value, NumberForm::General, 6); }

void append_value(std::string& line, float value) { append_number_or_na(line, static_cast<double>(value)); }

void append_p(std::string& line, double p) {
    if (!is_p_value(p)) {
        line.append("NA");
        return;
    }
    append_number(line, p);
}

void append_freq(std::string& line, float freq) {
    // The missing value -9 gives 0 and becomes NA, while 0.25 gives 9.25 and is written. NaN fails
    // the comparison and becomes NA too.
    if (!(static_cast<double>(freq + 9.0f) > 1e-6)) {
        line.append("NA");
        return;
    }
    append_value(line, freq);
}

void append_int(std::string& line, int64_t value) { append_integer(line, value); }

void append_snp_cells(std::string& line, const EqtlData& e, size_t s) {
    append_text(line, e.snp_name[s]);
    tab(line);
    append_int(line, e.snp_chr[s]);
    tab(line);
    append_int(line, e.snp_bp[s]);
    tab(line);
    append_text(line, e.snp_allele1[s]);
    tab(line);
    append_text(line, e.snp_allele2[s]);
    tab(line);
    append_freq(line, e.snp_freq[s]);
    tab(line);
}

void append_probe_cells(std::string& line, const EqtlData& e, size_t p) {
    append_text(line, e.probe_name[p]);
    tab(line);
    append_int(line, e.probe_chr[p]);
    tab(line);
    append_int(line, e.probe_bp[p]);
    tab(line);
    append_text(line, e.probe_gene[p]);
    tab(line);
    // The orientation is a single character, not a string.
    line.push_back(e.probe_orientation[p]);
    tab(line);
}

void append_pair_cells(std::string& line, float b, float se, double p) {
    append_value(line, b);
    tab(line);
    append_value(line, se);
    tab(line);
    append_p(line, p);
    line.push_back('\n');
}

}  // namespace table_text
