// Inverse-variance meta-analysis of two QTL data sets into one data set in the
// legacy BESD layout (no header), over the probes and SNPs they share by name.
// No command reaches these routines.
#pragma once

#include <string>

#include "data/summary_data.h"

// Combines FIRST and SECOND (BESD prefixes; empty: not given, a thrown message)
// into OUT.esi/.epi/.besd, the second's effects aligned to the first's
// alleles; SNPs whose alleles disagree are left out and listed, once each in
// byte order, in OUT.unmatched.snp.list. Dense inputs take part with their
// present pairs. A pair that a .besd may not hold (besd_pair_storable), read or
// combined, is left out and counted in a warning. A data set without values, or no pair combined at all, ends
// the run (status 1) with nothing written.
void meta_analyse_two_summaries(const std::string& out_prefix, const std::string& first, const std::string& second);

// Writes PREFIX.esi (every SNP), PREFIX.epi and PREFIX.besd (the probes that
// hold values, after filter_null_probes rebuilt the include list) in the
// legacy sparse layout when data holds sparse values, else the legacy dense
// one; the three files are committed together.
void write_legacy_besd(const std::string& prefix, EqtlData& data);
