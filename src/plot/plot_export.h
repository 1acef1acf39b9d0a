// Plot data export around one probe.
#pragma once

#include "common/options.h"

// Plot file of one probe with two QTL data sets.
void export_plot_data_with_mqtl(const Options& opt);
// Plot file of one probe.
void export_plot_data(const Options& opt);
