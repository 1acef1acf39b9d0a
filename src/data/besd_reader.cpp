// Reading the included values of a .besd file into EqtlData, and the
// compaction of its tables to the include lists.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "common/error.h"
#include "common/value_text.h"
#include "data/besd_format.h"
#include "data/besd_stream.h"
#include "data/summary_io.h"

namespace {
// Swapping with empty temporaries gives the memory back, which clear() would not do. The old
// values are therefore gone before the new ones are allocated, and a reload does not hold both
// sets at once.
void clear_values(EqtlData& e) {
    std::vector<uint64_t>().swap(e.sparse_offsets);
    UnsetVector<uint32_t>().swap(e.sparse_snp_index);
    UnsetVector<float>().swap(e.sparse_values);
    e.sparse_store.reset();
    std::vector<std::vector<float>>().swap(e.dense_beta);
    std::vector<std::vector<float>>().swap(e.dense_se);
    e.value_num = 0;
    e.layout = ValueLayout::None;
}

void read_dense(EqtlData& e, BinaryReader& r, const BesdLayout& l, bool whole, bool verbose) {
    const uint64_t pi = e.probe_include.size(), si = e.snp_include.size();
    // Each pair takes 8 bytes, a float effect and a float SE. The product is formed in 128 bits so
    // that large counts cannot wrap. For 20000 probes and 1000000 SNPs it is 160000000000 bytes,
    // above the 2^33 limit, and the shift by 30 prints 149.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(8) * pi * si;
    if (bytes > (static_cast<unsigned __int128>(1) << 33))
        std::printf("WARNING: %llu GB should be allocated for your besd file.\n",
                    static_cast<unsigned long long>(bytes >> 30));
    e.dense_beta.assign(pi, std::vector<float>(si));
    e.dense_se.assign(pi, std::vector<float>(si));
    const uint64_t s = l.snp_count;
    if (whole) {
        // Straight into the record, probe by probe: no buffer beyond the values.
        // The progress shows whatever `verbose` says; it governs only the
        // opening and closing lines.
        double threshold = 0;
        // In a whole read the include lists are the identity, so p is both the file's probe number
        // and the place in the record.
        for (uint64_t p = 0; p < pi; ++p) {
            read_dense_probe(r, l, p, e.dense_beta[p].data(), e.dense_se[p].data());
            int k = static_cast<int>(std::min<uint64_t>(p, INT32_MAX));
            show_progress_percent(k, threshold, static_cast<int>(std::min<uint64_t>(pi, INT32_MAX)));
        }
        if (verbose) print_besd_read_closing(l.format, true, l.probe_count, s, r.path());
        return;
    }
    // Holds one full probe of the file, S betas followed by S SEs. The file is read by whole
    // probes even when few SNPs are included, and the loop below picks those out in include-list
    // order.
    std::vector<float> column(2 * s);
    for (uint64_t k = 0; k < pi; ++k) {
        read_dense_probe(r, l, static_cast<uint64_t>(e.probe_include[k]), column.data(), column.data() + s);
        float* beta = e.dense_beta[k].data();
        float* se = e.dense_se[k].data();
        for (uint64_t j = 0; j < si; ++j) {
            const uint64_t snp = static_cast<uint64_t>(e.snp_include[j]);
            beta[j] = column[snp];
            se[j] = column[s + snp];
        }
    }
    if (verbose) print_besd_read_closing(l.format, false, pi, si, r.path());
}

void read_sparse_partial(EqtlData& e, BinaryReader& r, const BesdLayout& l) {
    // Built before any value is read, so a SNP included twice throws here and not halfway through
    // the file.
    const std::vector<int32_t> pos = besd_snp_positions(e);
    const size_t pi = e.probe_include.size();
    e.sparse_offsets.assign(2 * pi + 1, 0);
    std::vector<uint32_t> rows;
    std::vector<float> values;
    for (size_t k = 0; k < pi; ++k) {
        read_sparse_probe(r, l, static_cast<uint64_t>(e.probe_include[k]), rows, values);
        uint64_t kept = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            // Maps the file's row to its place in the include list, which is the row the SNP will
            // have once the tables are compacted. With snp_include {5, 2}, file row 5 is stored as
            // 0 and file row 2 as 1.
            const int32_t j = pos[rows[i]];
            if (j < 0) continue;
            e.sparse_snp_index.push_back(static_cast<uint32_t>(j));
            e.sparse_values.push_back(values[i]);
            ++kept;
        }
        // Both halves list the same SNPs, so kept is even.
        e.sparse_offsets[2 * k + 1] = e.sparse_offsets[2 * k] + kept / 2;
        // Offsets run on from the previous probe's end. If that end is 10 and 4 entries are kept,
        // the betas lie in [10, 12) and the SEs in [12, 14). A probe with nothing kept repeats the
        // previous end.
        e.sparse_offsets[2 * k + 2] = e.sparse_offsets[2 * k] + kept;
    }
    e.value_num = e.sparse_values.size();
}

void read_sparse(EqtlData& e, BinaryReader& r, BesdLayout& l, bool whole, bool verbose, int threads) {
    if (whole) {
        if (besd_reads_into_store(l, threads))
            e.sparse_store = read_sparse_store(r, l, threads);
        else
            read_sparse_all(r, l, e.sparse_snp_index, e.sparse_values);
        // Must follow the reads above, which find the probes through the offsets in l. Afterwards
        // l no longer describes the file's columns, and only its plain fields, such as format, are
        // still used.
        e.sparse_offsets.swap(l.column_offsets);
        e.value_num = l.value_count;
    } else {
        read_sparse_partial(e, r, l);
    }
    if (verbose) print_besd_read_closing(l.format, whole, e.probe_include.size(), e.snp_include.size(), r.path());
}
}  // namespace

// The include lists are checked before the old values are released, so a bad list throws while e
// still has its former values. The tables of e must already be loaded, because their counts are
// what check_besd compares the file with.
void read_besd_file(EqtlData& e, const std::string& file, bool verbose, int threads) {
    const ReadingScope reading(file);
    check_besd_include_lists(e);
    // Only exactly every row in file order is a whole read; repeats or another
    // order go through the partial path and the compaction.
    const bool whole = besd_read_is_whole(e);
    clear_values(e);
    BinaryReader r;
    BesdLayout l;
    open_besd_file(r, file);
    if (verbose) std::printf("Reading eQTL summary data from [%s].\n", file.c_str());
    check_besd(r, e.snp_num, e.probe_num, l);
    if (besd_format_is_sparse(l.format)) {
        read_sparse(e, r, l, whole, verbose, threads);
        e.layout = ValueLayout::Sparse;
    } else {
        read_dense(e, r, l, whole, verbose);
        e.layout = ValueLayout::Dense;
    }
    r.close();
    // Compaction comes last because the partial reads use the include lists as row numbers of the
    // file. The values are already in include-list order, so gathering the table rows in that
    // order makes both agree.
    if (!whole) {
        compact_epi_to_include_list(e);
        compact_esi_to_include_list(e);
    }
}

namespace {
template <class T>
void keep_rows(T& v, const std::vector<int>& include) {
    // Gathers into a new container because the list may be in any order or repeat a row, and
    // moving rows in place could overwrite one still needed. With include {2, 0}, the rows a, b, c
    // become c, a. Indices are not checked here.
    T kept;
    kept.reserve(include.size());
    for (int i : include) kept.push_back(v[static_cast<size_t>(i)]);
    std::swap(v, kept);
}

void rebuild(std::vector<int>& include, NameMap& map, const std::vector<std::string>& names) {
    // Overwrites the include list with 0 .. n-1, n being the number of names left, and points each
    // name at its new row.
    include.resize(names.size());
    map.clear();
    map.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        include[i] = static_cast<int>(i);
        map.emplace(names[i], static_cast<int>(i));
    }
}
}  // namespace

void compact_epi_to_include_list(EqtlData& e) {
    // A reference to the very list that rebuild overwrites, so every column has to be gathered
    // before rebuild is called.
    const std::vector<int>& inc = e.probe_include;
    e.probe_num = inc.size();
    keep_rows(e.probe_chr, inc);
    keep_rows(e.probe_name, inc);
    keep_rows(e.probe_gd, inc);
    keep_rows(e.probe_bp, inc);
    keep_rows(e.probe_gene, inc);
    keep_rows(e.probe_orientation, inc);
    // The two hybridization columns may be empty, and gathering from an empty column would index
    // past its end.
    if (!e.hybridization_start.empty()) keep_rows(e.hybridization_start, inc);
    if (!e.hybridization_end.empty()) keep_rows(e.hybridization_end, inc);
    rebuild(e.probe_include, e.probe_map, e.probe_name);
}

void compact_esi_to_include_list(EqtlData& e) {
    const std::vector<int>& inc = e.snp_include;
    e.snp_num = inc.size();
    keep_rows(e.snp_chr, inc);
    keep_rows(e.snp_name, inc);
    keep_rows(e.snp_gd, inc);
    keep_rows(e.snp_bp, inc);
    keep_rows(e.snp_allele1, inc);
    keep_rows(e.snp_allele2, inc);
    keep_rows(e.snp_freq, inc);
    // From here on inc, which refers to this same list, no longer holds the old row numbers, so no
    // column may be gathered below this point. The map is then made from the compacted names and
    // the new rows.
    e.snp_include.resize(e.snp_name.size());
    for (size_t i = 0; i < e.snp_name.size(); ++i) e.snp_include[i] = static_cast<int>(i);
    e.snp_map.assign(e.snp_name, e.snp_include);
}
