/*
 * Reads the three files of a BESD set into plain vectors and checks the layout on the way. The
 * .esi and .epi lines come first, because their counts must agree with the .besd header before any
 * size is worked out from it. The format word then selects the dense or the sparse branch, and
 * both fill probes with the present pairs. Problems are reported through the error string, not
 * thrown; a later one may replace an earlier one, so callers should test only whether it is empty.
 */
#include "support/besd_read_back.h"

#include <cmath>
#include <cstring>
#include <set>

#include "support/temp_files.h"

namespace {
// Copying the bytes avoids unaligned reads. There is no bounds check, so the file size has to be
// checked before each use.
template <class T>
T at(const std::string& b, uint64_t off) {
    T v;
    std::memcpy(&v, b.data() + off, sizeof v);
    return v;
}
}  // namespace

std::vector<std::vector<std::string>> read_back_tab_lines(const std::string& path, std::string& error) {
    std::vector<std::vector<std::string>> lines;
    if (!file_exists(path)) {
        error = "missing " + path;
        return lines;
    }
    const std::string text = read_file(path);
    if (!text.empty() && text.back() != '\n') error = path + " does not end with a line end";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::vector<std::string> fields;
        size_t a = pos;
        for (;;) {
            size_t t = text.find('\t', a);
            // A tab found after the line end belongs to a later line, so the rest of this line is
            // its last field. An empty line gives one empty field.
            if (t == std::string::npos || t > nl) {
                fields.push_back(text.substr(a, nl - a));
                break;
            }
            fields.push_back(text.substr(a, t - a));
            a = t + 1;
        }
        lines.push_back(fields);
        pos = nl + 1;
    }
    return lines;
}

ReadBackBesd read_back_besd(const std::string& prefix) {
    ReadBackBesd r;
    r.esi = read_back_tab_lines(prefix + ".esi", r.error);
    r.epi = read_back_tab_lines(prefix + ".epi", r.error);
    if (!r.error.empty()) return r;
    if (!file_exists(prefix + ".besd")) {
        r.error = "missing .besd";
        return r;
    }
    const std::string b = read_file(prefix + ".besd");
    r.file_size = b.size();
    if (b.size() < 64) {
        r.error = "short header";
        return r;
    }
    r.format_word = at<int32_t>(b, 0);
    r.sample_size = at<int32_t>(b, 4);
    r.snp_count = at<int32_t>(b, 8);
    r.probe_count = at<int32_t>(b, 12);
    for (int i = 4; i < 16; ++i) r.reserved.push_back(at<int32_t>(b, 4 * i));
    // A negative count becomes a huge unsigned number here and fails the comparison with the line
    // counts.
    const uint64_t S = static_cast<uint64_t>(r.snp_count), P = static_cast<uint64_t>(r.probe_count);
    if (S != r.esi.size() || P != r.epi.size()) {
        r.error = "header counts differ from the .esi/.epi lines";
        return r;
    }
    r.probes.resize(P);
    if (r.format_word == 5) {
        // Each probe has S betas followed by S SEs of 4 bytes: 3 SNPs and 2 probes make 64 + 48 =
        // 112 bytes.
        if (b.size() != 64 + 8 * S * P) {
            r.error = "dense size";
            return r;
        }
        for (uint64_t p = 0; p < P; ++p)
            for (uint64_t s = 0; s < S; ++s) {
                float beta = at<float>(b, 64 + 8 * p * S + 4 * s);
                float se = at<float>(b, 64 + 8 * p * S + 4 * S + 4 * s);
                if (std::fabs(se + 9.0f) > 1e-6f)
                    r.probes[p].push_back({static_cast<uint32_t>(s), beta, se});
                else if (beta != -9.0f)
                    r.error = "a missing pair whose beta is not -9";
            }
        return r;
    }
    if (r.format_word != 3) {
        r.error = "format word";
        return r;
    }
    if (b.size() < 72 + 8 * (2 * P + 1)) {
        r.error = "short sparse file";
        return r;
    }
    // The value count follows the 64-byte header, then come 2P + 1 offsets, V row ids and V
    // values. One probe with two pairs has V = 4 and takes 72 + 24 + 32 = 128 bytes.
    const uint64_t V = at<uint64_t>(b, 64);
    r.value_count = V;
    if (b.size() != 72 + 8 * (2 * P + 1) + 8 * V) {
        r.error = "sparse size";
        return r;
    }
    for (uint64_t i = 0; i <= 2 * P; ++i) r.offsets.push_back(at<uint64_t>(b, 72 + 8 * i));
    if (r.offsets[0] != 0 || r.offsets[2 * P] != V) r.error = "first or last offset";
    const uint64_t rows = 72 + 8 * (2 * P + 1), values = rows + 4 * V;
    for (uint64_t p = 0; p < P && r.error.empty(); ++p) {
        const uint64_t a = r.offsets[2 * p], m = r.offsets[2 * p + 1], e = r.offsets[2 * p + 2];
        // Both halves must be equally long and end within V, which keeps the reads below inside
        // the file.
        if (m < a || e < m || m - a != e - m || e > V) {
            r.error = "offsets of probe " + std::to_string(p);
            break;
        }
        std::set<uint32_t> seen;
        for (uint64_t i = a; i < m; ++i) {
            uint32_t row = at<uint32_t>(b, rows + 4 * i);
            // i - a + m is the same pair in the SE half: with a = 0 and m = 2, entry 1 pairs with
            // entry 3.
            if (row != at<uint32_t>(b, rows + 4 * (i - a + m))) r.error = "halves differ";
            if (row >= S) r.error = "row id beyond the SNPs";
            if (!seen.insert(row).second) r.error = "a SNP stored twice in one probe";
            float se = at<float>(b, values + 4 * (i - a + m));
            if (std::fabs(se + 9.0f) <= 1e-6f) r.error = "a missing pair stored";
            r.probes[p].push_back({row, at<float>(b, values + 4 * i), se});
        }
    }
    return r;
}
