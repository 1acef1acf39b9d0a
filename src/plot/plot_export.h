// Plot data export around one probe (--plot), and the multi-probe exporter.
#pragma once

#include "common/options.h"

// --plot with two QTL data sets: the plot file of the probe named by --probe
// of the second data set, with the probes of both data sets tested against the
// GWAS trait and the first data set's probes against the plotted probe.
void export_plot_data_with_mqtl(const Options& opt);
// --plot: the plot file of the probe named by --probe, with the probes of its
// window tested against the GWAS trait.
void export_plot_data(const Options& opt);
// A plot file for every probe selected by --extract-probe and/or --genes, or
// --probe, or else every probe: one turn per probe reading all inputs again.
// No command reaches it.
void export_plot_data_multi_probe(const Options& opt);
