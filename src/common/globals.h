// The process-wide settings: three set by the option parser, one by an analysis.
#pragma once

#include <string>

extern int thread_num;                  // --thread-num, default 1
extern std::string out_prefix;          // --out, "zox" after parsing when absent
extern bool freq_check_enabled;         // cleared by --disable-freq-ck
extern std::string technical_eqtl_log;  // file of technical eQTL of the BESD re-make

// Puts every global back to its initial value (used between in-process runs).
void reset_globals();
