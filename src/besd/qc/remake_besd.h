// Re-making a BESD data set: filtered into sparse storage with quality
// control, or in its own storage.
#pragma once

#include "common/options.h"

// Re-make of the first QTL data set in its own storage (--make-besd-dense):
// the selected probes and SNPs, the probes without a value dropped, dense data
// as format word 5 and sparse data as word 3 (older words are written again in
// these), with --add-n or else the input's sample size.
void remake_besd_in_same_format(const Options& opt);
// Filtering re-make of the first QTL data set as sparse BESD (--make-besd):
// the selections, --extract-snp-p, --exclude-snp-p, --rm-technical,
// --beqtl-qc and the cis/trans/other selection (--extract-cis: cis only), with
// <out>.summary and, as the options ask, <out>.technical_eQTL.txt,
// <out>.outlier and <out>.qc.summary.
void make_sparse_besd_from_besd(const Options& opt);
