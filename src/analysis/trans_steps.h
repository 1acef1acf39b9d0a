// Steps that the two trans probe loops (by region and by trans SNP) share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/trans_analysis.h"
#include "engine/heidi.h"
#include "engine/zox_result.h"

class FileWriter;
struct ProbeWorkspace;

// Opens file_name and writes header; ends the run (status 1) on an open or
// write error.
void open_trans_result_file(FileWriter& out, const std::string& file_name, const std::string& header);
// Closes out (ending the run on a write error) and prints the saved line
// count in file mode, or prints the count of returned results.
void finish_trans_results(bool file_mode, FileWriter& out, const std::string& file_name, long lines,
                          size_t returned);
// The HEIDI settings of the trans loops (no sample overlap); the critical
// value is 0 when HEIDI cannot run.
HeidiSettings trans_heidi_settings(const TransLoopSettings& s);
// Redraws the progress bar at loop step k of n when it has moved by 5% or
// reached the last step; shown holds the fraction drawn last.
void show_trans_progress(int k, int n, float& shown);
// The ZOX test of probe p with the instrument at workspace position w (whose
// QTL p-value is p_eqtl), and its HEIDI test when it is on and p_ZOX passes;
// prints the probe's progress and skip lines. Returns the result row.
ZoxRow test_trans_instrument(const BfileData& reference, const EqtlData& qtl, const ProbeWorkspace& ws, int p,
                             int32_t w, double p_eqtl, const TransLoopSettings& s, const HeidiSettings& heidi);
// Throws the message of the first required input (--bfile unless HEIDI is
// off, --gwas-summary, --eqtl-summary) that is missing, refuses an output
// over an input, then reads the GWAS data, the QTL data with the SNP and probe selections and,
// unless HEIDI is off, the PLINK reference, aligned row for row. With
// freq_check the frequency check and its stop rule run as well. Ends the run
// (status 1) when no QTL value is left.
void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check);
