// --plot with two QTL data sets: the e-data (the second data set, holding the
// plotted probe) and the m-data (the first). Three stages share one record:
// the analyses (e-probes and m-probes against the GWAS trait, m-probes against
// the plotted e-probe), the contents of the file, and the file.
#pragma once

#include <string>
#include <vector>

#include "common/options.h"
#include "common/types.h"
#include "engine/probe_loop.h"
#include "plot/gene_annotation.h"
#include "plot/plot_lists.h"

struct EqtlData;
struct GwasData;

struct TwoSetPlotData {
    std::string plot_probe_name;
    PlotRegion region;
    GeneAnnotation genes;
    NameMap gene_index;
    std::vector<int32_t> genes_in_region;

    std::vector<ZoxResult> eprobe_results;  // e-probes against the GWAS trait
    std::vector<ZoxResult> mprobe_results;  // m-probes against the GWAS trait
    PlotLoopLists m2e;                      // m-probes against the plotted e-probe

    PlotProbeRows eprobes, mprobes, m2eprobes;
    PlotSnpTable snps;
    PlotGwasRows gwas;
    PlotQtlRows eqtl;  // one block per kept e-probe
    PlotQtlRows mqtl;  // one block per kept m-probe
};

// The contents stage: aligns the GWAS data on the m-data, reads the values of
// the kept m- and e-probes (their include lists replaced), aligns the e-data on
// the m-data and fills the file's lists in `plot`.
void fill_two_set_plot_contents(TwoSetPlotData& plot, EqtlData& eqtl, EqtlData& mqtl, GwasData& gwas,
                                const Options& opt);
// The file stage: makes the folder, writes the eight sections and reports.
void write_plot_file_with_mqtl(const std::string& file, const TwoSetPlotData& plot, const EqtlData& eqtl,
                               const EqtlData& mqtl);
