/*
 * Builds one list of distinct SNPs and one of distinct probes out of many data sets' index files,
 * then sorts each by chromosome and position. Rows are joined file by file through a name lookup,
 * and the first row seen of a name supplies the record. Where each .esi row went is kept in a
 * scratch file as first-seen places, which the sort leaves as they are; reading a row map
 * translates them through line_of_row. The order is therefore collect, sort once, then read the
 * row maps.
 */
#include "besd/merge/merge_union.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common/error.h"
#include "data/summary_io.h"

namespace {
long as_long(size_t v) { return static_cast<long>(v); }

// Joins the rows of one .esi into the union; place and sign get each row's
// first-seen place and allele sign.
void join_esi(MergeSnpUnion& u, const EqtlData& e, const std::string& file, std::vector<uint32_t>& place,
              std::vector<int8_t>& sign) {
    const size_t n = e.snp_num;
    place.resize(n);
    sign.resize(n);
    // Growing to at least double keeps a long file list from moving all records once per file:
    // with 90 held, a capacity of 100 and 20 new rows, 200 are reserved rather than 110.
    if (u.snps.size() + n > u.snps.capacity()) u.snps.reserve(std::max(u.snps.size() + n, 2 * u.snps.capacity()));
    // Room for the rows at once (no rehash below, so the prefetched slots stay),
    // growing by doubling so that the names are moved O(1) times each.
    if (u.snps.size() + n > u.line_of.capacity())
        u.line_of.reserve(std::max(u.snps.size() + n, 2 * u.line_of.capacity()));
    // The slots of the names a few rows ahead are loaded while this row is joined.
    constexpr size_t kAhead = 16;
    // A ring of hashes: slot r % 16 holds row r's hash until that row is joined, then takes the
    // hash of row r + 16, so this loop hashes each name once.
    uint64_t hashes[kAhead];
    for (size_t r = 0; r < std::min(n, kAhead); ++r) {
        hashes[r] = NameMap::hash_of(e.snp_name[r]);
        u.line_of.prefetch(hashes[r]);
    }
    for (size_t r = 0; r < n; ++r) {
        const std::string_view name = e.snp_name[r];
        // Must be read before the slot is refilled below: at row 3, slot 3 goes on to hold row
        // 19's hash.
        const uint64_t h = hashes[r % kAhead];
        if (r + kAhead < n) {
            hashes[r % kAhead] = NameMap::hash_of(e.snp_name[r + kAhead]);
            u.line_of.prefetch(hashes[r % kAhead]);
        }
        // The value offered is the place the record gets if it is pushed below, so lookup and list
        // must grow in step. For a known name nothing is inserted and the stored place comes back.
        const auto entry = u.line_of.emplace_hashed(h, name, static_cast<int>(u.snps.size()));
        place[r] = static_cast<uint32_t>(entry.first->second);
        if (!entry.second) {
            const TextEntry& known = u.snps[place[r]];
            if (known.bp != e.snp_bp[r])
                fail_stdout(format_text(
                    "ERROR: inconsistent position for the SNP %s in different ESI files. Please check.\n", known.snp));
            if (known.chr != e.snp_chr[r])
                std::printf(
                    "WARNING: SNP %s at bp %d is on chromosome %d in [%s] but on chromosome %d in a file read "
                    "before; chromosome %d is kept.\n",
                    known.snp, known.bp, e.snp_chr[r], file.c_str(), known.chr, known.chr);
            const std::string_view a1 = e.snp_allele1[r], a2 = e.snp_allele2[r];
            // With A/G known, A/G gives 1, G/A gives -1 and A/C gives 0; a 0 is only recorded
            // here, not reported.
            sign[r] = a1 == known.a1 && a2 == known.a2 ? 1 : a1 == known.a2 && a2 == known.a1 ? -1 : 0;
            continue;
        }
        sign[r] = 1;
        TextEntry s;
        // The texts are copied into the union's arena because e is filled again from the next
        // file.
        s.snp = u.texts.copy(name);
        s.a1 = u.texts.copy(e.snp_allele1[r]);
        s.a2 = u.texts.copy(e.snp_allele2[r]);
        s.chr = e.snp_chr[r];
        s.genetic_distance = e.snp_gd[r];
        s.bp = e.snp_bp[r];
        s.freq = e.snp_freq[r];
        u.snps.push_back(s);
    }
}

// Joins the rows of one .epi into the union; `file` is the list position.
void join_epi(MergeProbeUnion& u, NameMap& index, const EqtlData& e, uint32_t file) {
    for (uint64_t r = 0; r < e.probe_num; ++r) {
        const std::string& id = e.probe_name[r];
        const auto entry = index.emplace(id, static_cast<int>(u.probes.size()));
        if (!entry.second) {
            MergeProbe& known = u.probes[static_cast<size_t>(entry.first->second)];
            // Only bp has to agree; a later file's gene, chromosome and orientation are not
            // compared, and the first file's stay.
            if (known.bp != e.probe_bp[r])
                fail_stdout(format_text(
                    "ERROR: inconsistent position for the probe %s  in different EPI files. Please check.\n",
                    id.c_str()));
            // files and epi_rows grow together, so entry i of one belongs to entry i of the other.
            known.files.push_back(file);
            known.epi_rows.push_back(static_cast<uint32_t>(r));
            continue;
        }
        MergeProbe p;
        p.files.push_back(file);
        p.epi_rows.push_back(static_cast<uint32_t>(r));
        p.probe_id = id;
        p.gene = e.probe_gene[r];
        p.chr = e.probe_chr[r];
        p.genetic_distance = e.probe_gd[r];
        p.bp = e.probe_bp[r];
        p.orientation = e.probe_orientation[r];
        u.probes.push_back(std::move(p));
    }
}

// A record's chromosome then bp (both signed) as one unsigned key of the same order.
template <class Record>
uint64_t position_key(const Record& r) {
    // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7fffffff and 0
    // becomes 0x80000000. The chromosome fills the upper half, so bp decides only between equal
    // chromosomes.
    return (uint64_t{static_cast<uint32_t>(r.chr) ^ 0x80000000u} << 32) | (static_cast<uint32_t>(r.bp) ^ 0x80000000u);
}

// The records' places in position order, ties in first-seen order; empty when
// they are in that order already (data sets split by chromosome, listed in order).
template <class Record>
std::vector<uint32_t> position_order(const std::vector<Record>& records) {
    std::vector<uint64_t> keys(records.size());
    for (size_t i = 0; i < records.size(); ++i) keys[i] = position_key(records[i]);
    if (std::is_sorted(keys.begin(), keys.end())) return {};
    // order[line] is the old place of the record that goes to that line: keys 30, 10, 20 give 1,
    // 2, 0.
    std::vector<uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}
}  // namespace

void collect_snps_from_esi_files(MergeSnpUnion& u, const std::vector<std::string>& prefixes, bool geno_uni,
                                 const std::string& scratch_folder) {
    // With geno_uni one .esi stands for all data sets, so no row map is needed and no scratch file
    // is opened.
    const size_t files = geno_uni ? std::min<size_t>(1, prefixes.size()) : prefixes.size();
    if (!geno_uni) u.row_maps.open(scratch_folder);
    EqtlData e;
    std::vector<uint32_t> place;
    std::vector<int8_t> sign;
    for (size_t f = 0; f < files; ++f) {
        const std::string file = prefixes[f] + ".esi";
        read_esi_file(e, file, true);
        // The merged header counts SNPs in 32 bits, so the union's indices fit too.
        if (u.snps.size() + e.snp_num > static_cast<uint64_t>(INT32_MAX))
            fail_stdout("ERROR: too many SNPs to be included from the .esi files.\n");
        u.esi_lines.push_back(e.snp_num);
        join_esi(u, e, file, place, sign);
        if (geno_uni) continue;
        // The offset is taken before the map is written. Each row takes five bytes, all places
        // first and then all signs: a first file of 10 rows fills bytes 0 to 49, and the next map
        // starts at 50.
        u.row_map_at.push_back(u.row_maps.size());
        u.row_maps.write(place.data(), 4 * place.size());
        u.row_maps.write(sign.data(), sign.size());
    }
    std::printf("Total %ld SNPs to be included from %ld esi files.\n", as_long(u.snps.size()), as_long(files));
}

void collect_probes_from_epi_files(MergeProbeUnion& u, const std::vector<std::string>& prefixes) {
    // This lookup lives only for the call, so sorting the probes later leaves no stored places to
    // renumber.
    NameMap index;
    EqtlData e;
    for (size_t f = 0; f < prefixes.size(); ++f) {
        read_epi_file(e, prefixes[f] + ".epi", true);
        // Counts every row as a new probe, an upper bound taken before the join, which stores
        // places as int.
        if (u.probes.size() + e.probe_num > static_cast<uint64_t>(INT32_MAX))
            fail_stdout("ERROR: too many probes to be included from the .epi files.\n");
        u.epi_lines.push_back(e.probe_num);
        join_epi(u, index, e, static_cast<uint32_t>(f));
    }
    std::printf("Total %ld probes to be included from %ld epi files.\n", as_long(u.probes.size()),
                as_long(prefixes.size()));
}

bool compare_merge_probes_by_position(const MergeProbe& a, const MergeProbe& b) {
    return a.chr != b.chr ? a.chr < b.chr : a.bp < b.bp;
}

void sort_merge_probe_union(MergeProbeUnion& u) {
    std::stable_sort(u.probes.begin(), u.probes.end(), compare_merge_probes_by_position);
}

// Run this once, after collecting: a second call would find the SNPs in order and reset
// line_of_row to the identity, while the row maps still hold first-seen places.
void sort_merge_snp_union(MergeSnpUnion& u) {
    const std::vector<uint32_t> order = position_order(u.snps);
    u.line_of_row.resize(u.snps.size());
    if (order.empty()) {  // in order: every SNP keeps its place
        std::iota(u.line_of_row.begin(), u.line_of_row.end(), 0u);
        return;
    }
    std::vector<TextEntry> sorted;
    sorted.reserve(order.size());
    for (uint32_t line = 0; line < order.size(); ++line) {
        sorted.push_back(u.snps[order[line]]);
        u.line_of_row[order[line]] = line;
    }
    u.snps.swap(sorted);
    // The lookup still holds first-seen places here, and each is translated to its sorted line.
    for (auto& entry : u.line_of) entry.second = static_cast<int>(u.line_of_row[static_cast<size_t>(entry.second)]);
}

void read_merge_row_map(const MergeSnpUnion& u, size_t f, std::vector<uint32_t>& line, std::vector<int8_t>& sign) {
    // The at() calls throw when data set f has no row map, which is the case for every f with
    // geno_uni.
    const uint64_t rows = u.esi_lines.at(f);
    line.resize(rows);
    sign.resize(rows);
    u.row_maps.read_at(u.row_map_at.at(f), line.data(), 4 * rows);
    u.row_maps.read_at(u.row_map_at[f] + 4 * rows, sign.data(), rows);
    // Relies on the sort having filled line_of_row; before it there is nothing to translate with.
    for (uint32_t& l : line) l = u.line_of_row[l];
}
