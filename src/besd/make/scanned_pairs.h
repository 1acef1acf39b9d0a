// The values the SNP scan reads from ESD files, kept per probe for the text
// writers, so that each file is read (and inflated) once. A probe is kept
// only when every file of it reads without other messages than the warnings
// of rows without values (kept up to a bound) and no SNP comes twice in its
// files: the writers then print the
// reader's lines and store the kept pairs; any other probe they read again. The
// selecting storage runs the selection as the scan ends each probe and keeps
// only the pairs it stores, so what is held stays the size of what is stored.
// The pairs held are bounded (kKeptPairs): a data set beyond it, such as a
// large dense one that its writer streams a probe at a time, has its later
// probes read again instead of held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "besd/text/cis_trans_selection.h"
#include "besd/text/text_input.h"
#include "common/chunked_array.h"
#include "common/name_map.h"

class ScannedPairs : public ScannedValues {
  public:
    enum class Storage {
        Selected,   // --make-besd: the pairs the selection keeps
        AllValues,  // --make-besd-dense: every pair
    };
    // Rows sorted and grouped by probe_start (first row of each probe, then
    // the row count); `selection` for the selected storage.
    // Probes are kept while the pairs held stay within `kept_pairs` (tests make it small).
    static constexpr uint64_t kKeptPairs = (uint64_t{2} << 30) / 12;  // 2 GiB at 12 bytes a pair
    ScannedPairs(const std::vector<TextProbe>& rows, const std::vector<int32_t>& probe_start, Storage storage,
                 const SelectionSettings& selection, uint64_t kept_pairs = kKeptPairs);

    bool wants(int32_t row) override;
    void take(const ScannedFile& file, const std::vector<TextEntry>& snps) override;

    // Once the scan's records are sorted: the .esi row of each record.
    void set_esi_rows(std::vector<uint32_t> esi_row) { esi_row_ = std::move(esi_row); }

    bool has(uint64_t probe) const { return probes_[probe].kept; }
    // Prints the reader's lines of each file of a kept probe (column readers'
    // texts or entry readers'), and after each file calls skipped(.esi row)
    // for each of its rows without values, when given (the all-values sparse
    // writer reports them).
    void print_file_lines(uint64_t probe, bool entry_reader,
                          const std::function<void(uint32_t)>& skipped = nullptr) const;
    // The summary line of a kept probe (selected storage).
    std::string_view summary_line(uint64_t probe) const;
    // Calls add(esi row, beta, se) for each pair of a kept probe, in the
    // order of storage; the pairs are released after it.
    template <class Add>
    void consume(uint64_t probe, Add&& add) {
        const Probe& p = probes_[probe];
        for (uint64_t i = p.begin; i < p.end; ++i) add(esi_row_[record_[i]], beta_[i], se_[i]);
        record_.release_before(p.end);
        beta_.release_before(p.end);
        se_.release_before(p.end);
    }

  private:
    struct File {
        uint64_t rows = 0;       // the reader's count
        uint64_t pairs_end = 0;  // of the probe's open pairs, after this file
        uint64_t messages_begin = 0, messages_end = 0;
        uint64_t skipped_begin = 0, skipped_end = 0;
    };
    struct Probe {
        bool kept = false;
        uint64_t begin = 0, end = 0;                  // pairs
        uint64_t summary_begin = 0, summary_end = 0;  // in summary_
    };
    void end_probe(const std::vector<TextEntry>& snps);
    // True when a record with an SE comes twice among the probe's open pairs.
    bool repeats_a_snp(const std::vector<TextEntry>& snps);
    void keep_all(const std::vector<TextEntry>& snps);
    void keep_selected(const std::vector<TextEntry>& snps);
    void store(uint32_t record, float beta, float se);

    const std::vector<TextProbe>& rows_;
    const std::vector<int32_t>& probe_start_;
    Storage storage_;
    SelectionSettings selection_;
    uint64_t kept_pairs_;
    std::vector<Probe> probes_;
    std::vector<File> files_;  // per list row
    std::string messages_;     // the reader's warnings of the files kept
    uint64_t messages_at_open_ = 0;
    static constexpr size_t kMessageBytes = size_t{64} << 20;  // more and probes are read again
    std::vector<uint32_t> skipped_;                            // records
    uint64_t probe_ = 0;                                       // the probe of the files being scanned
    bool open_ = false;                                        // every file of probe_ so far was clean

    // The pairs of probe_ so far, in file order.
    std::vector<uint32_t> open_record_;
    std::vector<float> open_beta_, open_se_;
    std::vector<uint32_t> met_in_;  // per record, 1 + the last probe that gave it

    ChunkedArray<uint32_t> record_;
    ChunkedArray<float> beta_, se_;
    std::string summary_;
    std::vector<uint32_t> esi_row_;

    // The selection's scratch.
    std::vector<TextEntry> entries_;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> pick_;
    std::vector<int32_t> kept_;
    NameMap names_;                      // SNP name -> its number
    std::vector<uint32_t> name_number_;  // per record
    std::vector<uint32_t> entry_names_;  // per entry
};
