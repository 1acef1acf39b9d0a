// Merging many BESD data sets into one.
#pragma once

#include "common/options.h"

// --besd-flist without --meta / --mecs: the union of the listed data sets
// (their SNPs and probes, sorted by position, and every stored value) written
// as OUT.epi, OUT.esi and OUT.besd: dense with --make-besd-dense when the
// inputs fill at least 0.4 of the merged table, else sparse; without
// --make-besd-dense, sparse with every value when every input is sparse and
// sparse with the cis/trans/other selection (and OUT.summary) otherwise, or
// always with --geno-uni. The outputs appear together once complete.
void merge_besd_files(const Options& opt);
