// Random-access readers of the .bld LD file and the --query --bld pair table.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/file_checks.h"
#include "common/number_text.h"
#include "common/text_io.h"
#include "genotype/ld_file.h"

namespace {

// Reads exactly bytes at offset without moving the stream; false on a short read.
bool read_at(std::FILE* f, uint64_t offset, void* dst, size_t bytes) {
    // pread takes its own offset, so the stream's position and buffer play no part and reads may
    // come in any order.
    const int fd = fileno(f);
    char* out = static_cast<char*>(dst);
    while (bytes > 0) {
        const ssize_t got = pread(fd, out, bytes, static_cast<off_t>(offset));
        // A signal can interrupt the call before a byte arrives; the same read is then tried
        // again.
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file, so a file cut off inside the wanted range fails just
        // like an I/O error.
        if (got <= 0) return false;
        // pread may deliver fewer bytes than asked for; the loop goes on behind them until the
        // whole range is filled.
        out += got;
        offset += static_cast<uint64_t>(got);
        bytes -= static_cast<size_t>(got);
    }
    return true;
}

// Asks the open descriptor rather than the path, so the size belongs to the very file being read.
bool file_size(std::FILE* f, uint64_t& size) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0) return false;
    size = static_cast<uint64_t>(st.st_size);
    return true;
}

[[noreturn]] void broken(const std::string& path, const std::string& detail) {
    fail_stdout(format_text("ERROR: File %s is broken!\n%s\n", path.c_str(), detail.c_str()));
}

[[noreturn]] void read_failed(const std::string& path) {
    fail_stdout(format_text("ERROR: File %s read failed!\n", path.c_str()));
}

// Needs no SNP table, so it can run before or without the .esi. The callers here use word 0 (value
// kind), word 2 (SNP count) and word 3 (a window in kb).
void read_header_words(std::FILE* f, const std::string& path, std::vector<int32_t>& header) {
    header.assign(kBldHeaderWords, 0);
    if (!read_at(f, 0, header.data(), kBldHeaderBytes)) read_failed(path);
    // Any other kind word would be read as r values (signs and all).
    if (header[0] != 0 && header[0] != 1)
        broken(path, format_text("Its value-kind word (byte 0) is %d; 0 (r) or 1 (r squared) expected.", header[0]));
}

// Reads T and the n + 1 offsets into info.pair_offsets, checking the file
// size against them and the offsets against the layout rule.
void read_pair_offsets(std::FILE* f, const std::string& path, const std::vector<int32_t>& header, LdSnpInfo& info) {
    // The count comes from the .esi table, so read_ld_esi_file must have filled info first. A
    // selection made in between does no harm: it changes snp_include and leaves snp_num alone.
    const uint64_t n = info.snp_num;
    // The header's SNP count is the line count of the .esi the file was made with.
    if (header[2] < 0 || static_cast<uint64_t>(header[2]) != n)
        broken(path,
               format_text("Its header counts %d SNPs (byte 8); the .esi beside it has %" PRIu64 ".", header[2], n));
    uint64_t total = 0, size = 0;
    if (!file_size(f, size)) read_failed(path);
    // The n + 1 offsets of 8 bytes start at byte 72, so the values start at 80 + 8n. With n = 3
    // that is byte 104, and a file with 3 pairs has 104 + 12 = 116 bytes.
    const uint64_t fixed = 80 + 8 * n;
    // Tested before the subtraction below, which would wrap around in unsigned arithmetic for a
    // shorter file.
    if (size < fixed)
        broken(path,
               format_text("It holds %" PRIu64 " bytes; the %" PRIu64 " SNPs of its .esi need at least %" PRIu64 ".",
                           size, n, fixed));
    if (!read_at(f, kBldHeaderBytes, &total, sizeof(total))) read_failed(path);
    // size == 80 + 8n + 4T, formed without overflow.
    if (size < fixed || (size - fixed) % 4 != 0 || (size - fixed) / 4 != total)
        broken(path, format_text("It holds %" PRIu64 " bytes; %" PRIu64 " SNPs and %" PRIu64 " pairs need %s.", size, n,
                                 total,
                                 total > (UINT64_MAX - fixed) / 4 ? "more than can be stored"
                                                                  : std::to_string(fixed + 4 * total).c_str()));
    // Allocated only after the size check has shown that the file has room for n + 1 offsets.
    info.pair_offsets.assign(n + 1, 0);
    if (!read_at(f, 72, info.pair_offsets.data(), (n + 1) * sizeof(uint64_t))) read_failed(path);
    const std::vector<uint64_t>& off = info.pair_offsets;
    if (off[0] != 0) broken(path, "Its first pair offset (byte 72) is not 0.");
    // With n = 3 the offsets 0, 2, 3, 3 pass: row 0 may store two partners, row 1 one and row 2
    // none. The test for a falling offset comes first, because the unsigned difference would wrap.
    for (uint64_t i = 0; i < n; ++i) {
        // A SNP's partners are the rows after it: k_i <= n - 1 - i.
        if (off[i + 1] < off[i] || off[i + 1] - off[i] > n - 1 - i)
            broken(path, format_text("The pair offset of SNP %" PRIu64 " (byte %" PRIu64 ") does not fit the layout.",
                                     i + 1, 72 + 8 * (i + 1)));
    }
    // Since the offsets start at 0 and never fall, this last check keeps each of them within the T
    // stored values, so positions built from them stay inside the file.
    if (off[n] != total) broken(path, "Its last pair offset differs from its pair count.");
}

// k of a row: the number of partners it stores.
inline uint64_t partners(const LdSnpInfo& info, uint64_t row) {
    // Reads the offset behind the row's own, so the row must be below snp_num and the offsets must
    // be loaded.
    return info.pair_offsets[row + 1] - info.pair_offsets[row];
}

// Value of the pair of rows a and b: 1 for the same row, 0 when not stored.
// A correlation (or its square) outside [-1, 1], or not a number, means a
// damaged file: it would turn into NaN in the HEIDI test or a "nan" cell.
void check_ld_value(float v, uint64_t a, uint64_t b) {
    // Written as a negated comparison so that NaN, which fails every comparison, is rejected too.
    // The margin of 1e-5 admits a correlation that rounding has pushed just past 1.
    if (!(std::fabs(v) <= 1.0f + 1e-5f))
        fail_stdout(format_text("ERROR: the LD file holds the value %g for SNP rows %" PRIu64 " and %" PRIu64
                                ", outside [-1, 1]. The file is broken.\n",
                                static_cast<double>(v), a, b));
}

float pair_value(const LdSnpInfo& info, std::FILE* bld, uint64_t a, uint64_t b) {
    if (a == b) return 1.0f;
    // Each pair is stored once, under its lower row, so the rows are put in that order; this also
    // keeps b - a - 1 below from wrapping.
    if (a > b) std::swap(a, b);
    // Row a stores the rows a + 1 to a + k without gaps, so the distance alone tells whether the
    // pair is in the file.
    if (b - a > partners(info, a)) return 0.0f;
    float v = 0;
    // With the offsets 0, 2, 3, 3 the pair (0, 2) is value 0 + 1 = 1 and the pair (1, 2) is value
    // 2 + 0 = 2, counted from 0.
    const uint64_t pos = bld_value_position(info.snp_num, info.pair_offsets[a] + (b - a - 1));
    if (!read_at(bld, pos, &v, sizeof(v))) fail_stdout("ERROR: File read failed!\n");
    check_ld_value(v, a, b);
    return v;
}

// The positions index snp_include, which in turn gives the file rows. Checking them here lets the
// readers below use plain indexing.
void check_positions(const LdSnpInfo& info, const std::vector<int>& positions) {
    for (int p : positions)
        if (p < 0 || static_cast<size_t>(p) >= info.snp_include.size())
            throw_message(format_text("Error: SNP position %d is outside the LD reference's %zu SNPs in use.", p,
                                      info.snp_include.size()));
    if (info.pair_offsets.size() != info.snp_num + 1)
        throw_message("Error: the LD file's pair offsets have not been read.");
}

}  // namespace

// The caller owns the returned stream and must close it. info must already hold the .esi table,
// because the offsets are checked against its SNP count; they are left in info for the value
// readers.
std::FILE* open_bld_file(LdSnpInfo& info, const std::string& path, std::vector<int32_t>& header) {
    const ReadingScope reading(path);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail_stdout(format_text("Error: can't open file %s.\n", path.c_str()));
    try {
        read_header_words(f, path, header);
        read_pair_offsets(f, path, header, info);
    } catch (...) {
        // Whatever a failed check throws, the stream is closed here, as the caller has not
        // received it yet.
        std::fclose(f);
        throw;
    }
    return f;
}

void read_bld_header(const std::string& path, std::vector<int32_t>& header) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) fail_stdout(format_text("Error: can't open file %s.\n", path.c_str()));
    try {
        read_header_words(f, path, header);
    } catch (...) {
        std::fclose(f);
        throw;
    }
    std::fclose(f);
}

// Each entry is the LD of one listed SNP with the reference, in list order. ref_pos is an index
// into snp_positions, not a position in snp_include, and the reference's own entry becomes 1.
void read_bld_ld_vector(const LdSnpInfo& info, std::FILE* bld, const std::vector<int>& snp_positions, int ref_pos,
                        std::vector<float>& ld) {
    ld.resize(snp_positions.size());
    if (snp_positions.empty()) return;
    check_positions(info, snp_positions);
    // at() throws for an index outside the list, including a negative one, which the cast turns
    // into a huge value.
    const uint64_t t = static_cast<uint64_t>(info.snp_include[snp_positions.at(static_cast<size_t>(ref_pos))]);
    for (size_t i = 0; i < snp_positions.size(); ++i)
        ld[i] = pair_value(info, bld, static_cast<uint64_t>(info.snp_include[snp_positions[i]]), t);
}

// Looks up each pair above the diagonal once and mirrors it, so k SNPs take k(k - 1)/2 lookups.
// With root set, stored squares become absolute correlations; the sign cannot be recovered.
void read_bld_ld_matrix(Eigen::MatrixXd& ld, const LdSnpInfo& info, std::FILE* bld,
                        const std::vector<int>& snp_positions, bool root) {
    const Eigen::Index k = static_cast<Eigen::Index>(snp_positions.size());
    ld.resize(k, k);
    if (k == 0) return;
    check_positions(info, snp_positions);
    for (Eigen::Index i = 0; i < k; ++i) {
        ld(i, i) = 1.0;
        const uint64_t a = static_cast<uint64_t>(info.snp_include[snp_positions[i]]);
        for (Eigen::Index j = i + 1; j < k; ++j) {
            float v = pair_value(info, bld, a, static_cast<uint64_t>(info.snp_include[snp_positions[j]]));
            // The range check lets negative values through, and their square root would be NaN,
            // hence the floor at 0.
            if (root) v = std::sqrt(std::max(v, 0.0f));  // an r-squared value is never negative
            ld(i, j) = ld(j, i) = static_cast<double>(v);
        }
    }
}

// row is a row of the file, not a position in snp_include. Value j belongs to row + 1 + j, and
// values is resized to the number of stored partners, which is 0 for the last row.
void read_bld_snp_values_by_index(const LdSnpInfo& info, std::FILE* bld, uint64_t row, std::vector<float>& values) {
    if (row >= info.snp_num || info.pair_offsets.size() != info.snp_num + 1)
        fail_stdout(format_text("ERROR: row %" PRIu64 " is outside the LD file.\n", row));
    const uint64_t k = partners(info, row);
    values.resize(k);
    if (k > 0 &&
        !read_at(bld, bld_value_position(info.snp_num, info.pair_offsets[row]), values.data(), k * sizeof(float)))
        fail_stdout("ERROR: File read failed!\n");
}

// snp_map covers the rows in use, so a SNP dropped by a selection is reported as not found even
// though the file has it.
void read_bld_snp_values_by_name(const LdSnpInfo& info, std::FILE* bld, const std::string& name,
                                 std::vector<float>& values) {
    auto it = info.snp_map.find(name);
    if (it == info.snp_map.end()) fail_stdout(format_text("ERROR: can't find SNP %s.\n", name.c_str()));
    read_bld_snp_values_by_index(info, bld, static_cast<uint64_t>(it->second), values);
}

namespace {

// The chromosome, position and name cells of SNP row s, each followed by a tab.
void append_snp_cells(std::string& text, const LdSnpInfo& info, uint64_t s) {
    append_integer(text, info.snp_chr[s]);
    text += '\t';
    append_integer(text, info.snp_bp[s]);
    text += '\t';
    text += info.snp_name[s].c_str();  // up to a NUL, as the table has always had it
    text += '\t';
}

// Appends the line of the pair of SNP rows a and b with LD value v.
void append_pair(std::string& text, const LdSnpInfo& info, uint64_t a, uint64_t b, float v) {
    // query_bld reads whole rows without passing through pair_value, so this is where those values
    // are checked.
    check_ld_value(v, a, b);
    append_snp_cells(text, info, a);
    append_snp_cells(text, info, b);
    append_number(text, static_cast<double>(v), NumberForm::General, 6);
    text += '\n';
}

// With one SNP t selected: its stored pairs with earlier rows of its
// chromosome closer than wind_kb, in ascending row order.
uint64_t write_earlier_pairs(FileWriter& out, const LdSnpInfo& info, std::FILE* bld, uint64_t t, int wind_kb) {
    // Widened before multiplying: from 2147484 kb on, the product no longer fits a 32-bit int.
    const int64_t wind = static_cast<int64_t>(wind_kb) * 1000;
    std::vector<uint64_t> rows;
    // The test sees k before it is decremented, so the body runs from t - 1 down to 0, and not at
    // all for t = 0.
    for (uint64_t k = t; k-- > 0;) {
        // Stopping at the first row outside relies on the table being sorted by chromosome and
        // position. The limit is exclusive: at 1000 kb a distance of 999999 is kept and 1000000
        // ends the walk.
        if (info.snp_chr[k] != info.snp_chr[t] ||
            static_cast<int64_t>(info.snp_bp[t]) - static_cast<int64_t>(info.snp_bp[k]) >= wind)
            break;
        // A row that does not reach t is passed over without ending the walk, since an earlier row
        // may store more partners.
        if (t - k <= partners(info, k)) rows.push_back(k);
    }
    std::string text;
    // The rows were gathered from t downwards, so they are written in reverse.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        append_pair(text, info, *it, t, pair_value(info, bld, *it, t));
    out.write(text);
    return rows.size();
}

}  // namespace

// Writes the pairs stored under each selected row; the partner itself need not be selected. The
// .esi table comes first, then the header, the selection and the offsets, and the output is opened
// last, so that a bad input or an empty selection ends the run before a table is begun.
void query_bld(const Options& opt) {
    const std::string esi = opt.bld + ".esi";
    const std::string bld_path = opt.bld + ".bld";
    check_outputs_against_inputs({opt.out_prefix}, command_line_inputs(opt));
    LdSnpInfo info;
    read_ld_esi_file(info, esi);
    std::FILE* bld = std::fopen(bld_path.c_str(), "rb");
    if (!bld) fail_stdout(format_text("Error: can't open file %s.\n", bld_path.c_str()));
    FileWriter out;
    bool opened = false;
    try {
        std::vector<int32_t> header;
        read_header_words(bld, bld_path, header);
        // The smaller of the file's window and the requested one, in kb. It affects only the walk
        // to earlier rows for a single SNP.
        const int wind = std::min(header[3], opt.ld_wind);
        apply_ld_snp_selection_flags(info, opt.extract_snp, opt.exclude_snp, opt.probe_sel.chr, opt.snp_sel,
                                     opt.snp_rm);
        if (info.snp_include.empty()) fail_stdout("Error: no SNP included.\n");
        std::printf(header[0] != 0 ? "\nReading ld r-squared from binary file %s...\n"
                                   : "\nReading ld r from binary file %s...\n",
                    bld_path.c_str());
        read_pair_offsets(bld, bld_path, header, info);
        uint64_t largest = 0;
        // The longest row sets the buffer's capacity once, so the resizes below do not reallocate.
        for (uint64_t i = 0; i < info.snp_num; ++i) largest = std::max(largest, partners(info, i));
        if (!out.open(opt.out_prefix))
            fail_stdout(format_text("Error: Failed to open file %s.\n", opt.out_prefix.c_str()));
        // Marks that there is a table to discard; a failure before this point leaves the output
        // alone.
        opened = true;
        out.write(header[0] == 0 ? "CHR_A\tBP_A\tSNP_A\tCHR_B\tBP_B\tSNP_B\tR\n"
                                 : "CHR_A\tBP_A\tSNP_A\tCHR_B\tBP_B\tSNP_B\tR2\n");
        std::vector<float> values;
        values.reserve(largest);
        std::string text;  // the lines of one SNP row
        uint64_t lines = 0;
        // A row stores partners after it only, so a lone SNP's pairs with earlier rows must be
        // sought in those rows. Written first, they keep the table in row order.
        if (info.snp_include.size() == 1)
            lines += write_earlier_pairs(out, info, bld, static_cast<uint64_t>(info.snp_include[0]), wind);
        for (int row : info.snp_include) {
            const uint64_t a = static_cast<uint64_t>(row);
            const uint64_t k = partners(info, a);
            values.resize(k);
            if (k > 0 &&
                !read_at(bld, bld_value_position(info.snp_num, info.pair_offsets[a]), values.data(), k * sizeof(float)))
                read_failed(bld_path);
            text.clear();
            for (uint64_t j = 0; j < k; ++j) append_pair(text, info, a, a + 1 + j, values[j]);
            out.write(text);
            lines += k;
        }
        // Closed inside the try block, so that an error thrown while closing also discards the
        // table.
        out.close();
        std::fclose(bld);
        // Cleared so that the handler below cannot close the stream a second time.
        bld = nullptr;
        std::printf("%ld pairs of ld value are saved in the file %s.\n", static_cast<long>(lines),
                    opt.out_prefix.c_str());
    } catch (...) {
        if (opened) out.discard();  // a cut table must not look complete
        if (bld) std::fclose(bld);
        throw;
    }
}
