// Not built yet: the task does nothing, so a run that selects it ends with the end lines.
#include "besd/merge/merge_besd.h"

void merge_besd_files(const Options&) {}
