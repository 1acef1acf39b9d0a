// The .besd value file: its six format words, the checked opening of a file
// against its .esi and .epi counts, and per-probe reads for every variant.
//
// Layouts (little-endian; S SNPs, P probes, V stored floats):
//   word 5 dense:  64-byte header (word, sample size, S, P, 12 x -9), then per
//                  probe S betas and S SEs (float32); missing pairs are -9.
//   word 0 legacy dense: the same body from byte 4, no header.
//   word 3 sparse: header, uint64 V, uint64 offsets[2P+1], uint32 rows[V],
//                  float32 values[V]; probe p's betas are [off[2p], off[2p+1])
//                  and its SEs [off[2p+1], off[2p+2]) over the same rows.
//   float 3.0 legacy sparse: the same body from byte 4.
//   float 2.0 old sparse: uint64 V at 4, uint32 offsets, uint32 rows, values.
//   float 1.0 old sparse: every field float32 (count at 4, offsets at 8).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/binary_io.h"
#include "common/unset_vector.h"
#include "data/summary_data.h"

enum class BesdFormat {
    Dense,           // word 5
    Sparse,          // word 3
    LegacyDense,     // word 0
    LegacySparse,    // float 3.0
    OldSparseInt,    // float 2.0
    OldSparseFloat,  // float 1.0
    Unsupported,
};

constexpr int32_t kBesdDenseWord = 5;
constexpr int32_t kBesdSparseWord = 3;
constexpr int32_t kBesdLegacyDenseWord = 0;
constexpr int32_t kBesdLegacySparseWord = 0x40400000;
constexpr int32_t kBesdOldSparseIntWord = 0x40000000;
constexpr int32_t kBesdOldSparseFloatWord = 0x3F800000;

// The variant selected by the first four bytes read as a signed 32-bit integer.
BesdFormat besd_format_of_word(int32_t word);
bool besd_format_is_sparse(BesdFormat f);

// The format word at byte 0 of an open .besd into word, the next read after
// it; false when the file is shorter than the word. Every reader of a .besd
// takes its word here.
bool read_besd_word(BinaryReader& r, int32_t& word);
// The same; a file shorter than the word ends the run as ruined ("The file is
// shorter than its format word.").
int32_t read_besd_word_or_fail(BinaryReader& r);
// The word of a .besd and the sample size of its header (-9 for the
// header-less words or a file too short to hold it). An unopenable file as
// open_besd_file; a file shorter than the word as read_besd_word_or_fail.
struct BesdHead {
    int32_t word = 0;
    int32_t sample_size = -9;
};
BesdHead read_besd_head(const std::string& file);

// What the checked opening learned about a file; the sparse offsets are held
// widened to 64 bits and already validated.
struct BesdLayout {
    BesdFormat format = BesdFormat::Unsupported;
    int32_t sample_size = -9;              // header word 1; -9 for header-less files
    uint64_t snp_count = 0;                // S (from the .esi)
    uint64_t probe_count = 0;              // P (from the .epi)
    uint64_t body_offset = 0;              // dense: first beta; sparse: the value count
    uint64_t value_count = 0;              // sparse: V
    std::vector<uint64_t> column_offsets;  // sparse: 2P + 1 entries
    uint64_t row_ids_offset = 0;           // sparse: byte of rows[0]
    uint64_t values_offset = 0;            // sparse: byte of values[0]
    // Scratch of the check that no SNP is stored twice in a probe: one bit per
    // SNP, set while a probe's rows are checked and cleared after.
    mutable std::vector<uint64_t> rows_seen;
};

// Opens and checks `file` against S and P in the order of the format rules:
// the old-format line, the unsupported-word line (exit 1), the sample-size line,
// the header counts, the exact file size and, for sparse words, the offsets
// (first 0, non-decreasing, equal halves, last V). Every failure prints its
// message on stdout and ends the run with status 1; an unopenable file prints
// "NAME: Couldn't open file REASON" on stderr and ends with status 1.
void open_besd(BinaryReader& r, const std::string& file, uint64_t snp_count, uint64_t probe_count, BesdLayout& layout);
// The two steps of open_besd: opening (or the stderr message and exit 1), then
// the checks from byte 0 of the open file. With report off, check_besd prints
// neither the sample-size line nor the old-format line (a file checked again).
void open_besd_file(BinaryReader& r, const std::string& file);
void check_besd(BinaryReader& r, uint64_t snp_count, uint64_t probe_count, BesdLayout& layout, bool report = true);

// Reads probe p of a dense file: S betas into beta, S SEs into se.
void read_dense_probe(BinaryReader& r, const BesdLayout& l, uint64_t p, float* beta, float* se);
// Reads probe p of a sparse file (any sparse word): rows and values of both
// halves (betas first, 2n entries each). Checks that every row is below S and
// that the SE half repeats the beta half's rows; a damaged probe ends the run.
void read_sparse_probe(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows,
                       std::vector<float>& values);
// The two halves of read_sparse_probe apart, for a caller that reads the
// values straight to where they go: the rows (2n, checked the same way), then
// the 2n values into `values`. Returns n.
uint64_t read_sparse_probe_rows(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows);
void read_sparse_probe_values(BinaryReader& r, const BesdLayout& l, uint64_t p, float* values);
// The parts of probe p that a count of its present pairs needs: the rows of
// its effects (each checked below S) and its SEs (n each). The rows of the SE
// half are not read: read_sparse_probe checks them before the values are used.
void read_sparse_probe_rows_and_ses(BinaryReader& r, const BesdLayout& l, uint64_t p, std::vector<uint32_t>& rows,
                                    std::vector<float>& ses);
// Ends the run with "ERROR: wrong value number. File NAME is ruined." after a
// line that says what is wrong.
[[noreturn]] void besd_ruined(const std::string& file, const std::string& problem);

// Reads every stored entry of a sparse file (any sparse word) into rows and
// values (V entries each, read into without a fill first), with the checks of
// read_sparse_probe for every probe.
void read_sparse_all(BinaryReader& r, const BesdLayout& l, UnsetVector<uint32_t>& rows, UnsetVector<float>& values);
// Whether a whole read of the file on `threads` threads goes to a SparseStore
// (read_sparse_store): a sparse file with integer rows, several threads and probes.
bool besd_reads_into_store(const BesdLayout& l, int threads);
// The stored entries of such a file read into a SparseStore on `threads`
// threads: the checks of read_sparse_all, with the message the first damaged
// probe gives on one thread; the rows of each probe kept once, the values a
// view of the file.
std::shared_ptr<SparseStore> read_sparse_store(BinaryReader& r, const BesdLayout& l, int threads);
