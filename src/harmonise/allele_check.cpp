// Allele harmonisation of a PLINK reference, GWAS data and QTL data, the
// realignment after MAF pruning and the GWAS compaction.
#include "harmonise/allele_check.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "common/error.h"
#include "common/parallel_jobs.h"
#include "common/value_text.h"
#include "data/summary_data.h"
#include "genotype/bfile.h"
#include "harmonise/allele_match_internal.h"
#include "harmonise/name_lookup_internal.h"

using namespace harmonise_detail;

namespace {

const char* const kOpening =
    "Checking the consistency of the alleles of each SNP between pairwise data sets (including "
    "the GWAS summary data, the eQTL summary data and the LD reference data).";

struct CommonSnp {
    int ref_row;
    int gwas_row;
    int eqtl_row;
};

enum class CommonResult { found, none_with_gwas, none_with_eqtl };

// The rows of one part of the reference SNPs in the GWAS and QTL data.
// Each name is first tried at the row after the previous match (inputs
// sorted alike, the common case, thus need no hashing); the names that miss
// are looked up by hash a block at a time, their first loads prefetched.
// The guess only saves work: every row is the one row_of gives.
class CommonScan {
  public:
    CommonScan(const BfileData& ref, const RowFinder& gwas, const RowFinder& eqtl, const std::vector<int>* include)
        : ref_(ref), gwas_(gwas), eqtl_(eqtl), include_(include) {}

    // Appends the common SNPs of reference positions [first, first + count)
    // to out; the number of those present in the GWAS data.
    size_t scan(size_t first, size_t count, std::vector<CommonSnp>& out) {
        size_t with_gwas = 0;
        for (size_t b = 0; b < count; b += kBlock) {
            const size_t n = std::min(kBlock, count - b);
            guess_block(first + b, n);
            look_up_misses(first + b);
            for (size_t j = 0; j < n; ++j) {
                if (g_[j] < 0) continue;
                ++with_gwas;
                last_g_ = g_[j];
                if (e_[j] < 0) continue;
                last_e_ = e_[j];
                out.push_back({ref_row(first + b + j), g_[j], e_[j]});
            }
        }
        return with_gwas;
    }

  private:
    static constexpr size_t kBlock = 256;
    int ref_row(size_t i) const { return include_ ? (*include_)[i] : static_cast<int>(i); }
    std::string_view name(size_t i) const { return ref_.snp_name[static_cast<size_t>(ref_row(i))]; }

    // Rows by guess; the positions whose row stays unknown go to misses_.
    void guess_block(size_t first, size_t n) {
        misses_.clear();
        int g_next = last_g_ + 1, e_next = last_e_ + 1;
        for (size_t j = 0; j < n; ++j) {
            const std::string_view key = name(first + j);
            g_[j] = gwas_.row_if_at(key, g_next);
            e_[j] = RowFinder::kUnknown;
            if (g_[j] == RowFinder::kUnknown) {
                misses_.push_back(static_cast<int>(j));
                continue;
            }
            if (g_[j] < 0) continue;
            g_next = g_[j] + 1;
            e_[j] = eqtl_.row_if_at(key, e_next);
            if (e_[j] == RowFinder::kUnknown)
                misses_.push_back(static_cast<int>(j));
            else if (e_[j] >= 0)
                e_next = e_[j] + 1;
        }
    }
    void look_up_misses(size_t first) {
        visit_name_hashes(
            misses_.size(), [&](size_t m) { return name(first + static_cast<size_t>(misses_[m])); },
            [&](uint64_t h) {
                gwas_.prefetch(h);
                eqtl_.prefetch(h);
            },
            [&](size_t m, uint64_t h) {
                const size_t j = static_cast<size_t>(misses_[m]);
                const std::string_view key = name(first + j);
                if (g_[j] == RowFinder::kUnknown) g_[j] = gwas_.row_of(key, h);
                if (g_[j] >= 0 && e_[j] == RowFinder::kUnknown) e_[j] = eqtl_.row_of(key, h);
            });
    }

    const BfileData& ref_;
    const RowFinder& gwas_;
    const RowFinder& eqtl_;
    const std::vector<int>* include_;
    int last_g_ = -1, last_e_ = -1;  // the rows of the last common SNP found
    int g_[kBlock] = {}, e_[kBlock] = {};
    std::vector<int> misses_;
};

// The SNPs of the reference (include order, or all rows when neither the
// reference nor the QTL data is narrowed) present in the GWAS data (any row)
// and among the QTL SNPs, with their rows. The lookups only read: on several
// threads each takes a part of the reference, and the parts are left in order
// in `parts_out` (common stays empty); in one part they go to common.
CommonResult find_common_snps(const BfileData& ref, const GwasData& gwas, const EqtlData& eqtl, bool narrowed,
                              std::vector<CommonSnp>& common, int threads,
                              std::vector<std::vector<CommonSnp>>* parts_out = nullptr) {
    common.clear();
    const RowFinder gwas_rows(gwas.snp_name, gwas.snp_map, nullptr);
    const RowFinder eqtl_rows(eqtl.snp_name, eqtl.snp_map, narrowed ? &eqtl.snp_include : nullptr);
    const size_t n = narrowed ? ref.snp_include.size() : ref.snp_name.size();
    const std::vector<int>* include = narrowed ? &ref.snp_include : nullptr;
    // At least one part: a reference without SNPs is one empty part.
    const uint64_t parts =
        threads > 1 && parts_out ? std::clamp<uint64_t>(n, 1, static_cast<uint64_t>(threads) * 4) : 1;
    std::vector<std::vector<CommonSnp>> found(parts > 1 ? parts : 0);
    std::vector<size_t> with_gwas(parts, 0);
    auto scan = [&](uint64_t k, std::vector<CommonSnp>& out) {
        const size_t first = part_start(n, parts, k), count = part_start(n, parts, k + 1) - first;
        out.reserve(count);
        CommonScan part(ref, gwas_rows, eqtl_rows, include);
        with_gwas[k] = part.scan(first, count, out);
    };
    if (parts <= 1) {
        scan(0, common);
    } else {
        run_parallel_jobs(threads, static_cast<int64_t>(parts),
                          [&](int, int64_t k) { scan(static_cast<uint64_t>(k), found[static_cast<size_t>(k)]); });
    }
    size_t found_count = common.size();
    for (const std::vector<CommonSnp>& f : found) found_count += f.size();
    if (parts > 1) parts_out->swap(found);
    size_t any_with_gwas = 0;
    for (size_t w : with_gwas) any_with_gwas += w;
    if (any_with_gwas == 0) return CommonResult::none_with_gwas;
    return found_count == 0 ? CommonResult::none_with_eqtl : CommonResult::found;
}

bool is_narrowed(const BfileData& ref, const EqtlData& eqtl) {
    return ref.snp_include.size() < static_cast<size_t>(ref.snp_num) || eqtl.snp_include.size() < eqtl.snp_num;
}

// The decision table for one SNP: dropped (0), or kept with the GWAS and/or
// the reference alleles to swap.
enum : char { kKeep = 1, kSwapGwas = 2, kSwapRef = 4 };
char alignment_of(const BfileData& ref, const GwasData& gwas, const EqtlData& eqtl, const CommonSnp& c) {
    const std::string_view q1 = eqtl.snp_allele1[c.eqtl_row];
    const std::string_view q2 = eqtl.snp_allele2[c.eqtl_row];
    const AlleleMatch rm = compare_alleles(ref.allele1[c.ref_row], ref.allele2[c.ref_row], q1, q2);
    if (rm == AlleleMatch::none) return 0;
    const AlleleMatch gm = compare_alleles(gwas.allele1[c.gwas_row], gwas.allele2[c.gwas_row], q1, q2);
    if (gm == AlleleMatch::none) return 0;
    return static_cast<char>(kKeep | (gm == AlleleMatch::swapped ? kSwapGwas : 0) |
                             (rm == AlleleMatch::swapped ? kSwapRef : 0));
}

// Applies a decision; false when the SNP is dropped.
// full_flip: a GWAS flip also exchanges alleles and flips the frequency.
bool apply_alignment(BfileData& ref, GwasData& gwas, const CommonSnp& c, char how, bool full_flip) {
    if (!(how & kKeep)) return false;
    if (how & kSwapGwas) {
        if (full_flip)
            flip_gwas_row(gwas, c.gwas_row);
        else
            gwas.beta[c.gwas_row] = -gwas.beta[c.gwas_row];
    }
    if (how & kSwapRef) swap_ref_allele(ref, static_cast<size_t>(c.ref_row));
    return true;
}

// The common SNPs joined in order.
std::vector<CommonSnp> joined(const std::vector<std::vector<CommonSnp>>& parts) {
    size_t n = 0;
    for (const auto& p : parts) n += p.size();
    std::vector<CommonSnp> all;
    all.reserve(n);
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The full-flip rebuild straight from the parts of find_common_snps, on
// several threads: each part makes its decisions (which only read) and counts
// its kept SNPs and whether its rows ascend. When no reference or GWAS row
// comes twice in all, each part fills its stretch of the lists and makes its
// flips, exchanging GWAS allele texts that both sit in their cells (no shared
// store grows); the other exchanges follow in order on the calling thread.
// Returns false, changing nothing, when a row comes twice: the caller then
// rebuilds in order.
bool rebuild_lists_from_parts(BfileData& ref, GwasData& gwas, EqtlData& eqtl,
                              const std::vector<std::vector<CommonSnp>>& parts, int threads) {
    const size_t count = parts.size();
    std::vector<std::vector<char>> how(count);
    std::vector<size_t> at(count + 1, 0);
    std::vector<char> ascend(count, 1);
    run_parallel_jobs(threads, static_cast<int64_t>(count), [&](int, int64_t job) {
        const size_t k = static_cast<size_t>(job);
        const std::vector<CommonSnp>& part = parts[k];
        how[k].resize(part.size());
        size_t kept = 0;
        for (size_t i = 0; i < part.size(); ++i) {
            how[k][i] = alignment_of(ref, gwas, eqtl, part[i]);
            kept += (how[k][i] & kKeep) ? 1 : 0;
            if (i > 0 && (part[i].ref_row <= part[i - 1].ref_row || part[i].gwas_row <= part[i - 1].gwas_row))
                ascend[k] = 0;
        }
        at[k + 1] = kept;
    });
    const CommonSnp* last = nullptr;
    for (size_t k = 0; k < count; ++k) {
        if (!ascend[k]) return false;
        if (parts[k].empty()) continue;
        const CommonSnp& first = parts[k].front();
        if (last && (first.ref_row <= last->ref_row || first.gwas_row <= last->gwas_row)) return false;
        last = &parts[k].back();
    }
    for (size_t k = 0; k < count; ++k) at[k + 1] += at[k];
    ref.snp_include.resize(at[count]);
    gwas.snp_include.resize(at[count]);
    eqtl.snp_include.resize(at[count]);
    std::vector<std::vector<int>> long_swaps(count);  // GWAS rows whose texts an exchange moves to the store
    run_parallel_jobs(threads, static_cast<int64_t>(count), [&](int, int64_t job) {
        const size_t k = static_cast<size_t>(job);
        size_t o = at[k];
        for (size_t i = 0; i < parts[k].size(); ++i) {
            const char h = how[k][i];
            if (!(h & kKeep)) continue;
            const CommonSnp& c = parts[k][i];
            if (h & kSwapGwas) {
                const size_t g = static_cast<size_t>(c.gwas_row);
                gwas.beta[g] = -gwas.beta[g];
                gwas.freq[g] = flip_freq(gwas.freq[g]);
                if (gwas.allele1.in_cell(g) && gwas.allele2.in_cell(g))
                    swap_texts(gwas.allele1, g, gwas.allele2, g);
                else
                    long_swaps[k].push_back(c.gwas_row);
            }
            if (h & kSwapRef) swap_ref_allele(ref, static_cast<size_t>(c.ref_row));
            ref.snp_include[o] = c.ref_row;
            gwas.snp_include[o] = c.gwas_row;
            eqtl.snp_include[o] = c.eqtl_row;
            ++o;
        }
    });
    for (const std::vector<int>& rows : long_swaps)
        for (int g : rows) swap_texts(gwas.allele1, static_cast<size_t>(g), gwas.allele2, static_cast<size_t>(g));
    return true;
}

void rebuild_lists(BfileData& ref, GwasData& gwas, EqtlData& eqtl, const std::vector<CommonSnp>& common,
                   bool full_flip) {
    ref.snp_include.clear();
    gwas.snp_include.clear();
    eqtl.snp_include.clear();
    ref.snp_include.reserve(common.size());
    gwas.snp_include.reserve(common.size());
    eqtl.snp_include.reserve(common.size());
    for (const CommonSnp& c : common) {
        if (!apply_alignment(ref, gwas, c, alignment_of(ref, gwas, eqtl, c), full_flip)) continue;
        ref.snp_include.push_back(c.ref_row);
        gwas.snp_include.push_back(c.gwas_row);
        eqtl.snp_include.push_back(c.eqtl_row);
    }
}

// Row i of the column becomes old row rows[i]; an empty column stays empty.
// rows hold only values below `needed`.
template <class Column>
void compact_column(Column& column, const std::vector<int>& rows, size_t needed) {
    if (column.empty()) return;
    if (column.size() < needed)
        throw_message(format_text("Error: a GWAS column holds %ld rows where %ld are needed.", as_long(column.size()),
                                  as_long(needed)));
    Column out;
    out.reserve(rows.size());
    for (int r : rows) out.push_back(column[r]);
    std::swap(column, out);
}

// True when compacting to rows changes nothing: rows are 0 .. n-1 for the n
// rows held, every column is empty or n long, and the name map names every row.
bool keeps_every_row(const GwasData& gwas, const std::vector<int>& rows) {
    const size_t n = gwas.snp_name.size();
    if (rows.size() != n || gwas.snp_map.size() != n) return false;
    for (size_t column : {gwas.allele1.size(), gwas.allele2.size(), gwas.freq.size(), gwas.beta.size(), gwas.se.size(),
                          gwas.p.size(), gwas.n.size(), gwas.snp_bp.size()})
        if (column != 0 && column != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (rows[i] != static_cast<int>(i)) return false;
    return true;
}

}  // namespace

void check_reference_gwas_eqtl_alleles(BfileData& ref, GwasData& gwas, EqtlData& eqtl, int threads) {
    std::printf("%s\n", kOpening);
    const bool narrowed = is_narrowed(ref, eqtl);
    std::vector<CommonSnp> common;
    std::vector<std::vector<CommonSnp>> parts;  // on several threads: the lookups' parts, not joined
    switch (find_common_snps(ref, gwas, eqtl, narrowed, common, threads, threads > 1 ? &parts : nullptr)) {
        case CommonResult::none_with_gwas:
            throw_message(narrowed ? "Error: no SNPs in common between reference data and GWAS data."
                                   : "Error: no SNPs in common  between reference data and GWAS data.");
        case CommonResult::none_with_eqtl:
            throw_message("Error: no SNPs in common.");
        case CommonResult::found:
            break;
    }
    if (parts.empty())
        rebuild_lists(ref, gwas, eqtl, common, true);
    else if (!rebuild_lists_from_parts(ref, gwas, eqtl, parts, threads))
        rebuild_lists(ref, gwas, eqtl, joined(parts), true);
    std::printf("%ld SNPs are included after allele checking. \n", as_long(ref.snp_include.size()));
    narrow_reference_map(ref, threads);
}

bool try_check_reference_gwas_eqtl_alleles(BfileData& ref, GwasData& gwas, EqtlData& eqtl) {
    std::printf("%s\n \n", kOpening);
    std::vector<CommonSnp> common;
    if (find_common_snps(ref, gwas, eqtl, is_narrowed(ref, eqtl), common, 1) != CommonResult::found) return false;
    rebuild_lists(ref, gwas, eqtl, common, false);
    std::printf("%ld SNPs are included after allele check. \n", as_long(ref.snp_include.size()));
    narrow_reference_map(ref);
    return true;
}

void check_reference_gwas_eqtl_alleles_in_gwas_order(BfileData& ref, GwasData& gwas, EqtlData& eqtl) {
    std::printf("%s\n \n", kOpening);
    std::vector<CommonSnp> common;
    const int n = static_cast<int>(gwas.snp_include.size());
    double threshold = 0;
    for (int i = 0; i < n; ++i) {
        show_progress_percent(i, threshold, n);
        const int g = gwas.snp_include[i];
        const int e = eqtl.snp_row(gwas.snp_name[g]);
        const auto r = ref.snp_map.find(gwas.snp_name[g].view());
        if (e < 0 || r == ref.snp_map.end()) continue;
        const std::set<std::string_view> alleles = {gwas.allele1[g],        gwas.allele2[g],
                                                    eqtl.snp_allele1[e],    eqtl.snp_allele2[e],
                                                    ref.allele1[r->second], ref.allele2[r->second]};
        if (alleles.size() <= 2) common.push_back({r->second, g, e});
    }
    rebuild_lists(ref, gwas, eqtl, common, false);
    std::printf("%ld SNPs are included after allele checking.\n ", as_long(ref.snp_include.size()));
    narrow_reference_map(ref);
}

void align_gwas_eqtl_to_reference(const BfileData& ref, GwasData& gwas, EqtlData& eqtl) {
    std::vector<int> new_gwas;
    std::vector<int> new_eqtl;
    new_gwas.reserve(ref.snp_include.size());
    new_eqtl.reserve(ref.snp_include.size());
    for (int k : ref.snp_include) {
        if (k < 0 || static_cast<size_t>(k) >= gwas.snp_include.size() ||
            static_cast<size_t>(k) >= eqtl.snp_include.size())
            throw_message(
                format_text("Error: the reference SNP at position %d is not in the GWAS and eQTL SNP lists.", k));
        new_gwas.push_back(gwas.snp_include[k]);
        new_eqtl.push_back(eqtl.snp_include[k]);
    }
    gwas.snp_include.swap(new_gwas);
    eqtl.snp_include.swap(new_eqtl);
}

void compact_gwas_to_include_list(GwasData& gwas, int threads) {
    const std::vector<int>& rows = gwas.snp_include;
    size_t needed = 0;
    for (int r : rows) {
        if (r < 0 || static_cast<size_t>(r) >= gwas.snp_name.size())
            throw_message(
                format_text("Error: GWAS row %d is outside the %ld rows held.", r, as_long(gwas.snp_name.size())));
        needed = std::max(needed, static_cast<size_t>(r) + 1);
    }
    const size_t n = rows.size();
    if (keeps_every_row(gwas, rows)) {
        // Every row stays where it is: the columns and the name map (which then
        // holds every row, as the rebuilt one would) are kept.
        gwas.snp_num = static_cast<uint32_t>(n);
        return;
    }
    // The columns are independent: on several threads each is one job, the
    // first failing column in this order giving the error.
    run_parallel_jobs(threads, 9, [&](int, int64_t column) {
        switch (column) {
            case 0:
                return compact_column(gwas.snp_name, rows, needed);
            case 1:
                return compact_column(gwas.allele1, rows, needed);
            case 2:
                return compact_column(gwas.allele2, rows, needed);
            case 3:
                return compact_column(gwas.freq, rows, needed);
            case 4:
                return compact_column(gwas.beta, rows, needed);
            case 5:
                return compact_column(gwas.se, rows, needed);
            case 6:
                return compact_column(gwas.p, rows, needed);
            case 7:
                return compact_column(gwas.n, rows, needed);
            default:
                return compact_column(gwas.snp_bp, rows, needed);
        }
    });
    gwas.snp_num = static_cast<uint32_t>(n);
    gwas.snp_include.resize(n);
    for (size_t i = 0; i < n; ++i) gwas.snp_include[i] = static_cast<int>(i);
    gwas.snp_map.assign(gwas.snp_name, gwas.snp_include, threads);
}
