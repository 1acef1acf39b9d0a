// The cis/trans/other selection of the entries a sparse BESD file keeps for a
// probe, shared by every task that stores sparse data with this rule (making
// from text and from query files, merging, filtering).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/text/text_records.h"
#include "common/text_io.h"

struct SelectionSettings {
    int32_t cis_window_bp = 2000000;      // --cis-wind x 1000
    int32_t trans_window_bp = 1000000;    // --trans-wind x 1000
    double trans_p = 5e-8;                // --peqtl-trans
    double other_p = 1e-5;                // --peqtl-other
    bool cis_only = false;                // keep no trans region and no other entry (--extract-cis)
    bool drop_and_report_cis = false;     // keep no cis entry; report each as a row instead
    FileWriter* technical_log = nullptr;  // also receives the reported rows when set
};

// Appends to `kept` the indices of the entries kept for `probe`: every cis entry
// (on the probe's chromosome within the cis window, both bounds included),
// every entry of the trans regions grown within the trans window around the
// entries outside the cis window with p <= trans_p, and every other entry with
// p < other_p; a SNP name is kept at most once, entries whose SE is missing are
// ignored. `entries` must be sorted by chromosome, then position; the indices
// come in the order the selection meets them. Writes the probe's line to the
// summary log. A bookkeeping mismatch (a bug) ends the run.
void select_cis_trans_other_snps(std::vector<int32_t>& kept, const TextProbe& probe,
                                 const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                 FileWriter& summary);
// The SNP names of the entries as numbers below `count`: entries i and j
// have one name exactly when number[i] == number[j]. A caller that knows
// them spares the selection its set of names.
struct EntryNameNumbers {
    const std::vector<uint32_t>* number = nullptr;
    uint32_t count = 0;
};
// The same, with the summary line appended to a text.
void select_cis_trans_other_snps(std::vector<int32_t>& kept, const TextProbe& probe,
                                 const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                 std::string& summary, const EntryNameNumbers* numbers = nullptr);

// The settings of a run from its option values: the windows in Kb made bp (at
// most the largest int32) and the thresholds as the 32-bit floats the options
// are narrowed to, widened (so --peqtl-trans 5e-8 acts as 5.000000058430487e-08).
SelectionSettings selection_settings_of_options(int cis_wind_kb, int trans_wind_kb, float trans_p, float other_p);
// The step every selecting writer takes per probe: `kept` emptied, filled by
// select_cis_trans_other_snps, then put in ascending order (the order in which
// the entries, sorted by position, are stored).
void select_entries_in_stored_order(std::vector<int32_t>& kept, const TextProbe& probe,
                                    const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                    FileWriter& summary);
void select_entries_in_stored_order(std::vector<int32_t>& kept, const TextProbe& probe,
                                    const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                    std::string& summary, const EntryNameNumbers* numbers = nullptr);
