// PLINK .fam, .bim and .bed readers and the compaction that ends the .bed read.
#include <fcntl.h>
#include <immintrin.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/console.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/memory_advice.h"
#include "common/parallel_jobs.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "genotype/bed_bytes.h"
#include "genotype/bfile.h"

namespace {

const char* const kBedProblem = "Error: problem with the BED file ... has the FAM/BIM file been changed?";

// The bytes that separate words: blank, tab, carriage return, \v and \f.
struct BlankTable {
    bool blank[256] = {};
    BlankTable() {
        for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) blank[c] = true;
    }
};
const BlankTable kBlanks;

// Splits a line at blanks, tabs and carriage returns into at most `max` views;
// returns the number of fields found (which may exceed max).
size_t split_words(std::string_view line, std::string_view* out, size_t max) {
    size_t n = 0;
    size_t i = 0;
    const size_t len = line.size();
    const unsigned char* s = reinterpret_cast<const unsigned char*>(line.data());
    while (i < len) {
        while (i < len && kBlanks.blank[s[i]]) ++i;
        if (i >= len) break;
        const size_t start = i;
        while (i < len && !kBlanks.blank[s[i]]) ++i;
        if (n < max) out[n] = line.substr(start, i - start);
        ++n;
    }
    return n;
}

[[noreturn]] void fail_row(const LineReader& reader, const std::string& what) {
    throw_message(format_text("Error: line %" PRIu64 " of the file [%s]: %s", reader.line_number(),
                              reader.path().c_str(), what.c_str()));
}

// Optional sign and leading decimal digits; 0 when there are none ("NA" -> 0, "1.5" -> 1).
int leading_int(std::string_view word) {
    size_t i = 0;
    bool neg = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) neg = word[i++] == '-';
    int64_t v = 0;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        v = v * 10 + (word[i] - '0');
        if (v > INT32_MAX) v = INT32_MAX;  // saturate: a sex or phenotype code this large is nonsense anyway
    }
    return static_cast<int>(neg ? -v : v);
}

// The whole word as a 32-bit integer (optional sign, decimal digits); false
// when it is not one.
bool parse_int32(std::string_view word, int& value) {
    if (word.size() > 15) return false;
    size_t i = 0;
    bool neg = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) neg = word[i++] == '-';
    if (i == word.size()) return false;
    int64_t v = 0;
    for (; i < word.size(); ++i) {
        const unsigned d = static_cast<unsigned>(word[i] - '0');
        if (d > 9) return false;
        v = v * 10 + d;
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// The whole word as a finite real number; false when it is not one.
bool parse_real(std::string_view word, double& value) {
    // A 32-bit whole number is exact as a double, as strtod gives it (but "-0"
    // is a negative zero).
    int whole = 0;
    if (word.size() <= 11 && parse_int32(word, whole) && (whole != 0 || word[0] != '-')) {
        value = whole;
        return true;
    }
    if (word.empty() || word.size() > 63) return false;
    char buf[64];
    std::memcpy(buf, word.data(), word.size());
    buf[word.size()] = '\0';
    char* end = nullptr;
    double v = std::strtod(buf, &end);
    if (*end != '\0' || end == buf || !std::isfinite(v)) return false;
    value = v;
    return true;
}

void open_text(LineReader& reader, const std::string& path) {
    if (!reader.open(path)) throw_message("Error: can not open the file [" + path + "] to read.");
}

}  // namespace

void read_plink_fam(BfileData& bfile, const std::string& path) {
    bfile.autosome_num = 22;
    LineReader reader;
    open_text(reader, path);
    console_printf("Reading PLINK FAM file from [%s].\n", path.c_str());
    bfile.fid.clear();
    bfile.iid.clear();
    bfile.father_id.clear();
    bfile.mother_id.clear();
    bfile.sex.clear();
    bfile.phenotype.clear();
    std::string_view line;
    std::string_view w[6];
    while (reader.next_line(line)) {
        size_t n = split_words(line, w, 6);
        if (n == 0) continue;  // a blank line holds no individual
        if (n < 6) fail_row(reader, format_text("expected 6 fields, found %zu.", n));
        bfile.fid.emplace_back(w[0]);
        bfile.iid.emplace_back(w[1]);
        bfile.father_id.emplace_back(w[2]);
        bfile.mother_id.emplace_back(w[3]);
        bfile.sex.push_back(leading_int(w[4]));
        bfile.phenotype.push_back(static_cast<double>(leading_int(w[5])));
    }
    bfile.indi_num = static_cast<int>(bfile.fid.size());
    console_printf("%d individuals to be included from [%s].\n", bfile.indi_num, path.c_str());
    bfile.indi_keep.resize(bfile.indi_num);
    bfile.indi_map.clear();
    bfile.indi_map.reserve(bfile.indi_num);
    for (int i = 0; i < bfile.indi_num; ++i) {
        bfile.indi_keep[i] = i;
        if (!bfile.indi_map.emplace(bfile.fid[i] + ":" + bfile.iid[i], i).second)
            throw_message("Error: Duplicate individual ID found: \"" + bfile.fid[i] + "\t" + bfile.iid[i] + "\".");
    }
}

namespace {

[[noreturn]] void fail_line(const std::string& path, uint64_t line, const std::string& what) {
    throw_message(format_text("Error: line %" PRIu64 " of the file [%s]: %s", line, path.c_str(), what.c_str()));
}

// A block of whole lines cut into pieces that start at line starts, and the
// number of lines in each piece (a last line without '\n' counts).
struct LinePieces {
    std::vector<size_t> starts;  // byte offsets, then the block size
    std::vector<size_t> first;   // lines before each piece, then the total
};

LinePieces cut_into_pieces(std::string_view block, int threads) {
    LinePieces c;
    const int64_t pieces = piece_count(block.size(), threads, size_t{4} << 10);
    c.starts.push_back(0);
    for (int64_t k = 1; k < pieces; ++k) {
        size_t at = std::max<size_t>(part_start(block.size(), static_cast<uint64_t>(pieces), static_cast<uint64_t>(k)),
                                     c.starts.back());
        const void* nl = at < block.size() ? std::memchr(block.data() + at, '\n', block.size() - at) : nullptr;
        at = nl ? static_cast<size_t>(static_cast<const char*>(nl) - block.data()) + 1 : block.size();
        if (at > c.starts.back() && at < block.size()) c.starts.push_back(at);
    }
    c.starts.push_back(block.size());
    const size_t n = c.starts.size() - 1;
    std::vector<size_t> lines(n);
    run_in_pieces(n, threads, 1, [&](int, size_t k0, size_t k1) {
        for (size_t k = k0; k < k1; ++k) {
            const std::string_view piece = block.substr(c.starts[k], c.starts[k + 1] - c.starts[k]);
            lines[k] = static_cast<size_t>(std::count(piece.begin(), piece.end(), '\n')) +
                       (!piece.empty() && piece.back() != '\n' ? 1 : 0);
        }
    });
    c.first.assign(n + 1, 0);
    for (size_t k = 0; k < n; ++k) c.first[k + 1] = c.first[k] + lines[k];
    return c;
}

// Every SNP held stays, in .bim order (the include list filled in pieces on
// the threads).
void keep_every_snp(BfileData& bfile, int threads) {
    bfile.snp_num = static_cast<int>(bfile.snp_name.size());
    bfile.snp_include.resize(bfile.snp_name.size());
    run_in_pieces(bfile.snp_include.size(), threads, 1 << 16, [&](int, size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) bfile.snp_include[i] = static_cast<int>(i);
    });
}

// Hashes of SNP names, one per row: left unset when made, so that the threads
// that fill them take their pages' faults, not one thread zeroing them first.
using NameHashes = UnsetVector<uint64_t>;

// The hashes of the SNP names and, per piece of the rows, the rows of each
// share of the hashes (their top bits): what the repeat check of the names
// reads (distinct_snp_names).
struct NameShares {
    static constexpr size_t kShares = 64;
    NameHashes hashes;
    std::vector<std::vector<uint32_t>> lists;  // piece k, share s: k * kShares + s
    void enter(size_t row, const std::string& name, size_t piece) {
        hashes[row] = NameMap::hash_of(name);
        lists[piece * kShares + (hashes[row] >> 58)].push_back(static_cast<uint32_t>(row));
    }
};

// Parses the lines of piece (the first is line first_line of the file) into
// the SNP table rows row ..; a blank line leaves its row unset and marks it
// in blank (indexed from blank_base). With shares, each name is entered
// there as piece `share_piece`.
void parse_bim_piece(BfileData& b, std::string_view piece, uint64_t first_line, size_t row, std::vector<char>& blank,
                     size_t blank_base, const std::string& path, NameShares* shares, size_t share_piece) {
    std::string_view w[6];
    uint64_t line_no = first_line;
    for (size_t at = 0; at < piece.size(); ++line_no, ++row) {
        const void* nl = std::memchr(piece.data() + at, '\n', piece.size() - at);
        const size_t stop = nl ? static_cast<size_t>(static_cast<const char*>(nl) - piece.data()) : piece.size();
        const std::string_view line = piece.substr(at, stop - at);
        at = stop + 1;
        const size_t n = split_words(line, w, 6);
        if (n == 0) {
            blank[row - blank_base] = 1;
            continue;
        }
        if (n < 6) fail_line(path, line_no, format_text("expected 6 fields, found %zu.", n));
        int chr = 0, bp = 0;
        double cm = 0;
        if (!parse_int32(w[0], chr))
            fail_line(path, line_no, "the chromosome \"" + std::string(w[0]) + "\" is not an integer code.");
        if (!parse_real(w[2], cm))
            fail_line(path, line_no, "the genetic distance \"" + std::string(w[2]) + "\" is not a number.");
        if (!parse_int32(w[3], bp))
            fail_line(path, line_no, "the position \"" + std::string(w[3]) + "\" is not an integer.");
        b.snp_chr[row] = chr;
        b.snp_name[row].assign(w[1]);
        b.snp_cm[row] = cm;
        b.snp_bp[row] = bp;
        StrFunc::to_upper_in_place(b.allele1[row].assign(w[4]));
        StrFunc::to_upper_in_place(b.allele2[row].assign(w[5]));
        if (shares) shares->enter(row, b.snp_name[row], share_piece);
    }
}

// Resizes every column of the SNP table to rows, a column per thread (the
// new rows' memory is first touched there).
void resize_snp_table(BfileData& b, size_t rows, int threads = 1) {
    const std::function<void()> columns[] = {[&] { b.snp_chr.resize(rows); },    [&] { b.snp_name.resize(rows); },
                                             [&] { b.snp_cm.resize(rows); },     [&] { b.snp_bp.resize(rows); },
                                             [&] { b.allele1.resize(rows); },    [&] { b.allele2.resize(rows); },
                                             [&] { b.ref_swapped.resize(rows); }};
    run_in_pieces(std::size(columns), threads, 1, [&](int, size_t first, size_t last) {
        for (size_t c = first; c < last; ++c) columns[c]();
    });
}

// Drops the rows base + i of the SNP table whose blank[i] is set.
void drop_blank_rows(BfileData& b, size_t base, const std::vector<char>& blank) {
    size_t out = base;
    for (size_t i = 0; i < blank.size(); ++i) {
        if (blank[i]) continue;
        const size_t r = base + i;
        if (out != r) {
            b.snp_chr[out] = b.snp_chr[r];
            b.snp_name[out].swap(b.snp_name[r]);
            b.snp_cm[out] = b.snp_cm[r];
            b.snp_bp[out] = b.snp_bp[r];
            b.allele1[out].swap(b.allele1[r]);
            b.allele2[out].swap(b.allele2[r]);
            b.ref_swapped[out] = b.ref_swapped[r];
        }
        ++out;
    }
    resize_snp_table(b, out);
}

// True when no share of the names holds a name twice: each share is checked
// in a table of its own, from the lists of every piece.
bool shares_distinct(const BfileData& b, const NameShares& shares, int threads) {
    constexpr size_t kShares = NameShares::kShares;
    const size_t pieces = shares.lists.size() / kShares;
    const NameHashes& hashes = shares.hashes;
    std::atomic<bool> repeated{false};
    run_in_pieces(kShares, threads, 1, [&](int, size_t first, size_t last) {
        std::vector<uint32_t> table;
        for (size_t share = first; share < last && !repeated; ++share) {
            size_t rows = 0;
            for (size_t k = 0; k < pieces; ++k) rows += shares.lists[k * kShares + share].size();
            size_t slots = 16;
            while (slots < 2 * rows) slots <<= 1;
            table.assign(slots, UINT32_MAX);  // rows, UINT32_MAX: empty
            for (size_t k = 0; k < pieces; ++k)
                for (uint32_t r : shares.lists[k * kShares + share]) {
                    size_t at = static_cast<size_t>(hashes[r]) & (slots - 1);
                    for (; table[at] != UINT32_MAX; at = (at + 1) & (slots - 1)) {
                        if (hashes[table[at]] == hashes[r] && b.snp_name[table[at]] == b.snp_name[r]) {
                            repeated = true;
                            return;
                        }
                    }
                    table[at] = r;
                }
        }
    });
    return !repeated;
}

// True when no two SNP names are the same: the names hashed in pieces on the
// threads, then each share checked.
bool distinct_snp_names(const BfileData& b, int threads) {
    const size_t n = b.snp_name.size();
    const int64_t pieces = piece_count(n, threads, 1024);
    NameShares shares;
    shares.hashes.resize(n);
    shares.lists.resize(static_cast<size_t>(pieces) * NameShares::kShares);
    run_parallel_jobs(threads, pieces, [&](int, int64_t piece) {
        const uint64_t k = static_cast<uint64_t>(piece), parts = static_cast<uint64_t>(pieces);
        for (size_t i = part_start(n, parts, k); i < part_start(n, parts, k + 1); ++i)
            shares.enter(i, b.snp_name[i], static_cast<size_t>(k));
    });
    return shares_distinct(b, shares, threads);
}

// index_bfile_snps on several threads, with the same map, names, warnings
// and SNPs in use. The map is first filled with the names as read, the first
// row of each name holding it. A repeat of a name is renamed; so is the first
// row of a name that a renamed SNP takes before it (its name is then taken
// when its row comes), which the map of the names as read finds. The rows are
// renamed in row order, as one thread does, and the map is filled again with
// the new names: a renamed SNP whose new name an earlier row holds is the
// only repeat left, and it is not in use.
void index_bfile_snps_in_parallel(BfileData& bfile, NameHashes& hashes, int threads) {
    const size_t n = bfile.snp_name.size();
    std::vector<uint8_t> repeat(n, 0);
    bfile.snp_map.assign_rows(bfile.snp_name, hashes.data(), threads, repeat);
    std::vector<size_t> taken;  // a min-heap of first rows of names that renamed SNPs take
    bool renamed = false;
    for (size_t i = 0;;) {
        while (i < n && !repeat[i]) ++i;
        size_t row = i;
        if (!taken.empty() && taken.front() <= row) {
            row = taken.front();
            std::pop_heap(taken.begin(), taken.end(), std::greater<size_t>());
            taken.pop_back();
        }
        if (row >= n) break;
        if (row == i) ++i;
        std::string& name = bfile.snp_name[row];
        console_printf("Warning: Duplicated SNP ID \"%s\" ", name.c_str());
        name += "_" + std::to_string(row + 1);
        console_printf("has been changed to \"%s\".\n", name.c_str());
        hashes[row] = NameMap::hash_of(name);
        const auto first = bfile.snp_map.find_hashed(name, hashes[row]);
        if (first != bfile.snp_map.end() && static_cast<size_t>(first->second) > row) {
            taken.push_back(static_cast<size_t>(first->second));
            std::push_heap(taken.begin(), taken.end(), std::greater<size_t>());
        }
        renamed = true;
    }
    if (renamed) {
        repeat.assign(n, 0);
        bfile.snp_map.assign_rows(bfile.snp_name, hashes.data(), threads, repeat);
    }
    if (bfile.snp_map.size() == n) {
        bfile.snp_include.resize(n);
        run_in_pieces(n, threads, 1 << 16, [&](int, size_t first, size_t last) {
            for (size_t r = first; r < last; ++r) bfile.snp_include[r] = static_cast<int>(r);
        });
        return;
    }
    bfile.snp_include.clear();
    for (size_t r = 0; r < n; ++r)
        if (!repeat[r]) bfile.snp_include.push_back(static_cast<int>(r));
}

}  // namespace

namespace {

// A plain text file mapped whole from the page cache (no fresh buffer to fill
// and no copy). Only a regular, non-empty file that does not begin with the
// gzip magic byte is mapped, and only up to the line reader's longest line
// (so that no line can pass that limit); any other file is left to the line
// reader.
class MappedText {
  public:
    explicit MappedText(const std::string& path) {
        // A pipe is never opened here: its writer would see this reader go.
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<uint64_t>(st.st_size) <= LineReader::kMaxLineBytes) {
            PageBlock view = PageBlock::file_view(fd, 0, static_cast<size_t>(st.st_size), path);
            if (view.data() && static_cast<const unsigned char*>(view.data())[0] != 0x1F) view_ = std::move(view);
        }
        ::close(fd);
    }
    bool mapped() const { return view_.data() != nullptr; }
    std::string_view text() const { return std::string_view(static_cast<const char*>(view_.data()), view_.bytes()); }

  private:
    PageBlock view_;  // a file cut shorter while it is read ends the run with an error naming it
};

}  // namespace

void read_plink_bim(BfileData& bfile, const std::string& path, int threads, bool name_map) {
    // A plain file is parsed straight from its mapping, as one block; any
    // other goes through the line reader in blocks.
    const MappedText mapped(path);
    LineReader reader;
    std::unique_ptr<ReadingScope> reading;
    if (mapped.mapped())
        reading = std::make_unique<ReadingScope>(path);
    else
        open_text(reader, path);
    console_printf("Reading PLINK BIM file from [%s].\n", path.c_str());
    resize_snp_table(bfile, 0);
    // Room for the rows a file of this size can hold (a row takes at least ~12 bytes).
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        const size_t rows = std::min<size_t>(static_cast<size_t>(st.st_size) / 12 + 16, size_t{1} << 26);
        bfile.snp_chr.reserve(rows);
        bfile.snp_name.reserve(rows);
        bfile.snp_cm.reserve(rows);
        bfile.snp_bp.reserve(rows);
        bfile.allele1.reserve(rows);
        bfile.allele2.reserve(rows);
        bfile.ref_swapped.reserve(rows);
    }
    // Lines are read in blocks; each block is parsed in pieces on the
    // threads, and the first bad line in file order stops the run.
    std::string_view block;
    std::vector<char> blank;
    uint64_t first_line = 1;
    // The pieces count their own lines, on the threads. Without the name map,
    // the first block's pieces hash their names for the repeat check as they
    // parse them (used when that block is the whole file, without blank lines).
    NameShares shares;
    bool shares_whole = false;
    bool mapped_left = mapped.mapped();
    auto next_block = [&] {
        if (!mapped.mapped()) return reader.next_block(block, size_t{8} << 20, false);
        block = mapped.text();
        return std::exchange(mapped_left, false);
    };
    while (next_block()) {
        const LinePieces pieces = cut_into_pieces(block, threads);
        const size_t base = bfile.snp_chr.size(), lines = pieces.first.back();
        if (!mapped.mapped()) reader.add_lines(lines);
        resize_snp_table(bfile, base + lines, threads);
        blank.assign(lines, 0);
        const size_t piece_num = pieces.starts.size() - 1;
        NameShares* hashing = !name_map && base == 0 ? &shares : nullptr;
        if (hashing) {
            shares.hashes.resize(lines);
            shares.lists.resize(piece_num * NameShares::kShares);
        }
        run_in_pieces(piece_num, threads, 1, [&](int, size_t k0, size_t k1) {
            for (size_t k = k0; k < k1; ++k)
                parse_bim_piece(bfile, block.substr(pieces.starts[k], pieces.starts[k + 1] - pieces.starts[k]),
                                first_line + pieces.first[k], base + pieces.first[k], blank, base, path, hashing, k);
        });
        const bool blanks = std::find(blank.begin(), blank.end(), 1) != blank.end();
        if (blanks) drop_blank_rows(bfile, base, blank);
        shares_whole = base == 0 ? hashing && !blanks : false;
        first_line += lines;
    }
    bfile.snp_num = static_cast<int>(bfile.snp_name.size());
    console_printf("%d SNPs to be included from [%s].\n", bfile.snp_num, path.c_str());
    const bool distinct =
        !name_map && (shares_whole ? shares_distinct(bfile, shares, threads) : distinct_snp_names(bfile, threads));
    if (name_map || !distinct) {
        index_bfile_snps(bfile, threads);
        return;
    }
    bfile.snp_map.clear();
    keep_every_snp(bfile, threads);
}

void index_bfile_snps(BfileData& bfile, int threads) {
    const size_t n = static_cast<size_t>(bfile.snp_num);
    // The hashes on the threads; the map filled in row order, its slots
    // loaded a few rows ahead.
    NameHashes hashes(n);
    run_in_pieces(n, threads, 1024, [&](int, size_t first, size_t last) {
        for (size_t i = first; i < last; ++i) hashes[i] = NameMap::hash_of(bfile.snp_name[i]);
    });
    if (threads > 1 && bfile.snp_name.size() == n) {
        index_bfile_snps_in_parallel(bfile, hashes, threads);
        return;
    }
    bfile.snp_map.clear();
    bfile.snp_map.reserve(n);
    constexpr size_t kAhead = 16;
    bool shadowed = false;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) bfile.snp_map.prefetch(hashes[i + kAhead]);
        const int row = static_cast<int>(i);
        if (bfile.snp_map.emplace_hashed(hashes[i], bfile.snp_name[i], row).second) continue;
        console_printf("Warning: Duplicated SNP ID \"%s\" ", bfile.snp_name[i].c_str());
        bfile.snp_name[i] += "_" + std::to_string(i + 1);
        console_printf("has been changed to \"%s\".\n", bfile.snp_name[i].c_str());
        shadowed |= !bfile.snp_map.emplace(bfile.snp_name[i], row).second;
    }
    bfile.snp_include.resize(n);
    for (size_t i = 0; i < n; ++i) bfile.snp_include[i] = static_cast<int>(i);
    if (shadowed) {
        // A renamed SNP whose new name was taken is not in the map; the include
        // list follows the map so that both name the same SNPs.
        bfile.snp_include.clear();
        for (const auto& e : bfile.snp_map) bfile.snp_include.push_back(e.second);
        std::sort(bfile.snp_include.begin(), bfile.snp_include.end());
    }
}

namespace {

// Gathers the even bits (0, 2, ..., 62) of x into its low 32 bits.
inline uint64_t even_bits(uint64_t x) {
    x &= 0x5555555555555555ULL;
    x = (x | (x >> 1)) & 0x3333333333333333ULL;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0FULL;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFULL;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
    x = (x | (x >> 16)) & 0x00000000FFFFFFFFULL;
    return x;
}

// The 8 bytes of block from `at` as a little-endian word, zero past its end.
inline uint64_t load_block_word(const unsigned char* block, size_t block_bytes, size_t at) {
    unsigned char tmp[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (at < block_bytes) std::memcpy(tmp, block + at, std::min<size_t>(8, block_bytes - at));
    uint64_t raw = 0;
    for (int b = 7; b >= 0; --b) raw = (raw << 8) | tmp[b];
    return raw;
}

// The bits in use of word w of a row of n bits.
inline uint64_t row_word_mask(size_t w, size_t n) {
    return w + 1 == (n + 63) / 64 && (n & 63) != 0 ? (uint64_t{1} << (n & 63)) - 1 : ~uint64_t{0};
}

// Decodes one SNP block of every .fam individual into plane rows b1 and b2:
// 32 individuals per 8 bytes, low bit -> NOT b2, high bit -> NOT b1.
void decode_all_portable(const unsigned char* block, size_t block_bytes, size_t n, uint64_t* b1, uint64_t* b2) {
    for (size_t w = 0; w < (n + 63) / 64; ++w) {
        const uint64_t low = load_block_word(block, block_bytes, w * 16);
        const uint64_t high = load_block_word(block, block_bytes, w * 16 + 8);
        const uint64_t mask = row_word_mask(w, n);
        b2[w] = ~(even_bits(low) | even_bits(high) << 32) & mask;
        b1[w] = ~(even_bits(low >> 1) | even_bits(high >> 1) << 32) & mask;
    }
}
// The same with the bit-extract instruction.
__attribute__((target("bmi2"))) void decode_all_pext(const unsigned char* block, size_t block_bytes, size_t n,
                                                     uint64_t* b1, uint64_t* b2) {
    constexpr uint64_t even = 0x5555555555555555ULL, odd = ~even;
    for (size_t w = 0; w < (n + 63) / 64; ++w) {
        const uint64_t low = load_block_word(block, block_bytes, w * 16);
        const uint64_t high = load_block_word(block, block_bytes, w * 16 + 8);
        const uint64_t mask = row_word_mask(w, n);
        b2[w] = ~(_pext_u64(low, even) | _pext_u64(high, even) << 32) & mask;
        b1[w] = ~(_pext_u64(low, odd) | _pext_u64(high, odd) << 32) & mask;
    }
}
// The bit-extract instruction where the processor has it (and runs it in
// hardware: the first two Zen generations take hundreds of cycles for one).
void decode_all(const unsigned char* block, size_t block_bytes, size_t n, uint64_t* b1, uint64_t* b2) {
    static const bool has_bmi2 =
        __builtin_cpu_supports("bmi2") && !__builtin_cpu_is("znver1") && !__builtin_cpu_is("znver2");
    (has_bmi2 ? decode_all_pext : decode_all_portable)(block, block_bytes, n, b1, b2);
}

// Decodes the kept individuals (fam indices in kept) of one block.
void decode_kept(const unsigned char* block, const std::vector<int>& kept, uint64_t* b1, uint64_t* b2) {
    for (size_t k = 0; k < kept.size(); ++k) {
        const unsigned j = static_cast<unsigned>(kept[k]);
        const unsigned code = (block[j >> 2] >> ((j & 3u) * 2)) & 3u;
        const uint64_t bit = uint64_t{1} << (k & 63);
        if (!(code & 1u)) b2[k >> 6] |= bit;
        if (!(code & 2u)) b1[k >> 6] |= bit;
    }
}

[[noreturn]] void bed_problem(const std::string& path, const std::string& detail) {
    throw_message(std::string(kBedProblem) + "\n[" + path + "]: " + detail);
}

// PLINK writes the bits past the last individual of a SNP's block as zero; a
// set bit there means the .bed holds more individuals than the .fam names.
void check_block_padding(const std::string& path, const unsigned char* block, size_t block_bytes, size_t fam_n,
                         size_t snp_row) {
    const unsigned used = static_cast<unsigned>(fam_n % 4);
    if (used == 0 || (block[block_bytes - 1] >> (2 * used)) == 0) return;
    const std::string fam = has_suffix(path, ".bed") ? path.substr(0, path.size() - 4) + ".fam" : "the .fam file";
    fail_stdout(
        format_text("ERROR: %s and %s disagree: the genotypes of the SNP in row %zu of the .bim go on past the "
                    "last of the %zu individuals.\n",
                    path.c_str(), fam.c_str(), snp_row, fam_n));
}

}  // namespace

void read_plink_bed(BfileData& bfile, const std::string& path, int threads) {
    const ReadingScope reading(path);
    const size_t fam_n = bfile.fid.size();
    const size_t bim_n = bfile.snp_name.size();
    std::vector<int> keep_flags(fam_n, 0), include_flags;
    std::vector<int> kept;  // fam indices of the kept individuals
    // A map with one entry per row names every row (its rows are distinct).
    const bool all_individuals = bfile.indi_map.size() == fam_n;
    for (size_t i = 0; i < fam_n; ++i) {
        keep_flags[i] = all_individuals || bfile.indi_map.count(bfile.fid[i] + ":" + bfile.iid[i]) ? 1 : 0;
        if (keep_flags[i]) kept.push_back(static_cast<int>(i));
    }
    // A map with one entry per row names every row; so does an unbuilt map
    // with every row in use (read_plink_bim without the map).
    const bool all_snps = bfile.snp_map.size() == bim_n || (bfile.snp_map.empty() && bfile.snp_include.size() == bim_n);
    size_t snps_in_use = all_snps ? bim_n : 0;
    if (!all_snps) {
        include_flags.assign(bim_n, 0);
        for (size_t s = 0; s < bim_n; ++s) {
            auto it = bfile.snp_map.find(bfile.snp_name[s]);
            include_flags[s] = (it != bfile.snp_map.end() && it->second == static_cast<int>(s)) ? 1 : 0;
            snps_in_use += include_flags[s];
        }
    }
    if (bfile.snp_include.empty() || snps_in_use == 0) throw_message("Error: No SNP is retained for analysis.");
    if (bfile.indi_keep.empty() || kept.empty()) throw_message("Error: No individual is retained for analysis.");

    // Each row is written whole by the thread that decodes it.
    bfile.geno_bit1.reset_unset(snps_in_use, kept.size());
    bfile.geno_bit2.reset_unset(snps_in_use, kept.size());

    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw_message("Error: can not open the file [" + path + "] to read.");
    std::printf("Reading PLINK BED file from [%s] in SNP-major format ...\n", path.c_str());
    const uint64_t block = (static_cast<uint64_t>(fam_n) + 3) / 4;
    const uint64_t expected = 3 + static_cast<uint64_t>(bim_n) * block;
    unsigned char magic[3] = {0, 0, 0};
    const size_t got = std::fread(magic, 1, 3, f);
    if (got != 3 || magic[0] != 0x6C || magic[1] != 0x1B || magic[2] != 0x01) {
        std::fclose(f);
        bed_problem(path, "it does not start with the bytes 6C 1B 01 of a SNP-major PLINK .bed file.");
    }
    if (fseeko(f, 0, SEEK_END) != 0) {
        std::fclose(f);
        bed_problem(path, "cannot determine its size.");
    }
    const uint64_t size = static_cast<uint64_t>(ftello(f));
    if (size != expected) {
        std::fclose(f);
        bed_problem(path, format_text("%" PRIu64 " bytes, but %zu SNPs x %zu individuals need %" PRIu64 ".", size,
                                      bim_n, fam_n, expected));
    }
    // The included SNPs in plane-row order, read and decoded in pieces on the
    // threads (runs of neighbouring SNPs at once); the first SNP in file order
    // that fails stops the run.
    // (Every SNP in use: plane row p is .bim row p.)
    std::vector<size_t> bim_rows;
    if (!all_snps) {
        bim_rows.reserve(snps_in_use);
        for (size_t s = 0; s < bim_n; ++s)
            if (include_flags[s]) bim_rows.push_back(s);
    }
    auto bim_row = [&](size_t p) { return all_snps ? p : bim_rows[p]; };
    const bool all_kept = kept.size() == fam_n;
    const int fd = fileno(f);
    const size_t words = bfile.geno_bit1.words_per_row();
    // The genotypes are decoded straight from a mapping of the file; where it
    // cannot be mapped, from reads of up to 256 KiB into a buffer per worker,
    // small enough to stay in cache (a fresh buffer costs a page fault per 4 KiB).
    const BedBytes bed(fd, size, path);
    const size_t run_bytes = std::max<size_t>(static_cast<size_t>(block), size_t{256} << 10);
    std::vector<std::vector<unsigned char>> buffers(static_cast<size_t>(std::max(threads, 1)));
    try {
        run_in_pieces(snps_in_use, threads, 32, [&](int worker, size_t first, size_t last) {
            std::vector<unsigned char>& buf = buffers[static_cast<size_t>(worker)];
            if (!bed.mapped()) buf.resize(run_bytes);
            for (size_t p = first; p < last;) {
                // SNPs p .. p + m - 1 lie one after another in the file.
                size_t m = 1;
                while (p + m < last && bim_row(p + m) == bim_row(p) + m && (m + 1) * block <= run_bytes) ++m;
                const uint64_t want = 3 + static_cast<uint64_t>(bim_row(p)) * block;
                const BedBytes::Run run = bed.run(buf.data(), m * block, want);
                for (size_t j = 0; j < m; ++j) {
                    const size_t s = bim_row(p + j);
                    // The SNPs read whole before a read that stopped are
                    // decoded and checked first (the first error in file order).
                    if (run.got < (j + 1) * block) bed.stopped(run, want);
                    const unsigned char* snp = run.bytes + j * block;
                    if (block > 0) check_block_padding(path, snp, block, fam_n, s + 1);
                    uint64_t* b1 = bfile.geno_bit1.row_words(p + j);
                    uint64_t* b2 = bfile.geno_bit2.row_words(p + j);
                    if (all_kept) {
                        decode_all(snp, block, fam_n, b1, b2);
                    } else {
                        std::fill(b1, b1 + words, 0);
                        std::fill(b2, b2 + words, 0);
                        decode_kept(snp, kept, b1, b2);
                    }
                }
                p += m;
            }
        });
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
    std::printf("Genotype data for %zu individuals and %zu SNPs to be included from [%s].\n", kept.size(), snps_in_use,
                path.c_str());
    compact_fam_to_kept_individuals(bfile, keep_flags);
    if (all_snps)
        keep_every_snp(bfile, threads);
    else
        compact_bim_to_included_snps(bfile, include_flags);
}

namespace {
template <class T>
void keep_flagged(std::vector<T>& v, const std::vector<int>& flags) {
    size_t out = 0;
    for (size_t i = 0; i < v.size() && i < flags.size(); ++i)
        if (flags[i]) {
            if (out != i) v[out] = std::move(v[i]);  // a self-move would empty a string
            ++out;
        }
    v.resize(out);
}
}  // namespace

namespace {
bool all_flagged(const std::vector<int>& flags, size_t rows) {
    return flags.size() == rows && std::find(flags.begin(), flags.end(), 0) == flags.end();
}
}  // namespace

void compact_fam_to_kept_individuals(BfileData& bfile, const std::vector<int>& keep_flags) {
    // Nothing to drop and the map already names every row: keep the tables.
    if (all_flagged(keep_flags, bfile.fid.size()) && bfile.indi_map.size() == bfile.fid.size()) {
        bfile.indi_num = static_cast<int>(bfile.fid.size());
        bfile.indi_keep.resize(bfile.indi_num);
        for (int i = 0; i < bfile.indi_num; ++i) bfile.indi_keep[i] = i;
        return;
    }
    keep_flagged(bfile.fid, keep_flags);
    keep_flagged(bfile.iid, keep_flags);
    keep_flagged(bfile.father_id, keep_flags);
    keep_flagged(bfile.mother_id, keep_flags);
    keep_flagged(bfile.sex, keep_flags);
    keep_flagged(bfile.phenotype, keep_flags);
    bfile.indi_num = static_cast<int>(bfile.fid.size());
    bfile.indi_keep.resize(bfile.indi_num);
    bfile.indi_map.clear();
    bfile.indi_map.reserve(bfile.indi_num);
    for (int i = 0; i < bfile.indi_num; ++i) {
        bfile.indi_keep[i] = i;
        bfile.indi_map.emplace(bfile.fid[i] + ":" + bfile.iid[i], i);
    }
}

void compact_bim_to_included_snps(BfileData& bfile, const std::vector<int>& include_flags) {
    const size_t rows = bfile.snp_name.size();
    if (all_flagged(include_flags, rows) && (bfile.snp_map.size() == rows || bfile.snp_map.empty())) {
        keep_every_snp(bfile, 1);
        return;
    }
    keep_flagged(bfile.snp_chr, include_flags);
    keep_flagged(bfile.snp_name, include_flags);
    keep_flagged(bfile.snp_cm, include_flags);
    keep_flagged(bfile.snp_bp, include_flags);
    keep_flagged(bfile.allele1, include_flags);
    keep_flagged(bfile.allele2, include_flags);
    keep_flagged(bfile.ref_swapped, include_flags);
    bfile.snp_num = static_cast<int>(bfile.snp_name.size());
    bfile.snp_include.resize(bfile.snp_num);
    bfile.snp_map.clear();
    bfile.snp_map.reserve(bfile.snp_num);
    for (int i = 0; i < bfile.snp_num; ++i) {
        bfile.snp_include[i] = i;
        bfile.snp_map.emplace(bfile.snp_name[i], i);
    }
}
