// The three .besd writers of making BESD from per-probe text files: dense,
// sparse with every value, and sparse with the cis/trans/other selection.
// Called by make_besd_from_eqtl_flist once the .epi and .esi are written.
#pragma once

#include <cstdint>
#include <vector>

#include "besd/text/text_input.h"
#include "common/text_io.h"

class ScannedPairs;

// What the writers share: the sorted list rows grouped by probe, the format and
// the .esi SNPs.
struct TextBesdJob {
    const std::vector<TextProbe>* rows = nullptr;       // the list rows, sorted
    const std::vector<int32_t>* probe_start = nullptr;  // first row of each .epi probe, then the row count
    TextFormat format = TextFormat::Esd;
    const std::vector<TextEntry>* snps = nullptr;  // the .esi SNPs, in .esi order
    int32_t sample_size = -9;                      // --add-n
    // The selecting writer only.
    int cis_wind_kb = 2000;
    int trans_wind_kb = 1000;
    float trans_p = 5e-8f;
    float other_p = 1e-5f;
    // The pairs the scan kept, for the probes it kept them for (the others'
    // files are read); null to read every file.
    ScannedPairs* scanned = nullptr;

    uint64_t probe_count() const { return probe_start->size() - 1; }
};

// Each returns the number of pairs it stored.
// Dense body: per probe the first present value of each SNP its files give,
// -9 where they give none.
uint64_t write_dense_besd_from_text_files(const TextBesdJob& job, FileWriter& besd);
// Sparse body of every present value; a SNP is stored once per probe (the
// first value its files give), a repeat is reported.
uint64_t write_sparse_besd_from_text_files(const TextBesdJob& job, FileWriter& besd);
// Sparse body of the entries the cis/trans/other selection keeps, with its
// summary log (header and one line per probe).
uint64_t write_selected_sparse_besd_from_text_files(const TextBesdJob& job, FileWriter& besd, FileWriter& summary);
