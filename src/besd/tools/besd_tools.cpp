// Not built yet: each task does nothing, so a run that selects one ends with the end lines.
#include "besd/tools/besd_tools.h"

void update_esi_frequencies(const Options&) {}
void recode_besd_to_text(const Options&) {}
void query_besd(const Options&) {}
void update_epi(const Options&) {}
void update_esi(const Options&) {}
void describe_cis_eqtls(const Options&) {}
void describe_trans_eqtls(const Options&) {}
