// The scan that the query and the recode share: every present value of the
// included probes of a BESD data set, read one probe at a time and turned into
// table lines by the task, written to one checked output file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/error.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_stream.h"
#include "data/summary_data.h"

// Opens PREFIX.besd for the included probes and SNPs of e (tables not
// compacted), writes header and, per included probe in include order, the
// lines that emit(line, probe_row, values) appends (values: the probe's
// ProbeValueRange); returns what emit counted.
// A sparse selection that stores no value at all prints "No data included from
// PREFIX in the analysis." and ends the run (status 1) without an output file.
template <class Emit>
uint64_t write_value_table(const EqtlData& e, const std::string& prefix, const std::string& out_name,
                           const char* header, Emit&& emit) {
    BesdProbeReader reader;
    reader.open(e, prefix + ".besd", true);
    FileWriter out;
    if (!out.open(out_name)) throw_message("Error: can not open the file " + out_name + " to save!");
    out.write(header);
    std::string line;
    uint64_t rows = 0;
    double progress = 0;
    const size_t n = reader.probe_count();
    const int shown_n = static_cast<int>(std::min<size_t>(n, INT32_MAX));
    for (size_t k = 0; k < n; ++k) {
        line.clear();
        rows += emit(line, static_cast<size_t>(e.probe_include[k]), reader.read_probe(k));
        out.write(line);
        int shown_k = static_cast<int>(std::min<size_t>(k, INT32_MAX));
        show_progress_percent(shown_k, progress, shown_n);
    }
    reader.close();
    if (reader.sparse() && reader.stored_values() == 0) {
        out.discard();
        fail_stdout("No data included from " + prefix + " in the analysis.\n");
    }
    out.close();
    return rows;
}
