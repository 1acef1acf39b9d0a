// The in-memory summary-data records: one QTL data set (EqtlData: .esi SNP
// table, .epi probe table, .besd values) and one GWAS (GwasData).
//
// Tables are parallel lists: row i of a table is element i of each of its lists.
// The include list says which rows are in use (and in which order); the name
// map gives each id's row and may still name rows no longer included.
// Missing numbers are -9.
//
// SNP names and alleles sit in text columns (common/text_column.h): element i
// is a TextRef, a NUL-terminated view that converts to std::string_view and
// std::string; a text is replaced with set(i, text), and two alleles exchanged
// with swap_texts. The SNP name maps are NameIndex tables over the record's own
// name column: look a name up with snp_row(name), enter row r with
// snp_map.insert(snp_name, r), rebuild with snp_map.assign(snp_name, rows).
//
// Values are held in exactly one layout, told by `layout`:
// - Sparse: for probe row p, betas are entries [sparse_offsets[2p],
//   sparse_offsets[2p+1]) of sparse_snp_index / sparse_values and the SEs
//   entries [sparse_offsets[2p+1], sparse_offsets[2p+2]) over the same SNP rows
//   in the same order; value_num = sparse_values.size(). A sparse read may store
//   no value at all (value_num == 0): it is still sparse. A whole read on
//   several threads holds the stored pairs in sparse_store instead (the two
//   lists stay empty; value_num counts its values).
// - Dense: dense_beta[p][s] and dense_se[p][s] for every probe and SNP row; a
//   pair is missing when its SE is -9 (dense_value_missing).
// Code that visits a probe's values walks them with probe_values
// (data/probe_values.h) rather than decoding either layout itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/memory_advice.h"
#include "common/name_index.h"
#include "common/text_column.h"
#include "common/types.h"
#include "common/unset_vector.h"

// Which layout holds the values of an EqtlData.
enum class ValueLayout {
    None,  // no values read yet
    Dense,
    Sparse,
};

// The stored pairs of a sparse read kept outside the lists: the SNP rows of
// each probe once, in pages of their own (its SEs list the same rows), and the
// values in a read-only view of the file, never copied. With the offsets o of
// the record, probe row p has n = o[2p+1] - o[2p] pairs: SNP rows
// rows[o[2p] / 2 + i], betas values[o[2p] + i] and SEs values[o[2p+1] + i]
// (o[2p] is even: every probe's halves have one length).
struct SparseStore {
    PageBlock row_block;
    PageBlock value_view;
    const uint32_t* rows = nullptr;  // value_num / 2 entries
    const float* values = nullptr;   // value_num entries
};

struct EqtlData {
    // SNP table (.esi), snp_num rows.
    std::vector<int> snp_chr;  // 23 = X, 24 = Y
    NameColumn snp_name;       // repeated ids renamed id_ROW
    std::vector<int> snp_gd;   // genetic distance
    std::vector<int> snp_bp;
    AlleleColumn snp_allele1;      // upper case; effects refer to it
    AlleleColumn snp_allele2;      // upper case
    std::vector<int> snp_include;  // rows in use
    NameIndex snp_map;             // id -> row, over snp_name (see snp_row)
    std::vector<float> snp_freq;   // frequency of allele1; -9 missing

    // Probe table (.epi), probe_num rows.
    std::vector<int> probe_chr;
    std::vector<std::string> probe_name;
    std::vector<int> probe_gd;
    std::vector<int> probe_bp;
    std::vector<std::string> probe_gene;
    std::vector<char> probe_orientation;  // first character of the field
    std::vector<int> probe_include;
    NameMap probe_map;
    std::vector<double> probe_variance;    // empty or probe_num entries
    std::vector<int> hybridization_start;  // empty or probe_num entries; -9 none
    std::vector<int> hybridization_end;

    // Values (see the layout rules above).
    std::vector<uint64_t> sparse_offsets;             // 2 * probe_num + 1 entries, first 0
    UnsetVector<uint32_t> sparse_snp_index;           // SNP row of each stored value
    UnsetVector<float> sparse_values;                 // betas then SEs per probe
    std::vector<std::vector<float>> dense_beta;       // [probe row][SNP row]
    std::vector<std::vector<float>> dense_se;         // -9 marks a missing pair
    std::shared_ptr<const SparseStore> sparse_store;  // see the layout rules

    uint64_t probe_num = 0;
    uint64_t snp_num = 0;
    uint64_t value_num = 0;  // sparse_values.size(); 0 when dense
    ValueLayout layout = ValueLayout::None;

    bool is_sparse() const { return layout == ValueLayout::Sparse; }
    bool is_dense() const { return layout == ValueLayout::Dense; }
    // The SNP row snp_map gives name, or -1.
    int snp_row(std::string_view name) const { return snp_map.find(snp_name, name); }
};

struct GwasData {
    uint32_t snp_num = 0;      // rows read
    NameColumn snp_name;       // repeated ids renamed id_ROW
    std::vector<int> snp_bp;   // empty after reading a file
    AlleleColumn allele1;      // effect allele, upper case
    AlleleColumn allele2;      //
    std::vector<double> freq;  // -9 missing
    std::vector<double> beta;
    std::vector<double> se;  // -9 missing
    std::vector<double> p;   // -9 missing
    std::vector<int> n;
    std::vector<int> snp_include;
    NameIndex snp_map;  // id -> row, over snp_name (see snp_row)

    // The row snp_map gives name, or -1.
    int snp_row(std::string_view name) const { return snp_map.find(snp_name, name); }
};

// True when a dense pair's stored SE marks it missing: |se + 9| formed in single
// precision is below 1e-6 (so -9 is missing and -8.99 is not).
inline bool dense_value_missing(float se) { return static_cast<double>(std::fabs(se + 9.0f)) < 1e-6; }

// True when e holds no value at all: no probe whose stored sparse pairs
// probe_values walks (in the lists or a store alike) and no dense probe row (a
// dense row stores every pair, missing ones too, so any row counts).
bool holds_no_values(const EqtlData& e);

// Empties the eight value lists of g (names, alleles, freq, beta, se, p, n);
// snp_num, snp_bp, snp_include and snp_map stay as they were.
void clear_gwas_data(GwasData& g);
// Empties the SNP table of e (its columns, include list and name map), or its
// probe table; the counts and the values stay as they were.
void clear_snp_table(EqtlData& e);
void clear_probe_table(EqtlData& e);
// Moves the probe table that read_epi_file fills (and probe_num) from `from`
// into `to`, leaving `from` with `to`'s old table.
void swap_probe_table(EqtlData& to, EqtlData& from);

// Hands the large buffers of a record to a release (release_records); the
// record may then only be destroyed.
class RecordRelease;
void add_record(RecordRelease& release, GwasData& g);
void add_record(RecordRelease& release, EqtlData& e);
