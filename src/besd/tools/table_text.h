// Cells of the text tables that the inspection tasks write (query, recode,
// descriptive summaries), appended to a line under construction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/summary_data.h"

namespace table_text {

// Default stream formatting of a double (6 significant digits, %g).
void append_number(std::string& line, double value);
// A stored float in default stream formatting; "NA" when it is not finite.
void append_value(std::string& line, float value);
// A p-value; "NA" when there is none (-9, not a number).
void append_p(std::string& line, double p);
// An .esi frequency: "NA" unless freq + 9, added in single precision, is above 1e-6.
void append_freq(std::string& line, float freq);
void append_int(std::string& line, int64_t value);
inline void append_text(std::string& line, std::string_view text) { line.append(text); }
inline void tab(std::string& line) { line.push_back('\t'); }

// The SNP cells of SNP row s (id, chromosome, bp, A1, A2, frequency), each
// followed by a tab.
void append_snp_cells(std::string& line, const EqtlData& e, size_t s);
// The probe cells of probe row p (id, chromosome, bp, gene, orientation), each
// followed by a tab.
void append_probe_cells(std::string& line, const EqtlData& e, size_t p);
// The closing cells of a pair: b, se, p and the line break.
void append_pair_cells(std::string& line, float b, float se, double p);

}  // namespace table_text
