/*
 * Defines the shared settings; reset_globals repeats their initial values, so change both.
 */
#include "common/globals.h"

int thread_num = 1;
std::string out_prefix;
bool freq_check_enabled = true;
std::string technical_eqtl_log;

void reset_globals() {
    thread_num = 1;
    out_prefix.clear();
    freq_check_enabled = true;
    technical_eqtl_log.clear();
}
