// Making BESD data sets from text: the ESD file list and per-probe tool
// outputs, genome-wide QTL tool outputs and query-layout files.
#pragma once

#include "common/options.h"

// BESD from the ESD file list or per-probe tool outputs (--eqtl-flist).
void make_besd_from_eqtl_flist(const Options& opt);
// BESD from one Matrix eQTL, FastQTL or QTLtools output (the first QTL data set).
void make_besd_from_qtl_tool_output(const Options& opt);
// BESD from a query-layout text file (--qfile).
void make_besd_from_query_file(const Options& opt);
