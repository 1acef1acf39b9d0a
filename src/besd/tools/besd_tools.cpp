// Not built yet: each task does nothing, so a run that selects one ends with the end lines.
#include "besd/tools/besd_tools.h"

void update_esi_frequencies(const Options&) {}
void update_epi(const Options&) {}
void update_esi(const Options&) {}
