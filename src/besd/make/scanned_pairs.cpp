/*
 * Collects the pairs of a probe's files in open buffers while the SNP scan runs, and moves them to
 * the long-lived arrays when the probe's last file is in. For each list row the scan asks wants(),
 * then hands the file to take(), which closes the probe through end_probe(). One bad file, a
 * repeated SNP or a reached bound leaves the probe unkept, and its messages are taken back. Pairs
 * are held by scan record, so set_esi_rows() must come before consume() or a skipped callback
 * translates them.
 */
#include "besd/make/scanned_pairs.h"

#include <algorithm>

#include "data/besd_write.h"

// Holds references to rows and probe_start, so both must outlive the object. probe_start needs at
// least its closing row count: {0, 2, 3} means two probes, with rows 0-1 and row 2.
ScannedPairs::ScannedPairs(const std::vector<TextProbe>& rows, const std::vector<int32_t>& probe_start, Storage storage,
                           const SelectionSettings& selection, uint64_t kept_pairs)
    : rows_(rows),
      probe_start_(probe_start),
      storage_(storage),
      selection_(selection),
      kept_pairs_(kept_pairs),
      probes_(probe_start.size() - 1),
      files_(rows.size()) {}

// probe_ only moves forward, so rows must be asked for in ascending order. The first row of a
// probe resets the open buffers; once a file has failed, open_ stays false and the probe's
// remaining rows are refused.
bool ScannedPairs::wants(int32_t row) {
    while (probe_ + 1 < probe_start_.size() && probe_start_[probe_ + 1] <= row) ++probe_;
    if (probe_ + 1 >= probe_start_.size()) return false;
    if (row == probe_start_[probe_]) {
        open_ = true;
        open_record_.clear();
        open_beta_.clear();
        open_se_.clear();
        messages_at_open_ = messages_.size();
    }
    return open_;
}

void ScannedPairs::take(const ScannedFile& file, const std::vector<TextEntry>& snps) {
    // A single failing file gives up the whole probe, so the messages its earlier files added are
    // cut off too.
    if (!open_ || !file.clean || messages_.size() + file.messages->size() > kMessageBytes) {
        open_ = false;
        messages_.resize(messages_at_open_);
        return;
    }
    File& f = files_[static_cast<size_t>(file.row)];
    f.rows = file.rows;
    // A running total over the probe's files: 3 pairs and then 2 give 3 and 5, from which keep_all
    // finds each file's share.
    f.pairs_end = open_record_.size() + file.record->size();
    f.messages_begin = messages_.size();
    messages_.append(*file.messages);
    f.messages_end = messages_.size();
    open_record_.insert(open_record_.end(), file.record->begin(), file.record->end());
    open_beta_.insert(open_beta_.end(), file.beta->begin(), file.beta->end());
    open_se_.insert(open_se_.end(), file.se->begin(), file.se->end());
    if (file.row + 1 == probe_start_[probe_ + 1]) end_probe(snps);
}

void ScannedPairs::end_probe(const std::vector<TextEntry>& snps) {
    open_ = false;
    Probe& p = probes_[probe_];
    p.begin = record_.size();
    // Skipped records count towards the bound as well as pairs. The whole probe is tested before
    // anything of it is stored, so it is never held in part.
    if (record_.size() + skipped_.size() + open_record_.size() > kept_pairs_) {
        messages_.resize(messages_at_open_);  // read again by the writer
        p.end = p.begin;
        return;
    }
    if (storage_ == Storage::AllValues)
        keep_all(snps);
    else
        keep_selected(snps);
    p.end = record_.size();
    // keep_all and keep_selected return before storing anything when they give a probe up, so only
    // the messages need undoing.
    if (!p.kept) messages_.resize(messages_at_open_);
}

void ScannedPairs::store(uint32_t record, float beta, float se) {
    record_.push_back(record);
    beta_.push_back(beta);
    se_.push_back(se);
}

// Every pair with an SE; the SNPs of those without (the sparse writer reports
// them) per file. Unless a SNP comes twice in the probe's files (the writers
// report the repeat). What is held stays within what the storage takes: 12
// bytes a row against the 8 bytes a cell of a dense body.
bool ScannedPairs::repeats_a_snp(const std::vector<TextEntry>& snps) {
    // The record table may have grown since the last probe, so the marks grow with room to spare.
    // New marks are 0, which no probe uses, as marks start at 1.
    if (met_in_.size() < snps.size()) met_in_.resize(snps.size() + snps.size() / 2 + 1024, 0);
    // A mark of its own for each probe saves clearing met_in_ between probes.
    const uint32_t mark = static_cast<uint32_t>(probe_ + 1);
    for (size_t k = 0; k < open_record_.size(); ++k) {
        if (besd_se_is_missing(open_se_[k])) continue;
        if (met_in_[open_record_[k]] == mark) return true;
        met_in_[open_record_[k]] = mark;
    }
    return false;
}

void ScannedPairs::keep_all(const std::vector<TextEntry>& snps) {
    if (repeats_a_snp(snps)) return;
    const size_t n = open_record_.size();
    const uint64_t cells = static_cast<uint64_t>(probes_.size()) * snps.size();
    // The byte comparison divided by 4. With 2 probes and 300 SNPs there are 600 cells, so up to
    // 400 rows may be held.
    if (3 * (record_.size() + skipped_.size() + n) > 2 * cells) return;
    size_t k = 0;
    for (int32_t r = probe_start_[probe_]; r < probe_start_[probe_ + 1]; ++r) {
        File& f = files_[static_cast<size_t>(r)];
        f.skipped_begin = skipped_.size();
        // k runs on across the files, each stopping at its own pairs_end, so missing rows are
        // recorded under the file that gave them.
        for (; k < f.pairs_end; ++k) {
            if (besd_se_is_missing(open_se_[k]))
                skipped_.push_back(open_record_[k]);
            else
                store(open_record_[k], open_beta_[k], open_se_[k]);
        }
        f.skipped_end = skipped_.size();
    }
    probes_[probe_].kept = true;
}

// The selection on the probe's entries sorted by position, as the selecting
// writer runs it; the pairs it keeps, in the order it stores them.
void ScannedPairs::keep_selected(const std::vector<TextEntry>& snps) {
    // A SNP given by two files of the probe: the writer reports the repeat.
    if (probe_start_[probe_ + 1] - probe_start_[probe_] > 1 && repeats_a_snp(snps)) return;
    // The rows without an SE are left out: the selection passes over them.
    size_t n = 0;
    pick_.clear();
    for (size_t k = 0; k < open_record_.size(); ++k)
        if (!besd_se_is_missing(open_se_[k])) pick_.push_back(static_cast<uint32_t>(k));
    n = pick_.size();
    entries_.resize(n);
    for (size_t j = 0; j < n; ++j) {
        const size_t k = pick_[j];
        TextEntry& e = entries_[j];
        e = snps[open_record_[k]];
        e.beta = open_beta_[k];
        e.se = open_se_[k];
    }
    order_.resize(n);
    for (size_t k = 0; k < n; ++k) order_[k] = static_cast<uint32_t>(k);
    // order_ is the identity at this point, so when the entries are already sorted the lookups
    // through it below still hold.
    if (!std::is_sorted(entries_.begin(), entries_.end(), compare_text_entries_by_position)) {
        std::stable_sort(order_.begin(), order_.end(), [this](uint32_t l, uint32_t r) {
            return compare_text_entries_by_position(entries_[l], entries_[r]);
        });
        std::vector<TextEntry> sorted(n);
        for (size_t k = 0; k < n; ++k) sorted[k] = entries_[order_[k]];
        entries_.swap(sorted);
    }
    // The records' names as numbers: one name on two chromosomes is two
    // records of one number.
    for (size_t r = name_number_.size(); r < snps.size(); ++r)
        name_number_.push_back(
            static_cast<uint32_t>(names_.emplace(snps[r].snp, static_cast<int>(names_.size())).first->second));
    entry_names_.resize(n);
    for (size_t k = 0; k < n; ++k) entry_names_[k] = name_number_[open_record_[pick_[order_[k]]]];
    const EntryNameNumbers numbers{&entry_names_, static_cast<uint32_t>(names_.size())};
    Probe& p = probes_[probe_];
    p.summary_begin = summary_.size();
    select_entries_in_stored_order(kept_, rows_[static_cast<size_t>(probe_start_[probe_])], entries_, selection_,
                                   summary_, &numbers);
    p.summary_end = summary_.size();
    // Goes back from sorted entry to open pair in two steps: with order_ {1, 0, 2} and pick_ {0,
    // 2, 3}, k = 0 gives order_ 1 and so open pair 2.
    for (int32_t k : kept_) {
        const uint32_t i = pick_[order_[static_cast<size_t>(k)]];
        store(open_record_[i], open_beta_[i], open_se_[i]);
    }
    p.kept = true;
}

// Meant for a kept probe, whose message ranges are still in messages_. keep_selected records no
// skipped rows, so the callback is not called for the selected storage.
void ScannedPairs::print_file_lines(uint64_t probe, bool entry_reader,
                                    const std::function<void(uint32_t)>& skipped) const {
    for (int32_t r = probe_start_[probe]; r < probe_start_[probe + 1]; ++r) {
        const File& f = files_[static_cast<size_t>(r)];
        print_esd_reader_lines(rows_[static_cast<size_t>(r)].esd_path, f.rows, entry_reader,
                               std::string_view(messages_).substr(f.messages_begin, f.messages_end - f.messages_begin));
        if (skipped)
            for (uint64_t i = f.skipped_begin; i < f.skipped_end; ++i) skipped(esi_row_[skipped_[i]]);
    }
}

// The view points into summary_, so it must be used before the scan appends more to it.
std::string_view ScannedPairs::summary_line(uint64_t probe) const {
    const Probe& p = probes_[probe];
    return std::string_view(summary_).substr(p.summary_begin, p.summary_end - p.summary_begin);
}
