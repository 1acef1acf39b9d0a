// Steps that the two trans probe loops (by region and by trans SNP) share.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/trans_analysis.h"
#include "common/text_io.h"
#include "data/summary_data.h"
#include "engine/heidi.h"
#include "engine/workspace.h"
#include "engine/zox_result.h"

// What both trans loops hold: the inputs, the settings, the output (a file
// when out_prefix is not empty, else the returned results) and the workspace
// of the probe at hand.
class TransLoopBase {
  protected:
    TransLoopBase(std::vector<ZoxResult>& results, const std::string& out_prefix, const BfileData& reference,
                  const GwasData& gwas, const EqtlData& qtl, const TransLoopSettings& s);

    // Clears the results, or opens the file and writes header; ends the run
    // (status 1) on an open or write error.
    void open_output(const std::string& header);
    // Writes line_ to the file and counts it; ends the run on a write error.
    void write_line();
    // Closes the file (ending the run on a write error) and prints the count
    // of lines saved, or of results returned.
    void finish();

    std::vector<ZoxResult>& results_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const TransLoopSettings& s_;
    bool file_mode_;
    std::string file_name_;
    int64_t cis_bp_;
    int64_t trans_bp_;
    FileWriter out_;
    std::string line_;
    long lines_ = 0;
    ProbeWorkspace ws_;
    Eigen::VectorXd z_;
    HeidiSettings heidi_;

  private:
    [[noreturn]] void fail_write() const;
};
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
