// The .bld LD file: its layout, the writer behind --make-bld, the SNP table
// of an LD file (LdSnpInfo) with its selections, and the random-access readers
// behind --query --bld and the HEIDI test.
//
// Layout (little-endian, no padding): 16 int32 header words (value kind
// 0 = r, 1 = r squared; individuals; SNP count; window in Kb; twelve -9), the
// pair count T as uint64 at byte 64, n + 1 uint64 pair offsets at byte 72
// (off[0] = 0, off[i + 1] = off[i] + k_i, off[n] = T), then T float32 values
// from byte 80 + 8n. SNP a stores its LD with a + 1 .. a + k_a, so the pair
// a < b is stored when b - a <= k_a, at value number off[a] + b - a - 1.
// The file is exactly 80 + 8n + 4T bytes; all positions are 64-bit.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/types.h"

struct BfileData;
class DataSetOutput;
class FileWriter;
class PageBlock;

constexpr int kBldHeaderWords = 16;
constexpr uint64_t kBldHeaderBytes = 64;

// Byte position of value number index in an LD file of n SNPs.
inline uint64_t bld_value_position(uint64_t n, uint64_t index) { return 80 + 8 * n + 4 * index; }

// The SNP table of an LD file, rows numbered as the lines of its .esi.
struct LdSnpInfo {
    std::vector<int> snp_chr;  // X 23, Y 24, NA -9
    std::vector<std::string> snp_name;
    std::vector<int> snp_gd;
    std::vector<int> snp_bp;               // NA -9
    std::vector<std::string> snp_allele1;  // upper case
    std::vector<std::string> snp_allele2;
    std::vector<int> snp_include;        // rows in use, ascending
    NameMap snp_map;                     // name -> row, rows in use
    std::vector<float> snp_freq;         // -9 when NA or absent
    std::vector<uint64_t> pair_offsets;  // n + 1 entries once the .bld is opened
    uint64_t snp_num = 0;                // rows read
};

// ---- Writer (ld_write.cpp) ----

// Fills pair_offsets (n + 1 entries) from the chromosomes and positions of
// the SNPs in use and returns the ring size, a power of two of at least 2
// above the largest partner count. The counts are made on `threads` threads.
int compute_bld_pair_layout(const BfileData& bfile, int wind_kb, std::vector<uint64_t>& pair_offsets, int threads = 1);
// Opens the .bld of out and writes it whole from a record whose frequencies
// are filled: header, offsets and the values of every SNP with its partners,
// finished but not committed. Ends the run (status 1) on a write failure or a
// count mismatch, removing the file. The values are computed on `threads` threads.
void write_bld_file(DataSetOutput& out, BfileData& bfile, bool r_squared, int wind_kb, int threads = 1);
// The same, with the .esi of the SNPs in use written first into out when
// with_esi, finished but not committed (the caller commits the set). Its lines
// are made on the threads that compute the first values, and the .bld is
// opened once the .esi is complete; a failure of either ends the run (status
// 1). value_region: as write_bld_pair_values.
void write_bld_files(DataSetOutput& out, bool with_esi, BfileData& bfile, bool r_squared, int wind_kb, int threads = 1,
                     PageBlock* value_region = nullptr);

// ---- SNP table and selections (ld_snp_info.cpp) ----

// Replaces info's SNP table by the .esi at path; ends the run (status 1) on an
// unreadable file, a short or blank line, a repeated name or an NA name.
void read_ld_esi_file(LdSnpInfo& info, const std::string& path);
// Applies the SNP options in their fixed priority: chromosome (0 none), then
// one of extract file, --snp-wind around --snp, --snp, --from-snp/--to-snp,
// --from-snp-kb/--to-snp-kb; then the exclude file and snp_rm.
void apply_ld_snp_selection_flags(LdSnpInfo& info, const std::string& extract_file, const std::string& exclude_file,
                                  int chr, const SnpSelection& sel, const std::string& snp_rm);
void extract_ld_snps_by_chromosome(LdSnpInfo& info, int chr);
void extract_ld_snps_by_list(LdSnpInfo& info, const std::string& path);
void extract_ld_snps_around_snp(LdSnpInfo& info, const std::string& snp, int wind_kb);
void extract_single_ld_snp(LdSnpInfo& info, const std::string& snp);
void extract_ld_snps_between_snps(LdSnpInfo& info, const std::string& from_snp, const std::string& to_snp);
void extract_ld_snps_by_kb_range(LdSnpInfo& info, int chr, int from_kb, int to_kb);
void exclude_ld_snps_by_list(LdSnpInfo& info, const std::string& path);
void exclude_single_ld_snp(LdSnpInfo& info, const std::string& snp);

// ---- Readers (ld_read.cpp) ----

// Opens the .bld at path, reads its 16 header words, checks its size against
// info.snp_num and the stored T, reads and validates the offsets into
// info.pair_offsets (off[0] = 0, non-decreasing, off[n] = T). Returns the
// open file (the caller closes it); ends the run (status 1) on any failure.
std::FILE* open_bld_file(LdSnpInfo& info, const std::string& path, std::vector<int32_t>& header);
// Reads the 16 header words of the .bld at path; ends the run on failure.
void read_bld_header(const std::string& path, std::vector<int32_t>& header);
// LD of each listed SNP (positions in snp_include) with the entry at ref_pos:
// the stored value, 1 for the reference row itself, 0 for a pair the file
// does not store. Ends the run (status 1) on a failed read.
void read_bld_ld_vector(const LdSnpInfo& info, std::FILE* bld, const std::vector<int>& snp_positions, int ref_pos,
                        std::vector<float>& ld);
// Square LD matrix of the listed SNPs: diagonal and same-row entries 1,
// unstored pairs 0, with root set the square root of each value read.
void read_bld_ld_matrix(Eigen::MatrixXd& ld, const LdSnpInfo& info, std::FILE* bld,
                        const std::vector<int>& snp_positions, bool root);
// The k_row stored values of row (its LD with rows row + 1 .. row + k_row).
void read_bld_snp_values_by_index(const LdSnpInfo& info, std::FILE* bld, uint64_t row, std::vector<float>& values);
// The same for the row that snp_map gives name; ends the run for an unknown name.
void read_bld_snp_values_by_name(const LdSnpInfo& info, std::FILE* bld, const std::string& name,
                                 std::vector<float>& values);

// --make-bld: LD file (out_prefix + ".bld" and ".esi") from PLINK genotypes.
void make_bld(const Options& opt);
// --query with --bld: LD pairs from an LD file, written to the --out name.
void query_bld(const Options& opt);
