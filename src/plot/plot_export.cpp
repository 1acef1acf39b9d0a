// Not built yet: each task does nothing, so a run that selects one ends with the end lines.
#include "plot/plot_export.h"

void export_plot_data_with_mqtl(const Options&) {}
void export_plot_data(const Options&) {}
