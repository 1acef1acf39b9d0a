// Not built yet: the task does nothing, so a run that selects it ends with the end lines.
#include "besd/meta/meta_besd.h"

void meta_analyse_besd_files(const Options&) {}
