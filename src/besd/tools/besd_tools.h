// Maintenance and inspection of a BESD data set: updates of its .epi, .esi and
// frequencies, query, recode and descriptive summaries.
#pragma once

#include "common/options.h"

// Replaces the .esi frequencies of the first QTL data set from --update-freq.
void update_esi_frequencies(const Options& opt);
// Writes the stored values of the first QTL data set as text (out_prefix + ".raw").
void recode_besd_to_text(const Options& opt);
// Writes the values at or below the query threshold (out_prefix + ".txt").
void query_besd(const Options& opt);
// Rewrites the .epi of the first QTL data set from --update-epi (keeps a .bak).
void update_epi(const Options& opt);
// Rewrites the .esi of the first QTL data set from --update-esi (keeps a .bak).
void update_esi(const Options& opt);
// Top cis SNP per probe (out_prefix + ".cis.summary.txt").
void describe_cis_eqtls(const Options& opt);
// Trans regions per probe (out_prefix + ".trans.summary.txt").
void describe_trans_eqtls(const Options& opt);
