// Text input of BESD making: the per-probe readers of ESD files and of the
// outputs of PLINK qassoc, MERLIN fastassoc, GEMMA and BOLT-LMM, the
// standard-error rule, and the scan that builds the SNP list of all files.
//
// Every reader reads one file, plain or gzip-compressed (a name ending in
// "gz"), appends what it read and clears nothing. Column readers append to
// TextColumns and keep a row without values with beta and SE -9; entry readers
// append TextEntry records (texts in the caller's arena) and leave such rows
// out. A chromosome or position word that the .esi would not read back ends
// the run (besd/text/table_words.h); a value field that is not a number is
// missing, and a row whose SE read from the file is not positive or whose
// values lie beyond single precision has no values: both are counted in one
// warning per file (besd/text/value_fields.h). A SNP given again in one file
// keeps its first row and the repeat is reported. Every failure ends the run:
// a plain file that cannot be opened throws "Error: can not open the file
// [NAME] to read.", a compressed one prints "NAME: Couldn't open file REASON"
// on stderr (status 1), and every content error prints its "ERROR: ..." line
// with the row on stdout (status 1); a return means the whole file was read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "besd/text/text_records.h"

struct BfileData;

// The per-probe layout of a run.
enum class TextFormat : int32_t {
    Esd = 0,
    PlinkQassoc = 1,
    Gemma = 2,
    BoltLmm = 3,
    MerlinFastassoc = 4,
};

// Parallel columns of one file's rows (element i of each belongs to row i);
// the texts are NUL-terminated copies in `texts`.
struct TextColumns {
    TextArena texts;
    std::vector<std::string_view> snp;
    std::vector<int32_t> chr;  // X 23, Y 24
    std::vector<int32_t> bp;
    std::vector<std::string_view> a1;  // upper case
    std::vector<std::string_view> a2;
    std::vector<float> freq;  // -9 missing
    std::vector<float> beta;  // -9 with se -9 for a row without values
    std::vector<float> se;
    void clear();
};

// The standard error of an effect from its p-value: 1e10 when p is exactly 1,
// else |beta| / sqrt(q) with q the 1-df chi-square whose upper tail is p.
double se_from_p_value(double beta, double p);

// ESD files: header "Chr ...", rows Chr SNP Bp A1 A2 Freq Beta se p. A row
// repeating the chromosome text and SNP of an earlier row of the file is
// reported and left out.
void read_esd_columns(TextColumns& columns, const std::string& path);
void read_esd_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path);

// PLINK qassoc output (9 fields: CHR SNP BP NMISS BETA SE R2 T P): SNP,
// chromosome, bp, beta and SE only (the columns' alleles and frequencies are
// left untouched). The "gz" reader is for compressed names.
void read_plink_qassoc_gz_columns(TextColumns& columns, const std::string& path);
void read_plink_qassoc_columns(TextColumns& columns, const std::string& path);
void read_plink_qassoc_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path);

// MERLIN fastassoc output (11 fields: CHR SNP A1 A2 FREQ . BETA SE . . P): no
// positions (nor frequencies) are appended.
void read_merlin_fastassoc_columns(TextColumns& columns, const std::string& path);

// GEMMA association output in its 11-column layout (chr rs ps n_miss allele1
// allele0 af beta se l_remle p_wald) and BOLT-LMM output in its 12-column
// layout (SNP CHR BP GENPOS ALLELE1 ALLELE0 A1FREQ F_MISS BETA SE
// P_BOLT_LMM_INF P_BOLT_LMM). A header of another field count, or with other
// names where fields are used, is refused with the reader's header message.
void read_gemma_columns(TextColumns& columns, const std::string& path);
void read_gemma_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path);
void read_bolt_assoc_columns(TextColumns& columns, const std::string& path);
void read_bolt_assoc_entries(std::vector<TextEntry>& entries, TextArena& texts, const std::string& path);

// Appends to `snps` one record per SNP of the files of the first `rows_to_read`
// list rows (the first row that brings a SNP decides its chromosome, position,
// alleles and frequency; ESD SNPs are told apart by chromosome code and name,
// the other formats' by name), with texts in `texts`. PLINK qassoc alleles come
// from the .bim of the row's eighth column, MERLIN positions from its
// three-column SNP file. Returns the number of data rows read.
//
// With `values` (ESD files only), the scan also reads each file's values for
// the writers, so that they need not read the file again: see ScannedValues.
class ScannedValues;
uint64_t collect_snps_from_text_files(std::vector<TextEntry>& snps, TextArena& texts,
                                      const std::vector<TextProbe>& rows, int32_t rows_to_read, TextFormat format,
                                      ScannedValues* values = nullptr);

// The values of one ESD file as the scan read them, for a writer that would
// read the file after the scan. `clean` says the ESD reader would read every
// row of the file without stopping and without a message but the warnings of
// rows without values: then `rows` is the count it prints, `messages` those
// warnings, and row k of the file has the record snps[record[k]] of the scan
// (its chromosome code, name and position; alleles the record's or swapped),
// the effect beta[k] of the record's first allele and the SE se[k] (both -9
// for a row without values). A file that is not clean leaves the arrays
// incomplete: its writer reads it again.
struct ScannedFile {
    int32_t row = 0;  // of the list
    bool clean = true;
    uint64_t rows = 0;
    const std::vector<uint32_t>* record = nullptr;
    const std::vector<float>* beta = nullptr;
    const std::vector<float>* se = nullptr;
    const std::string* messages = nullptr;
};

// Prints what read_esd_entries (entry_reader) or read_esd_columns prints for
// a file of `rows` data rows whose only messages are `messages`.
void print_esd_reader_lines(const std::string& path, uint64_t rows, bool entry_reader, std::string_view messages);

// Where the scan hands the values of each file (the make-BESD writers keep them).
class ScannedValues {
  public:
    virtual ~ScannedValues() = default;
    // False when the values of list row `row` are not needed; asked before
    // each file, in list order.
    virtual bool wants(int32_t row) = 0;
    // The values of a file that was wanted; `snps` are the scan's records so far.
    virtual void take(const ScannedFile& file, const std::vector<TextEntry>& snps) = 0;
};

// Reads a SNP file of three white-space separated columns a line (integer
// chromosome, SNP, integer position) into the SNP table of `bfile` (no cM, no
// alleles); a repeated SNP is renamed NAME_ROW with a warning. A line of
// another shape ends the run with an error naming the file and the line.
void read_three_column_bim(BfileData& bfile, const std::string& path);
