// Steps shared by the probe loops of the engine.
#pragma once

#include <cstdint>

#include "engine/workspace.h"
#include "engine/zox_result.h"

struct EqtlData;
struct HeidiSettings;
struct ZoxLoopSettings;

// The correlation of QTL and GWAS z over the workspace SNPs where both |z| are
// below bound; false (the probe is skipped) with fewer than max(mmecs, 2) such
// SNPs or no finite correlation.
bool estimate_overlap_rho(const ProbeWorkspace& ws, double bound, int mmecs, double* rho);
// The table row of probe p with instrument w of its workspace (HEIDI cells -9).
ZoxRow zox_row_at(const EqtlData& qtl, int p, const ProbeWorkspace& ws, int32_t w, double p_eqtl,
                  const ZoxStatistic& zox);
// Copies the LD limits, SNP counts and sample-overlap switch of s into heidi
// (the critical value is left as it is).
void set_heidi_limits(HeidiSettings& heidi, const ZoxLoopSettings& s);
// The |z| bound below which SNPs enter the overlap estimate: the square root
// of the chi-square (1 df) quantile of pmecs, or 0 when that is not positive.
double overlap_z_bound(double pmecs);
