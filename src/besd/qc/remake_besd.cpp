// Not built yet: each task does nothing, so a run that selects one ends with the end lines.
#include "besd/qc/remake_besd.h"

void remake_besd_in_same_format(const Options&) {}
void make_sparse_besd_from_besd(const Options&) {}
