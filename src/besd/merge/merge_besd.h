// Merging many BESD data sets into one.
#pragma once

#include "common/options.h"

// Union of the BESD data sets named by --besd-flist.
void merge_besd_files(const Options& opt);
