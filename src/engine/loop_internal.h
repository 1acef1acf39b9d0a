// Steps shared by the probe loops of the engine (private to src/engine).
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/heidi.h"
#include "engine/loop_output.h"
#include "engine/workspace.h"
#include "engine/zox_result.h"

struct BfileData;
struct EqtlData;
struct GwasData;
struct ProbeLoopSettings;

// The HEIDI settings of a loop: the LD limits and SNP counts of s, the given
// sample-overlap switch, and the z^2 threshold of s.peqtl_heidi (the 1-df
// chi-square critical value; 0 when HEIDI is off or peqtl_heidi is 1 or more).
HeidiSettings heidi_settings(const ProbeLoopSettings& s, bool sample_overlap);
// The correlation of QTL and GWAS z over the workspace SNPs where both |z| are
// below bound; false (the probe is skipped) with fewer than max(mmecs, 2) such
// SNPs or no finite correlation.
bool estimate_overlap_rho(const ProbeWorkspace& ws, double bound, int mmecs, double* rho);
// The table row of probe p with instrument w of its workspace (HEIDI cells -9).
ZoxRow zox_row_at(const EqtlData& qtl, int p, const ProbeWorkspace& ws, int32_t w, double p_eqtl,
                  const ZoxStatistic& zox);
// The |z| bound below which SNPs enter the overlap estimate: the square root
// of the chi-square (1 df) quantile of pmecs, or 0 when that is not positive.
double overlap_z_bound(double pmecs);

// The 70-cell progress bar of a loop over n steps: drawn at step k when it has
// moved on by more than 5% (in single precision) since it was last drawn, and
// at the last step, which draws 1.
class LoopProgress {
  public:
    void show(int k, int n);

  private:
    float shown_ = 0;
};

// What both trans loops (by region and by trans SNP) hold: the inputs, the
// settings, the output and the progress; the workspace of the probe at hand
// belongs to the worker testing it.
class TransLoopBase {
  protected:
    TransLoopBase(LoopOutput& out, const BfileData& reference, const GwasData& gwas, const EqtlData& qtl,
                  const ProbeLoopSettings& s);

    // Opens the output with header, prints the loop's opening lines and sets
    // the HEIDI settings (no sample overlap).
    void start(const std::string& header);
    // Redraws the progress bar at loop step k of n when it has moved by 5% or
    // reached the last step.
    void show_progress(int k, int n);
    // The ZOX test of probe p with the instrument at position w of ws (whose
    // QTL p-value is p_eqtl), and its HEIDI test when it is on and p_ZOX
    // passes; prints the probe's progress and skip lines.
    ZoxRow test_instrument(const ProbeWorkspace& ws, int p, int32_t w, double p_eqtl) const;

    LoopOutput& out_;
    const BfileData& reference_;
    const GwasData& gwas_;
    const EqtlData& qtl_;
    const ProbeLoopSettings& s_;
    int64_t cis_bp_;
    int64_t trans_bp_;
    HeidiSettings heidi_;

  private:
    LoopProgress progress_;
};
