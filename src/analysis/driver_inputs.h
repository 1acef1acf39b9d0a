// The input steps that the GWAS-based analysis drivers (cis and trans) share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/parallel_jobs.h"
#include "harmonise/reference_alignment.h"

struct BfileData;
struct GwasData;
struct EqtlData;

// The files an analysis writes: out_prefix + table_suffix and, with the
// frequency check on, the failed-frequency list.
std::vector<std::string> analysis_outputs(const Options& opt, const char* table_suffix);
// Reads the GWAS data, the QTL SNP table (.esi) with the SNP selections and,
// when reference is given, the .fam and .bim of --bfile with their
// individual and SNP selections. With --thread-num N > 1 the four files are
// read at once; the console text and the first error are those of the
// one-thread order (GWAS, .esi, selections, .fam, --keep/--remove, .bim,
// --extract-snp/--exclude-snp).
void read_gwas_esi_and_reference_tables(const Options& opt, GwasData& gwas, EqtlData& qtl, BfileData* reference);
// The .epi read at once with the steps before its use on N > 1 threads, into
// a record of its own: finish() gives qtl the probe table, and prints the
// read's console text or throws its error there, where the one-thread order
// reads the file. With one thread the file is read at finish().
class EpiReadAhead {
  public:
    EpiReadAhead(const std::string& file, int threads);
    void finish(EqtlData& qtl);

  private:
    std::unique_ptr<EqtlData> probes_;
    ConcurrentSteps steps_;
};
// How a GWAS-based analysis reads its inputs.
struct GwasAnalysisInputs {
    std::vector<std::string> outputs;     // refused over an input before anything is read
    bool reference_always = false;        // the PLINK reference is read also under --heidi-off
    bool ld_limits_after_inputs = false;  // check_ld_limits after the required inputs
    bool freq_check = true;               // the frequency check with its stop rule
    std::string no_data_message = "No data included in the analysis.\n";
};
// Throws the message of the first required input (--bfile unless HEIDI is
// off and the reference is not always read, --gwas-summary, --eqtl-summary)
// that is missing, refuses an output over an input, then reads the GWAS data,
// the QTL data with the SNP and probe selections and the PLINK reference (not
// under --heidi-off unless reference_always), aligned row for row. Ends the run
// (status 1, no_data_message) when no QTL value is left.
void read_gwas_analysis_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl,
                               const GwasAnalysisInputs& how);
// read_gwas_analysis_inputs of the trans analyses: the .zox table, with
// freq_check or without the frequency check.
void read_trans_inputs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl, bool freq_check);
