// Not built yet: each task does nothing, so a run that selects one ends with the end lines.
#include "besd/make/make_besd.h"

void make_besd_from_query_file(const Options&) {}
