// The PLINK genotype record and everything computed from it: the .fam, .bim
// and .bed readers, the individual and SNP filters, allele frequencies with
// the MAF filter, genotype matrices and LD correlations.
//
// Genotype of SNP s and individual j, from b1 = geno_bit1[s][j] and
// b2 = geno_bit2[s][j]: (1,1) two copies of allele1, (0,1) one, (0,0) none,
// (1,0) missing. Users count ref_allele: b1 + b2 while ref_allele is allele1,
// 2 - (b1 + b2) once it has been swapped (ref_swapped).
//
// SNP lists handed to the matrix and LD routines hold positions in
// snp_include (0 is the first included SNP), not SNP indices.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "common/unset_vector.h"

// One bit vector per SNP held, all of the same width, in one block of 64-bit
// words (bit j of row s is bit j % 64 of word j / 64 of that row; the unused
// high bits of a row's last word are always 0).
class BitPlane {
  public:
    // A read-only view of one row, so that plane[s][j] reads a bit.
    class Row {
      public:
        Row(const uint64_t* words, size_t bits) : words_(words), bits_(bits) {}
        bool operator[](size_t j) const { return (words_[j >> 6] >> (j & 63)) & 1u; }
        size_t size() const { return bits_; }
        const uint64_t* words() const { return words_; }

      private:
        const uint64_t* words_;
        size_t bits_;
    };

    // Makes rows x bits zero bits.
    void reset(size_t rows, size_t bits) {
        rows_ = rows;
        bits_ = bits;
        words_per_row_ = (bits + 63) / 64;
        words_.assign(rows_ * words_per_row_, 0);
    }
    // The same shape with the words left unset: each row must be written
    // whole (its unused high bits 0) before it is read.
    void reset_unset(size_t rows, size_t bits) {
        rows_ = rows;
        bits_ = bits;
        words_per_row_ = (bits + 63) / 64;
        words_.clear();
        words_.resize(rows_ * words_per_row_);
    }
    void clear() { reset(0, 0); }
    size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    size_t bits() const { return bits_; }
    size_t words_per_row() const { return words_per_row_; }
    Row operator[](size_t row) const { return Row(row_words(row), bits_); }
    bool test(size_t row, size_t j) const { return (*this)[row][j]; }
    void set(size_t row, size_t j, bool value) {
        uint64_t& w = row_words(row)[j >> 6];
        const uint64_t bit = uint64_t{1} << (j & 63);
        w = value ? (w | bit) : (w & ~bit);
    }
    const uint64_t* row_words(size_t row) const { return words_.data() + row * words_per_row_; }
    uint64_t* row_words(size_t row) { return words_.data() + row * words_per_row_; }

  private:
    size_t rows_ = 0;
    size_t bits_ = 0;
    size_t words_per_row_ = 0;
    UnsetVector<uint64_t> words_;
};

// PLINK genotypes in memory. The include lists and their maps always hold the
// same entries (but read_plink_bim may leave snp_map unbuilt, see there); after read_plink_bed the record is compacted
// to the SNPs and individuals in use, and later filters narrow only snp_include and snp_map.
struct BfileData {
    int autosome_num = 0;  // 22 once the .fam is read; 23 is X
    std::vector<int> snp_chr;
    std::vector<std::string> snp_name;
    NameMap snp_map;  // SNP id -> SNP index, SNPs in use
    std::vector<double> snp_cm;
    std::vector<int> snp_bp;
    std::vector<std::string> allele1;  // fifth .bim column, upper case
    std::vector<std::string> allele2;  // sixth .bim column, upper case
    // 1 where the counted allele (ref_allele_of) has been swapped to allele2,
    // the other allele then being allele1; 0 (as read) where it is allele1.
    std::vector<uint8_t> ref_swapped;
    int snp_num = 0;
    std::vector<int> snp_include;  // SNP indices in use, ascending
    std::vector<std::string> fid;
    std::vector<std::string> iid;
    NameMap indi_map;  // "fid:iid" -> individual index, in use
    std::vector<std::string> father_id;
    std::vector<std::string> mother_id;
    std::vector<int> sex;  // 1 male, 2 female, else unknown
    std::vector<double> phenotype;
    int indi_num = 0;
    std::vector<int> indi_keep;  // individual indices in use, ascending
    BitPlane geno_bit1;          // row per SNP index, bit per individual
    BitPlane geno_bit2;
    bool dosage_mode = false;
    std::vector<std::vector<float>> dosage;
    std::vector<double> mu;  // per SNP index: mean ref_allele count
};

// The counted allele of SNP index s, and the other one.
inline const std::string& ref_allele_of(const BfileData& b, size_t s) {
    return b.ref_swapped[s] ? b.allele2[s] : b.allele1[s];
}
inline const std::string& other_allele_of(const BfileData& b, size_t s) {
    return b.ref_swapped[s] ? b.allele1[s] : b.allele2[s];
}
// The counted allele of s has the text of allele1 (of allele2): both hold
// when the two alleles are the same text.
inline bool ref_text_is_allele1(const BfileData& b, size_t s) {
    return !b.ref_swapped[s] || b.allele1[s] == b.allele2[s];
}
inline bool ref_text_is_allele2(const BfileData& b, size_t s) {
    return b.ref_swapped[s] || b.allele1[s] == b.allele2[s];
}
// Exchanges the counted and the other allele of s.
inline void swap_ref_allele(BfileData& b, size_t s) { b.ref_swapped[s] ^= 1; }

// Hands the large buffers of the record to a release (release_records); the
// record may then only be destroyed.
class RecordRelease;
void add_record(RecordRelease& release, BfileData& b);

// ---- Readers (bfile_read.cpp) ----

// Reads the .fam at path: sets autosome_num to 22 and the individual table;
// every individual in use. Throws on an unreadable file, a row with fewer
// than six fields, or a repeated "fid:iid".
void read_plink_fam(BfileData& bfile, const std::string& path);
// Reads the .bim at path into the SNP table, every SNP in use; a repeated id
// gets "_" + row number with a warning. Throws on an unreadable file, a row
// with fewer than six fields or a chromosome, distance or position that is
// not a number (naming the file and row). With threads > 1 the rows are
// parsed on that many threads (the same table and the same first error).
// Without name_map, for a task that looks no SNP up by name, the map is left
// empty when the names are distinct (every SNP still in use; the .bed reader
// takes that as every row); repeated names are renamed and mapped as with it.
void read_plink_bim(BfileData& bfile, const std::string& path, int threads = 1, bool name_map = true);
// After the SNP table is read (snp_num set): maps each name to its index, a
// repeated name renamed "_" + row number with a warning, and puts every SNP
// the map holds in use (the names hashed on `threads` threads).
void index_bfile_snps(BfileData& bfile, int threads = 1);
// Reads the .bed at path for the SNPs in snp_map and individuals in
// indi_map, then compacts the record to them. Throws when nothing is in use,
// when the file cannot be opened, or when its magic bytes or size do not fit
// the unfiltered .fam and .bim. With threads > 1 the SNPs are read and
// decoded on that many threads (the same planes and the same first error).
void read_plink_bed(BfileData& bfile, const std::string& path, int threads = 1);
// Keeps the individuals whose flag (one per individual held) is not 0.
void compact_fam_to_kept_individuals(BfileData& bfile, const std::vector<int>& keep_flags);
// Keeps the SNPs whose flag (one per SNP held) is not 0; mu is not touched.
void compact_bim_to_included_snps(BfileData& bfile, const std::vector<int>& include_flags);

// ---- Filters, before the .bed is read (bfile_filter.cpp) ----

// --keep: keeps the listed "fid iid" individuals; prints the count.
void keep_bfile_individuals(BfileData& bfile, const std::string& path);
// --remove: drops the listed individuals; prints removed and remaining.
void remove_bfile_individuals(BfileData& bfile, const std::string& path);
// --extract-snp: keeps the listed SNPs; prints the count.
void extract_bfile_snps_by_list(BfileData& bfile, const std::string& path);
// --exclude-snp: drops the listed SNPs; prints removed and remaining.
void exclude_bfile_snps_by_list(BfileData& bfile, const std::string& path);
// Keeps the SNPs on chromosome chr; throws when there are none.
void extract_bfile_snps_by_chromosome(BfileData& bfile, int chr);
// Keeps the SNPs on chr with lower_kb*1000 <= bp <= upper_kb*1000; throws
// when there are none.
void extract_bfile_snps_by_kb_range(BfileData& bfile, int chr, int lower_kb, int upper_kb);
// Keeps the SNPs within wind_kb Kb of snp on its chromosome; ends the run
// (status 1) when snp is not in use.
void extract_bfile_snps_around_snp(BfileData& bfile, const std::string& snp, int wind_kb);

// ---- Allele frequencies and MAF (bfile_freq.cpp) ----

// Sets mu for every SNP in use (chromosome X weighted by sex), on `threads` threads.
void calculate_allele_frequencies(BfileData& bfile, int threads = 1);
// Sets mu of SNP snp_include[i] from weights, one per entry of indi_keep.
void calculate_snp_allele_frequency(BfileData& bfile, int i, const std::vector<double>& weights);
// Narrows snp_include and snp_map to the SNPs whose MAF is above threshold;
// throws when none is left.
void filter_bfile_snps_by_maf(BfileData& bfile, double threshold);

// Genotypes of one plane row over all its bits: one copy of allele1 (het),
// two copies (hom), missing (miss).
struct GenotypeCounts {
    uint64_t het = 0;
    uint64_t hom = 0;
    uint64_t miss = 0;
};
// The counts of row s of the two planes (the popcount instruction where the
// processor has it).
GenotypeCounts count_row_genotypes(const BitPlane& b1, const BitPlane& b2, size_t s);

// ---- Genotype matrices and LD (genotype_matrix.cpp) ----

// Fills geno (kept individuals x listed SNPs) with ref_allele counts, a
// missing genotype as mu; with centre set, mu is subtracted from each column.
void build_genotype_matrix(const BfileData& bfile, const std::vector<int>& snp_positions, Eigen::MatrixXd& geno,
                           bool centre);
// Fills ld with the Pearson correlations of the columns of geno; a column
// without variance has r = 0 with every other column and 1 with itself.
void calculate_ld_matrix(Eigen::MatrixXd& ld, const Eigen::MatrixXd& geno);
// The column sums and scales of a genotype matrix that its correlations use.
struct LdColumnScale {
    double n = 0;            // rows (individuals)
    Eigen::VectorXd sx;      // column sums
    Eigen::VectorXd q;       // sqrt(n * sum of squares - sum^2), 1 for a flat column
    std::vector<char> flat;  // the column has no variance
};
LdColumnScale ld_column_scale(const Eigen::MatrixXd& geno);
// Fills r with row t of the matrix calculate_ld_matrix gives (c from
// ld_column_scale of geno), without forming the others.
void calculate_ld_row(Eigen::VectorXd& r, Eigen::Index t, const Eigen::MatrixXd& geno, const LdColumnScale& c);
// Fills ld with the correlation of column t of geno with every column; a
// column without variance gives 0 (1 for t itself when t has none).
void calculate_ld_vector(Eigen::VectorXd& ld, int t, const Eigen::MatrixXd& geno, bool centred);
// Fills out with the standardised genotypes (centred on mu, missing 0, with
// scale set scaled to a sum of squares of n - 1) of the listed SNPs; computes
// mu when empty. Returns false, leaving out unchanged, for an empty list.
bool build_standardised_genotype_matrix(BfileData& bfile, Eigen::MatrixXf& out, const std::vector<int>& snp_positions,
                                        bool scale);
// The same for the one SNP at snp_position (mu must be filled); with resize
// clear, out must already hold one entry per kept individual.
void build_standardised_genotype_vector(const BfileData& bfile, int snp_position, Eigen::VectorXf& out, bool resize,
                                        bool scale);
// Writes the standardised genotypes of the SNP at snp_position into
// out[0 .. kept individuals - 1] (mu must be filled).
void standardise_snp_into(const BfileData& bfile, int snp_position, float* out, bool scale);
// Fills out with the scaled standardised genotypes of positions 0 .. w - 1
// (w at most the number of SNPs in use).
void build_window_genotype_matrix(BfileData& bfile, Eigen::MatrixXf& out, int w);
