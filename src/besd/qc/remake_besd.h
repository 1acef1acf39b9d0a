// Re-making a BESD data set: filtered into sparse storage with quality
// control, or in its own storage.
#pragma once

#include "common/options.h"

// Re-make of the first QTL data set in its own storage (--make-besd-dense).
void remake_besd_in_same_format(const Options& opt);
// Filtering re-make of the first QTL data set as sparse BESD (--make-besd).
void make_sparse_besd_from_besd(const Options& opt);
