#include "besd/tools/table_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "common/p_threshold.h"

namespace table_text {

void append_number(std::string& line, double value) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%g", value);
    line.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

void append_value(std::string& line, float value) {
    if (!std::isfinite(value)) {
        line.append("NA");
        return;
    }
    append_number(line, static_cast<double>(value));
}

void append_p(std::string& line, double p) {
    if (!is_p_value(p)) {
        line.append("NA");
        return;
    }
    append_number(line, p);
}

void append_freq(std::string& line, float freq) {
    if (!(static_cast<double>(freq + 9.0f) > 1e-6)) {
        line.append("NA");
        return;
    }
    append_value(line, freq);
}

void append_int(std::string& line, int64_t value) {
    char buf[24];
    const int n = std::snprintf(buf, sizeof buf, "%" PRId64, value);
    line.append(buf, static_cast<size_t>(n));
}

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
