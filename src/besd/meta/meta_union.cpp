/*
 * Builds one table of probes and one of SNPs from the .epi and .esi files of several cohorts, and
 * records at which row each cohort holds each entry. Cohorts are read one after another; a map
 * from name to record index decides whether a row starts a new record or fills a cell of an
 * existing one. SNPs with clashing alleles are only marked while joining and are squeezed out
 * after the last cohort, so record indices stay valid until then. Sorting is a separate later step
 * that applies one order to the records and their parallel tables alike.
 */
#include "besd/meta/meta_union.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "common/error.h"
#include "common/name_map.h"
#include "common/text_io.h"
#include "data/summary_io.h"
#include "harmonise/selection.h"

namespace {
long as_long(size_t v) { return static_cast<long>(v); }

// Appends a record's row of every cohort (all -9 but `cohort`).
void add_rows(std::vector<int32_t>& rows, size_t cohorts, size_t cohort, int32_t row) {
    // Adds one cell per cohort, then fills the one at `cohort`: with 3 cohorts, cohort 1 and row
    // 7, the table gains -9, 7, -9. One call per new record keeps the table at records times
    // cohorts cells.
    rows.insert(rows.end(), cohorts, -9);
    rows[rows.size() - cohorts + cohort] = row;
}

// The stable order of records by chromosome, then bp.
template <class Record>
std::vector<size_t> position_order(const std::vector<Record>& records) {
    // order[i] is the old index of the record that belongs at place i, so bp 300, 100, 200 on one
    // chromosome give 1, 2, 0. Nothing is moved here, which lets the same order serve several
    // tables.
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Record &x = records[a], &y = records[b];
        return x.chr != y.chr ? x.chr < y.chr : x.bp < y.bp;
    });
    return order;
}

// Rearranges a flat table of `width` cells per record. It copies into a second vector because
// writing in place would overwrite rows still to be read.
template <class T>
void permute_rows(std::vector<T>& table, const std::vector<size_t>& order, size_t width) {
    std::vector<T> out(table.size());
    for (size_t i = 0; i < order.size(); ++i)
        std::copy_n(table.begin() + static_cast<ptrdiff_t>(order[i] * width), width,
                    out.begin() + static_cast<ptrdiff_t>(i * width));
    table.swap(out);
}

// Moves each record out of its old place, so `order` must name every index exactly once; a
// repeated index would pick up a moved-from record.
template <class Record>
void permute_records(std::vector<Record>& records, const std::vector<size_t>& order) {
    std::vector<Record> out;
    out.reserve(records.size());
    for (size_t i : order) out.push_back(std::move(records[i]));
    records.swap(out);
}
}  // namespace

void collect_cohort_probes(MetaProbeUnion& probes, const std::vector<std::string>& prefixes, const Options& opt) {
    const size_t cohorts = prefixes.size();
    probes.cohorts = cohorts;
    // Only the line counts are reset. Records and rows are appended to, and the name maps start
    // empty, so a union that already holds records would gain second entries for the same ids.
    probes.line_counts.clear();
    NameMap ids, keys;
    for (size_t c = 0; c < cohorts; ++c) {
        EqtlData e;
        read_epi_file(e, prefixes[c] + ".epi", true);
        apply_probe_selection_flags(e, opt);
        if (!opt.exclude_probe.empty()) exclude_probes_by_list(e, opt.exclude_probe);
        probes.line_counts.push_back(e.probe_num);
        for (int r : e.probe_include) {
            const std::string& id = e.probe_name[r];
            // The chromosome is part of the key: one id on two chromosomes is two probes.
            const std::string key = id + ":" + std::to_string(e.probe_chr[r]) + ":" + std::to_string(e.probe_bp[r]);
            const int next = static_cast<int>(probes.records.size());
            const auto id_entry = ids.emplace(id, next);
            keys.emplace(key, next);
            // A new id adds an entry to both maps and a repeated id at the same position adds to
            // neither, so the sizes stay equal. A known id with another chromosome or bp adds only
            // a key, and the sizes part.
            if (ids.size() != keys.size())
                fail_stdout(format_text("ERROR: inconsistent physical position of probe %s  in different .epi files.\n",
                                        id.c_str()));
            if (id_entry.second) {
                MetaProbe p;
                p.probe_id = id;
                p.gene = e.probe_gene[r];
                p.chr = e.probe_chr[r];
                p.genetic_distance = e.probe_gd[r];
                p.bp = e.probe_bp[r];
                p.orientation = e.probe_orientation[r];
                probes.records.push_back(std::move(p));
                add_rows(probes.rows, cohorts, c, r);
            } else {
                // The mapped value is the index of the record made at first sight. An id repeated
                // within one cohort also lands here, and its last row wins.
                probes.rows[static_cast<size_t>(id_entry.first->second) * cohorts + c] = r;
            }
        }
    }
    std::printf("A total %ld probes to be included from %ld epi files.\n", as_long(probes.records.size()),
                as_long(cohorts));
}

namespace {
// Joins one cohort's included SNPs into the union (see collect_cohort_snps).
void join_cohort_snps(MetaSnpUnion& snps, const EqtlData& e, size_t c, NameMap& live, NameMap& failed) {
    const size_t cohorts = snps.cohorts;
    for (int r : e.snp_include) {
        const std::string& name = e.snp_name[r];
        // A dropped name has left `live`, so without this test a later cohort would enter it again
        // as a new SNP.
        if (failed.count(name)) continue;
        const auto it = live.find(name);
        if (it == live.end()) {
            live.emplace(name, static_cast<int>(snps.records.size()));
            MetaSnp s;
            s.snp = name;
            s.a1 = e.snp_allele1[r];
            s.a2 = e.snp_allele2[r];
            s.chr = e.snp_chr[r];
            s.genetic_distance = e.snp_gd[r];
            s.bp = e.snp_bp[r];
            s.freq = e.snp_freq[r];
            snps.records.push_back(std::move(s));
            add_rows(snps.rows, cohorts, c, r);
            snps.swapped.insert(snps.swapped.end(), cohorts, 0);
            continue;
        }
        const size_t u = static_cast<size_t>(it->second);
        const MetaSnp& known = snps.records[u];
        if (known.chr != e.snp_chr[r] || known.bp != e.snp_bp[r])
            fail_stdout(format_text("ERROR: inconsistent physical positions of the SNP %s in different .esi files.\n",
                                    name.c_str()));
        const std::string &a1 = e.snp_allele1[r], &a2 = e.snp_allele2[r];
        if (a1 == known.a1 && a2 == known.a2) {
            snps.rows[u * cohorts + c] = r;
        } else if (a1 == known.a2 && a2 == known.a1) {
            snps.rows[u * cohorts + c] = r;
            snps.swapped[u * cohorts + c] = 1;
        } else {
            // The record keeps its place for now, since erasing it would shift the indices held in
            // `live`. Moving the name from one map to the other leaves it in exactly one of them.
            failed.emplace(name, 0);
            live.erase(name);
        }
    }
}
}  // namespace

void collect_cohort_snps(MetaSnpUnion& snps, const std::vector<std::string>& prefixes, const Options& opt,
                         const std::string& failed_path, FileWriter& failed_list) {
    std::printf("\nPerforming allele checking....\n");
    const size_t cohorts = prefixes.size();
    snps.cohorts = cohorts;
    snps.line_counts.clear();
    NameMap live, failed;
    for (size_t c = 0; c < cohorts; ++c) {
        EqtlData e;
        read_esi_file(e, prefixes[c] + ".esi", true);
        apply_snp_selection_flags(e, opt, false);
        if (!opt.exclude_snp.empty()) exclude_snps_by_list(e, opt.exclude_snp);
        snps.line_counts.push_back(e.snp_num);
        join_cohort_snps(snps, e, c, live, failed);
    }
    const size_t total = snps.records.size();
    // Each record's name is in either `live` or `failed`, so the two sizes must add up to the
    // number of records.
    if (failed.size() + live.size() != total) fail_stdout("ERROR: bugs found in allele check. please report.\n");

    if (!failed_list.open(failed_path))
        fail_stdout(format_text("ERROR: failed in open file %s.\n", failed_path.c_str()));
    size_t kept = 0;
    for (size_t i = 0; i < total; ++i) {
        MetaSnp& s = snps.records[i];
        if (!live.count(s.snp)) {
            failed_list.write(s.snp);
            failed_list.write("\n");
            continue;
        }
        // Closes the gaps in place, with `kept` never ahead of i. With 2 cohorts and the second of
        // three SNPs dropped, the third goes from index 2 to 1 and its cells from 4-5 to 2-3. When
        // nothing has been dropped yet, the test avoids moving a record onto itself.
        if (kept != i) {
            snps.records[kept] = std::move(s);
            std::copy_n(snps.rows.begin() + static_cast<ptrdiff_t>(i * cohorts), cohorts,
                        snps.rows.begin() + static_cast<ptrdiff_t>(kept * cohorts));
            std::copy_n(snps.swapped.begin() + static_cast<ptrdiff_t>(i * cohorts), cohorts,
                        snps.swapped.begin() + static_cast<ptrdiff_t>(kept * cohorts));
        }
        ++kept;
    }
    snps.records.resize(kept);
    snps.rows.resize(kept * cohorts);
    snps.swapped.resize(kept * cohorts);
    std::printf(
        "A total of %ld SNPs to be included from %ld esi files (%ld SNPs failed in allele check. %ld SNPs retained "
        "for analysis).\n",
        as_long(total), as_long(cohorts), as_long(failed.size()), as_long(kept));
    std::printf("%ld SNPs that failed in allele check are saved in file %s.\n", as_long(failed.size()),
                failed_path.c_str());
}

void sort_probe_union(MetaProbeUnion& probes) {
    // The order must be taken before the records move, and the rows must follow the same order, or
    // row() would answer for another probe.
    const std::vector<size_t> order = position_order(probes.records);
    permute_records(probes.records, order);
    permute_rows(probes.rows, order, probes.cohorts);
}

void sort_snp_union(MetaSnpUnion& snps) {
    const std::vector<size_t> order = position_order(snps.records);
    permute_records(snps.records, order);
    permute_rows(snps.rows, order, snps.cohorts);
    permute_rows(snps.swapped, order, snps.cohorts);
}
