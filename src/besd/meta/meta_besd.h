// Meta-analysis of several BESD data sets.
#pragma once

#include "common/options.h"

// Inverse-variance or MeCS meta-analysis of the --besd-flist data sets.
void meta_analyse_besd_files(const Options& opt);
