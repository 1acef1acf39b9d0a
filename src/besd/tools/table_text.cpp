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

}  // namespace table_text
