// The exposure-to-outcome analysis between two QTL data sets: every outcome
// probe's stored effects play the GWAS role against the exposure probes near
// it, and one table row is written per exposure-outcome pair that passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_io.h"
#include "data/summary_data.h"
#include "engine/zox_result.h"

// The outcome probe's columns of every row of that probe.
struct OutcomeProbe {
    std::string name;
    int32_t chr = 0;
    std::string gene;
    int32_t bp = 0;
};

// The result table: out_prefix + ".zox" (".mzox" with the multi-SNP column),
// written while the outcome probes are tested. Open and write failures end the
// run with status 1 and the message on stdout.
class ExposureOutcomeTable {
  public:
    // Creates the file and writes the header (the driver has checked the
    // output against its inputs before reading them).
    void open(const std::string& out_prefix, bool multi);
    // The "%3.0f%%\r" progress line before outcome probe i of n.
    void show_progress(int i, int n);
    // Writes one row per record, in order, and counts them (an outcome probe
    // counts once when it has at least one record).
    void write_rows(const std::vector<ZoxResult>& records, const OutcomeProbe& outcome);
    // Closes the file (checked) and prints the closing message.
    void close();

    const std::string& file_name() const { return file_name_; }
    long row_count() const { return rows_; }
    long outcome_count() const { return outcomes_; }

  private:
    [[noreturn]] void fail_write() const;
    FileWriter out_;
    std::string file_name_;
    std::string line_;
    bool multi_ = false;
    long rows_ = 0;
    long outcomes_ = 0;
    double progress_ = 0;
};

// The header line (with "\n"): 25 columns, or 26 with p_ZOX_multi.
std::string exposure_outcome_header(bool multi);
// Appends the row of one record: reals in %g, p-values in %e, "NA" for a
// value that is not a number (and for a negative p-value); p_HEIDI "NA" below
// 0, nsnp_HEIDI the count + 1, or "NA" at 0 or below.
void append_exposure_outcome_row(std::string& line, const ZoxResult& r, const OutcomeProbe& outcome, bool multi);

// The GWAS-like record of one outcome probe, reused from probe to probe: row k
// stands for the SNP at position k of the outcome's include list (after
// harmonisation, exposure SNP k), with the probe's stored beta, se and 1-df p,
// and se and p -9 where the probe has no value.
class OutcomeGwasBuilder {
  public:
    // Sizes the record for the outcome data set, every row empty; builds the
    // SNP-row-to-position map once.
    explicit OutcomeGwasBuilder(const EqtlData& outcome);
    // Empties the rows the previous probe filled and fills those of outcome
    // probe i; returns the number of rows filled.
    long fill(int i);
    const GwasData& gwas() const { return gwas_; }

  private:
    void fill_row(size_t k, uint32_t s, float b, float se);
    void clear_filled_rows();
    const EqtlData& outcome_;
    GwasData gwas_;
    std::vector<int64_t> position_of_row_;  // outcome SNP row -> position, -1 when not included
    std::vector<size_t> filled_;
};

// The exposure probes of saved on the outcome probe's chromosome with
// max(0, bp - window_bp) <= probe bp <= bp + window_bp, in saved order.
void select_exposure_probes_near(std::vector<int>& out, const EqtlData& exposure, const std::vector<int>& saved,
                                 int32_t chr, int32_t bp, int64_t window_bp);
