// Not built yet: the task does nothing, so a run that selects it ends with the end lines.
#include "analysis/analysis_tasks.h"

void run_multi_snp_zox_analysis(const Options&) {}
