// Maintenance and inspection of a BESD data set: updates of its .epi, .esi and
// frequencies, query, recode and descriptive summaries.
#pragma once

#include <string>

#include "common/options.h"
#include "data/summary_data.h"

// ---- Tasks ----

// Replaces the .esi frequencies of the first QTL data set from --update-freq;
// rows that cannot be used go to FREQFILE.unmatched.snp.list.
void update_esi_frequencies(const Options& opt);
// Writes the stored values of the first QTL data set as text (out_prefix + ".raw").
void recode_besd_to_text(const Options& opt);
// Writes the values at or below the query threshold (out_prefix + ".txt").
void query_besd(const Options& opt);
// --update-epi and/or --update-esi: reads and checks every update file given
// before either table is written, keeps a byte copy of each table as PREFIX.bak.epi
// / PREFIX.bak.esi (an existing backup is kept), then replaces the tables, the
// lines that no update line matched copied byte for byte.
void update_epi_and_esi(const Options& opt);
// The same for the .epi alone (--update-epi) or the .esi alone (--update-esi).
void update_epi(const Options& opt);
void update_esi(const Options& opt);
// Top cis SNP per probe (out_prefix + ".cis.summary.txt").
void describe_cis_eqtls(const Options& opt);
// Trans regions per probe (out_prefix + ".trans.summary.txt").
void describe_trans_eqtls(const Options& opt);

// ---- Readers of the update tasks ----

// Fill the probe (SNP) half of e from an .epi (.esi) file like read_epi_file
// (read_esi_file), but a missing chromosome or position ("NA", and "-9" or "0"
// as the strict readers refuse them) is read as -9 instead of ending the run.
// A row with too few columns (or an .esi SNP id "NA") still ends the run.
void read_epi_file_lenient(EqtlData& e, const std::string& file);
void read_esi_file_lenient(EqtlData& e, const std::string& file);
