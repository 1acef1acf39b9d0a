// The records of the text input of BESD making: TextProbe (one row of an ESD
// file list), TextEntry (one SNP entry of a per-probe text file), the arena
// that owns their texts, their orderings by position, and the reader of the
// ESD file list.
//
// Records are plain values with NUL-terminated texts. The texts live in a
// TextArena owned by whoever owns the vector of records: copying a record
// shares its texts, and clearing the arena releases the texts of every record
// that points into it at once (no release per record).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Owns NUL-terminated copies of texts in large blocks.
class TextArena {
  public:
    // A copy of text, valid until clear() or the arena's end.
    char* copy(std::string_view text);
    // Ends every copy; the memory is kept for the next copies.
    void clear();
    // Ends every copy and releases the memory.
    void release();
    // Bytes of the blocks held.
    size_t bytes() const { return held_; }

  private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<size_t> sizes_;
    size_t current_ = 0;
    char* next_ = nullptr;
    size_t left_ = 0;
    size_t held_ = 0;
};

// One row of the ESD file list.
struct TextProbe {
    char* probe_id = nullptr;    // column 2, as written
    char* gene = nullptr;        // column 5
    char* esd_path = nullptr;    // column 7: the probe's text file
    char* extra_path = nullptr;  // column 8 (PLINK prefix of qassoc input, SNP file of MERLIN input); null without it
    int32_t chr = 0;             // "X" 23, "Y" 24, else the integer
    int32_t genetic_distance = 0;
    int32_t bp = 0;
    char orientation = 0;              // first character of column 6
    int32_t hybridization_start = -9;  // set only by the BESD filtering
    int32_t hybridization_end = -9;
};

// One SNP entry of a per-probe text file (or of the SNP list of the scan).
struct TextEntry {
    char* snp = nullptr;
    char* a1 = nullptr;  // effect allele, upper case; null for PLINK qassoc entries
    char* a2 = nullptr;
    int32_t chr = 0;
    int32_t genetic_distance = 0;
    int32_t bp = 0;
    float beta = -9.0f;
    float se = -9.0f;
    float freq = -9.0f;  // of a1; -9 missing
    float est_n = -9.0f;
};

// Strict orderings by chromosome, then position (both signed); used with
// std::stable_sort, so records of equal keys keep their order.
bool compare_text_probes_by_position(const TextProbe& left, const TextProbe& right);
bool compare_text_entries_by_position(const TextEntry& left, const TextEntry& right);
// Stable sort of entries by chromosome, then position.
void sort_text_entries_by_position(std::vector<TextEntry>& entries);
// The same sort; returns the new index of each record (by its index before).
std::vector<uint32_t> sort_text_entries_by_position_tracked(std::vector<TextEntry>& entries);
// Stable sort of list rows by chromosome, position and probe id, so that the
// rows of one probe are consecutive and keep their list order.
void sort_text_probes_by_position_and_id(std::vector<TextProbe>& probes);

// Set the text pointers of every record to null (the texts stay in their arena).
void reset_text_entry_strings(std::vector<TextEntry>& entries);
void reset_text_probe_strings(std::vector<TextProbe>& probes);

// Reads the ESD file list `path` (a header whose first field is "Chr" in any
// case, then rows of 7 or 8 fields: chr, probe, genetic distance, bp, gene,
// orientation, path, optional reference file) and appends one record per row
// in file order, its texts in `texts`. With needs_reference, a row without the
// eighth column is an error. Returns the number of rows. Every failure prints
// its "ERROR: ..." line on stdout and ends the run with status 1: an unopenable
// list, an empty first row, a wrong header, a wrong field count, a missing
// probe, chromosome, position or path, a chromosome or position word the .epi
// would not read back (besd/text/table_words.h), a probe id at two positions
// (on one chromosome or two), a path listed twice and a list without rows.
int32_t read_esd_file_list(std::vector<TextProbe>& probes, TextArena& texts, const std::string& path,
                           bool needs_reference = false);
