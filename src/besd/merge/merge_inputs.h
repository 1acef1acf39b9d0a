// The listed BESD data sets as the merge reads them: every .besd checked whole
// before any output (format word, header counts, exact size, offsets) with the
// tally of stored entries that decides the storage, and the reads of the probe
// loop, for which a data set is open only from the first to the last merged
// probe it holds (data sets split by chromosome or probe batch are then open
// one at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "besd/merge/merge_union.h"
#include "data/besd_format.h"
#include "data/probe_values.h"

// One listed data set, as the check found it.
struct MergeInput {
    std::string prefix;
    BesdFormat format = BesdFormat::Unsupported;
    uint64_t snp_lines = 0;    // rows of its .esi (with --geno-uni, of the one .esi read)
    uint64_t probe_lines = 0;  // rows of its .epi
    uint64_t entries = 0;      // the tally's count (stored values halved; see tally_besd_inputs)
};

// Opens and checks PREFIX.besd of every prefix against its tables' row counts,
// in list order, and applies the sample-size rule: the known sizes (header
// word 1, not -9) must all be equal, else "ERROR: You are trying merge BESD
// files with different sample sizes.\n"; sample_size gets that size or -9.
// Every failure ends the run: "ERROR: Couldn't open file NAME\n", a format word
// of no BESD variant, a dense header of -9 SNPs or probes ("ERROR: File is
// ruined NAME\n"), and the checks of check_besd.
std::vector<MergeInput> check_merge_inputs(const std::vector<std::string>& prefixes, const MergeSnpUnion& snps,
                                           const MergeProbeUnion& probes, bool geno_uni, int32_t& sample_size);

// The entries the inputs store (the density numerator): per input its value
// count halved (sparse words), the non-missing floats of its body halved (word
// 0), or half of its SNPs times probes (word 5). Adds 1 to sparse_input_count
// for each input of a sparse word.
uint64_t tally_besd_inputs(const std::vector<MergeInput>& inputs, int32_t& sparse_input_count);

// The format words a writer reads; other words end the run with its message.
enum class MergeFormats {
    Any,           // all six words (the writers that read like the general reader)
    Current,       // 5, 3, 0 and the float 3.0
    CurrentSparse  // 3 and the float 3.0
};
void check_merge_formats(const std::vector<MergeInput>& inputs, MergeFormats formats);

// One probe's values as one data set stores them: dense (n = the data set's
// SNP rows, SNP row k at k) or sparse (n stored pairs with their rows).
struct StoredProbe {
    bool dense = false;
    uint64_t n = 0;
    const uint32_t* rows = nullptr;  // sparse only
    const float* beta = nullptr;
    const float* se = nullptr;
    uint32_t row(uint64_t k) const { return dense ? static_cast<uint32_t>(k) : rows[k]; }
    // The present values: dense pairs whose SE is not missing, every stored sparse pair.
    ProbeValueRange<const float> values() const { return {!dense, rows, beta, se, n}; }
};

// The reads of the probe loop over the merged probes, in union order.
class MergeReads {
  public:
    MergeReads(const std::vector<MergeInput>& inputs, const MergeSnpUnion& snps, const MergeProbeUnion& probes,
               bool geno_uni);
    ~MergeReads();
    MergeReads(const MergeReads&) = delete;
    MergeReads& operator=(const MergeReads&) = delete;

    // Holder h of merged probe p (the data set probe.files[h]), read from its
    // file; valid until the next read. The data set is opened and checked again
    // on its first read; row ids are checked on every read.
    const StoredProbe& read(size_t probe, size_t holder);
    // The same for a count of its pairs, reading of a sparse data set only what
    // the count needs: the effects' rows and the SEs (beta then names the SEs),
    // or nothing (n alone). The rows a count does not read are checked by
    // read() before any value of the probe is used.
    enum class CountNeeds { RowsAndSes, PairCount };
    const StoredProbe& read_for_count(size_t probe, size_t holder, CountNeeds needs);
    // For a caller that reads the values straight to where they go: false when
    // the holder's data set is dense, else true with its stored pair count n;
    // then read_into() checks and returns its rows (2n, valid until the next
    // read) and reads its 2n values (betas, then SEs) into `values`.
    bool sparse_pairs(size_t probe, size_t holder, uint64_t& n);
    const uint32_t* read_into(size_t probe, size_t holder, float* values);
    // The merged .esi line of row `row` of data set f's .esi, and its alleles
    // against the merged line's: 1 the same, -1 swapped, 0 neither (f open).
    // With --geno-uni every data set takes the one .esi and the sign is 1.
    uint32_t line(uint32_t f, uint32_t row) const { return geno_uni_ ? snps_.line_of_row[row] : line_[f][row]; }
    int allele_sign(uint32_t f, uint32_t row) const { return geno_uni_ ? 1 : sign_[f][row]; }
    // The same for all rows of an open data set at once (signs null with --geno-uni).
    const uint32_t* lines(uint32_t f) const { return geno_uni_ ? snps_.line_of_row.data() : line_[f].data(); }
    const int8_t* allele_signs(uint32_t f) const { return geno_uni_ ? nullptr : sign_[f].data(); }
    // What makes an open data set's rows quick to map (without --geno-uni):
    // every row's alleles the same as the merged line's, and the merged lines
    // of its rows as its rows plus one shift (-1 if they are not).
    bool same_alleles(uint32_t f) const { return same_alleles_[f] != 0; }
    int64_t line_shift(uint32_t f) const { return line_shift_[f]; }
    // The alleles of a row of data set f's .esi, read again (for messages).
    void input_alleles(uint32_t f, uint32_t row, std::string& a1, std::string& a2) const;
    // Closes the data sets whose last merged probe is `probe`.
    void end_probe(size_t probe);
    // Data sets open now (for tests).
    size_t open_count() const;

  private:
    struct File;
    File& open(uint32_t f);

    const std::vector<MergeInput>& inputs_;
    const MergeSnpUnion& snps_;
    const MergeProbeUnion& probes_;
    bool geno_uni_;
    std::vector<size_t> last_probe_;  // per data set, the last merged probe it holds
    std::vector<std::unique_ptr<File>> files_;
    std::vector<std::vector<uint32_t>> line_;  // per open data set (empty when closed)
    std::vector<std::vector<int8_t>> sign_;
    std::vector<uint8_t> same_alleles_;
    std::vector<int64_t> line_shift_;
    std::vector<uint32_t> rows_;
    std::vector<float> values_;
    StoredProbe stored_;
};
