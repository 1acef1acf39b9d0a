/*
 * Turns per-probe text files into the body of a .besd file, one probe at a time in .epi order. For
 * each probe a writer either takes the pairs the scan kept or reads the probe's files, finds each
 * row's .esi index, flips the beta where the alleles are swapped and hands the pair to a dense or
 * sparse body. The .esi index and the row buffers are reused from probe to probe. Each probe must
 * be closed with write_probe or end_probe before the next begins, and the body is finished or
 * written after the last one.
 */
#include "besd/make/text_besd_writers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "besd/make/scanned_pairs.h"
#include "besd/text/cis_trans_selection.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/name_map.h"
#include "common/value_text.h"
#include "data/besd_write.h"

namespace {

// The .esi index of a file's SNP: ESD SNPs are known by chromosome and name
// (the scan tells them apart so), the other formats' by name; a name listed
// twice keeps its first index.
class EsiIndex {
  public:
    // The SNP table is held by reference and indexed once, so it must outlive this object and stay
    // unchanged after the first look-up.
    EsiIndex(const std::vector<TextEntry>& snps, TextFormat format) : snps_(snps), by_chr_(format == TextFormat::Esd) {}
    // -1 when the SNP is not in the .esi. A file lists its SNPs mostly in
    // .esi order, so the line after the last one found is tried first.
    int find(int32_t chr, std::string_view snp) {
        if (!built_) build();
        const size_t next = static_cast<size_t>(last_ + 1);
        if (last_ >= 0 && next < snps_.size() && snps_[next].snp == snp && (!by_chr_ || snps_[next].chr == chr) &&
            first_of_name(next))
            return last_ = static_cast<int>(next);
        // A miss returns without touching last_, so the next look-up still tries the line after
        // the last SNP that was found.
        auto it = map_.find(key(chr, snp));
        if (it == map_.end()) return -1;
        return last_ = it->second;
    }

  private:
    // Made at the first look-up: the writers need none for probes the scan kept.
    void build() {
        built_ = true;
        repeated_.assign(snps_.size(), false);
        map_.reserve(snps_.size());
        // emplace refuses a key that is already there, which both keeps the first index and marks
        // the later line. By name, the lines a, b, a give repeated_ false, false, true and map a
        // to 0.
        for (size_t j = 0; j < snps_.size(); ++j)
            repeated_[j] = !map_.emplace(key(snps_[j].chr, snps_[j].snp), static_cast<int>(j)).second;
    }
    // For ESD the result, such as "1:rs5", is a view of key_ that the next call overwrites, so it
    // must be used at once. Sixteen characters hold any int32_t with its sign.
    std::string_view key(int32_t chr, std::string_view snp) {
        if (!by_chr_) return snp;
        char digits[16];
        char* end = std::to_chars(digits, digits + sizeof digits, chr).ptr;
        key_.assign(digits, static_cast<size_t>(end - digits)).append(1, ':').append(snp);
        return key_;
    }
    // A repeated key is found at its first line only.
    bool first_of_name(size_t j) const { return !repeated_[j]; }
    const std::vector<TextEntry>& snps_;
    bool by_chr_;
    bool built_ = false;
    std::vector<bool> repeated_;
    NameMap map_;
    std::string key_;
    int last_ = -1;
};

// Ends the run; selecting changes only the wording of the message, not what happens.
[[noreturn]] void snp_not_in_esi(std::string_view snp, bool selecting) {
    fail_stdout("ERROR: SNP " + std::string(snp) +
                (selecting ? " is not in the output SNP set." : " is not in output SNP set.") +
                " If you are using --geno-uni, please disable it then try again. Otherwise please report this bug.\n");
}

// 1 when the file's alleles are the .esi's, -1 when they are swapped; other
// alleles end the run.
float allele_sign(const TextEntry& esi, std::string_view snp, std::string_view a1, std::string_view a2) {
    // The comparison is exact, case included. With A/G in the .esi, a row G/A with beta 0.2 is
    // stored as -0.2, since the effect then refers to the other allele; the SE needs no change.
    if (a1 == esi.a1 && a2 == esi.a2) return 1.0f;
    if (a1 == esi.a2 && a2 == esi.a1) return -1.0f;
    fail_stdout("ERROR: inconsistent allele pairs of SNP " + std::string(snp) + " found.\nDiscrepant Allele pairs: (" +
                esi.a1 + "," + esi.a2 + ") with (" + std::string(a1) + "," + std::string(a2) + ").\n");
}

void read_columns(TextFormat format, const std::string& path, TextColumns& c) {
    switch (format) {
        case TextFormat::Esd:
            return read_esd_columns(c, path);
        case TextFormat::PlinkQassoc:
            // The path's suffix alone decides between the two PLINK readers; the content is not
            // looked at.
            return has_suffix(path, "gz") ? read_plink_qassoc_gz_columns(c, path) : read_plink_qassoc_columns(c, path);
        case TextFormat::Gemma:
            return read_gemma_columns(c, path);
        case TextFormat::BoltLmm:
            return read_bolt_assoc_columns(c, path);
        case TextFormat::MerlinFastassoc:
            return read_merlin_fastassoc_columns(c, path);
    }
}

// Reads one file of a probe and finds the .esi index of each of its rows.
void read_mapped_file(const TextBesdJob& job, EsiIndex& index, const std::string& path, TextColumns& c,
                      std::vector<uint32_t>& idx) {
    // The caller passes the same c and idx for every file to reuse their memory. After the call
    // idx[j] belongs to row j of c, and both describe this file only.
    c.clear();
    read_columns(job.format, path, c);
    idx.resize(c.snp.size());
    for (size_t j = 0; j < c.snp.size(); ++j) {
        // Every row is looked up before its value is examined, so a SNP outside the .esi ends the
        // run even if its value is missing.
        const int i = index.find(c.chr[j], c.snp[j]);
        if (i < 0) snp_not_in_esi(c.snp[j], false);
        idx[j] = static_cast<uint32_t>(i);
    }
}

void announce_sample_size(const TextBesdJob& job, const FileWriter& besd) {
    // -9 stands for no sample size given, and then nothing is printed.
    if (job.sample_size != -9)
        std::printf("Saving sample size %d to the file %s.\n", job.sample_size, besd.path().c_str());
}

void warn_skipped_without_values(const char* snp) {
    std::printf("WARNING: SNP %s  with \"NA\" value is found and skipped.\n", snp);
}

// A SNP that an earlier file of the probe gave: the first value stays.
void warn_duplicated_pair(const char* snp, const char* probe) {
    std::printf("WARNING: duplicated SNP ID %s for the probe %s. The duplicated entry is omitted.\n", snp, probe);
}

// Without a scan this is false for each probe, so the writers read all the files.
bool was_scanned(const TextBesdJob& job, uint64_t probe) { return job.scanned && job.scanned->has(probe); }

// Counts above the int range are capped at its maximum instead of wrapping to a negative number.
int progress_count(uint64_t n) { return static_cast<int>(std::min<uint64_t>(n, std::numeric_limits<int>::max())); }

// The caller keeps threshold across the whole loop, starting from 0. A single probe shows no
// progress.
void show_progress(uint64_t p, double& threshold, uint64_t n) {
    if (n <= 1) return;
    int i = progress_count(p);
    show_progress_percent(i, threshold, progress_count(n));
}

}  // namespace

// Fills one block of all .esi SNPs per probe and writes it before going on. The pair count is kept
// here, raised once for each value set, from the scan or from a file.
uint64_t write_dense_besd_from_text_files(const TextBesdJob& job, FileWriter& besd) {
    const std::vector<TextEntry>& snps = *job.snps;
    const uint64_t P = job.probe_count();
    announce_sample_size(job, besd);
    DenseBesdWriter dense(besd, snps.size(), P, job.sample_size);
    EsiIndex index(snps, job.format);
    TextColumns c;
    std::vector<uint32_t> idx;
    uint64_t stored = 0;
    double threshold = 0;
    for (uint64_t p = 0; p < P; ++p) {
        show_progress(p, threshold, P);
        // The probe's list rows are [first, end): starts 0, 2, 3 give rows 0 and 1 to probe 0 and
        // row 2 to probe 1. Each probe needs at least one row, because its name is read from the
        // first.
        const int32_t first = (*job.probe_start)[p], end = (*job.probe_start)[p + 1];
        std::printf("Reading the probe %s from %d text file(s).\n", (*job.rows)[static_cast<size_t>(first)].probe_id,
                    end - first);
        // Without this the block would still hold the previous probe's values, and has_value would
        // report this probe's SNPs as duplicates.
        dense.clear_probe();
        if (was_scanned(job, p)) {
            job.scanned->print_file_lines(p, false);
            // The scan's pairs already carry their .esi index and are set as they come: no allele,
            // missing-value or duplicate test is made on this path.
            job.scanned->consume(p, [&dense, &stored](uint32_t i, float beta, float se) {
                dense.set(i, beta, se);
                ++stored;
            });
            dense.write_probe();
            continue;
        }
        for (int32_t r = first; r < end; ++r) {
            const TextProbe& row = (*job.rows)[static_cast<size_t>(r)];
            read_mapped_file(job, index, row.esd_path, c, idx);
            for (size_t j = 0; j < idx.size(); ++j) {
                // PLINK .qassoc files have no column for alleles, so their betas are taken as they
                // stand. For the other formats the alleles are checked before the missing-value
                // test, so a discrepant pair ends the run here even on a row without a value.
                const float sign = job.format == TextFormat::PlinkQassoc
                                       ? 1.0f
                                       : allele_sign(snps[idx[j]], c.snp[j], c.a1[j], c.a2[j]);
                // The first value a probe's files give for a SNP stays; a row
                // without values never erases it.
                if (besd_se_is_missing(c.se[j])) continue;
                // The block itself remembers what was stored, so this catches a repeat from an
                // earlier file as well as one within the same file.
                if (dense.has_value(idx[j])) {
                    warn_duplicated_pair(c.snp[j].data(), row.probe_id);
                    continue;
                }
                dense.set(idx[j], sign * c.beta[j], c.se[j]);
                ++stored;
            }
        }
        dense.write_probe();
    }
    dense.finish();
    return stored;
}

// Adds pairs to a body that is written to the file only after the last probe. Unlike the dense
// writer it has no block to ask about repeats, so it keeps a mark per SNP.
uint64_t write_sparse_besd_from_text_files(const TextBesdJob& job, FileWriter& besd) {
    const std::vector<TextEntry>& snps = *job.snps;
    const uint64_t P = job.probe_count();
    EsiIndex index(snps, job.format);
    announce_sample_size(job, besd);
    SparseBesdWriter body(snps.size(), P);
    std::vector<uint32_t> stored_for(snps.size(), 0);  // 1 + the last probe that stored the SNP
    TextColumns c;
    std::vector<uint32_t> idx;
    double threshold = 0;
    for (uint64_t p = 0; p < P; ++p) {
        show_progress(p, threshold, P);
        const int32_t first = (*job.probe_start)[p], end = (*job.probe_start)[p + 1];
        std::printf("\nReading %d text file(s) of probe %s.\n", end - first,
                    (*job.rows)[static_cast<size_t>(first)].probe_id);
        if (was_scanned(job, p)) {
            // The callback prints the "NA" warnings for a scanned probe, as the loop below does
            // for a probe whose files are read.
            job.scanned->print_file_lines(p, false, [&snps](uint32_t i) { warn_skipped_without_values(snps[i].snp); });
            job.scanned->consume(p, [&body](uint32_t i, float beta, float se) { body.add(i, beta, se); });
            body.end_probe();
            continue;
        }
        // Numbering from 1 leaves 0 for SNPs never stored, and a new mark per probe spares
        // clearing the whole vector. Probe 0 marks with 1; for probe 1 the mark is 2, so a SNP
        // still holding 1 counts as not yet stored.
        const uint32_t mark = static_cast<uint32_t>(p + 1);
        for (int32_t r = first; r < end; ++r) {
            const TextProbe& row = (*job.rows)[static_cast<size_t>(r)];
            read_mapped_file(job, index, row.esd_path, c, idx);
            for (size_t j = 0; j < idx.size(); ++j) {
                // A row without a value is skipped before it is marked, so a later file of the
                // probe can still supply the SNP. Its alleles are not checked either, in contrast
                // to the dense writer.
                if (besd_se_is_missing(c.se[j])) {
                    warn_skipped_without_values(c.snp[j].data());
                    continue;
                }
                // One value per SNP and probe, whichever alleles a repeat carries.
                if (stored_for[idx[j]] == mark) {
                    warn_duplicated_pair(c.snp[j].data(), row.probe_id);
                    continue;
                }
                stored_for[idx[j]] = mark;
                const float sign = job.format == TextFormat::PlinkQassoc
                                       ? 1.0f
                                       : allele_sign(snps[idx[j]], c.snp[j], c.a1[j], c.a2[j]);
                body.add(idx[j], sign * c.beta[j], c.se[j]);
            }
        }
        // Called even when the probe stored nothing, so that the body's probes stay in step with
        // the .epi lines.
        body.end_probe();
    }
    body.write(besd, job.sample_size);
    return body.pair_count();
}

namespace {

// The readers append to e, which lets the entries of several files of one probe gather in one
// vector.
void read_entries(TextFormat format, const std::string& path, std::vector<TextEntry>& e, TextArena& texts) {
    switch (format) {
        case TextFormat::Esd:
            return read_esd_entries(e, texts, path);
        case TextFormat::PlinkQassoc:
            return read_plink_qassoc_entries(e, texts, path);
        case TextFormat::Gemma:
            return read_gemma_entries(e, texts, path);
        case TextFormat::BoltLmm:
            return read_bolt_assoc_entries(e, texts, path);
        case TextFormat::MerlinFastassoc:
            return;  // no entry reader: MERLIN outputs are read only for dense storage
    }
}

// Leaves out of entries [from, end) those whose SNP an earlier entry of the
// probe (mark) gave, with the warning of the other writers.
void drop_repeated_pairs(std::vector<TextEntry>& entries, size_t from, EsiIndex& index, std::vector<uint32_t>& seen_for,
                         uint32_t mark, const char* probe) {
    // Kept entries move down over dropped ones, in order. With from 3 and six entries, dropping
    // number 4 moves number 5 to slot 4 and leaves a size of 5. Since out never passes k, no entry
    // is overwritten before it is read.
    size_t out = from;
    for (size_t k = from; k < entries.size(); ++k) {
        const TextEntry& e = entries[k];
        // A SNP missing from the .esi (--geno-uni) fails later if it is kept.
        const int i = index.find(e.chr, e.snp);
        if (i >= 0 && seen_for[static_cast<size_t>(i)] == mark) {
            warn_duplicated_pair(e.snp, probe);
            continue;
        }
        // The first file's entries are marked through the same call with from at 0, so the later
        // files have something to be compared with.
        if (i >= 0) seen_for[static_cast<size_t>(i)] = mark;
        entries[out++] = e;
    }
    entries.resize(out);
}

}  // namespace

// Works on whole entries instead of columns, because the selection needs a probe's SNPs together
// and in position order. Look-up and allele check come after the selection, so for a probe of one
// file an entry that is not kept cannot end the run through either.
uint64_t write_selected_sparse_besd_from_text_files(const TextBesdJob& job, FileWriter& besd, FileWriter& summary) {
    const std::vector<TextEntry>& snps = *job.snps;
    const uint64_t P = job.probe_count();
    EsiIndex index(snps, job.format);
    announce_sample_size(job, besd);
    write_selection_summary_header(summary, job.cis_wind_kb, job.trans_wind_kb, static_cast<double>(job.trans_p),
                                   static_cast<double>(job.other_p));
    const SelectionSettings settings =
        selection_settings_of_options(job.cis_wind_kb, job.trans_wind_kb, job.trans_p, job.other_p);
    SparseBesdWriter body(snps.size(), P);
    std::vector<TextEntry> entries;
    TextArena texts;
    std::vector<int32_t> kept;
    std::vector<uint32_t> idx;
    std::vector<uint32_t> seen_for(snps.size(), 0);  // 1 + the last probe that gave the SNP
    double threshold = 0;
    for (uint64_t p = 0; p < P; ++p) {
        show_progress(p, threshold, P);
        const int32_t first = (*job.probe_start)[p], end = (*job.probe_start)[p + 1];
        const TextProbe& probe = (*job.rows)[static_cast<size_t>(first)];
        std::printf("\nReading %d text file(s) of probe %s.\n", end - first, probe.probe_id);
        if (was_scanned(job, p)) {
            job.scanned->print_file_lines(p, true);
            // The scan's stored line takes the place of the one the selection would write, so the
            // summary log keeps its probe order.
            summary.write(job.scanned->summary_line(p));
            job.scanned->consume(p, [&body](uint32_t i, float beta, float se) { body.add(i, beta, se); });
            body.end_probe();
            continue;
        }
        entries.clear();
        texts.clear();
        for (int32_t r = first; r < end; ++r) {
            const TextProbe& row = (*job.rows)[static_cast<size_t>(r)];
            const size_t before = entries.size();
            read_entries(job.format, row.esd_path, entries, texts);
            // The readers leave out a SNP given again in one file; a probe of one file needs no more.
            if (end - first > 1)
                drop_repeated_pairs(entries, before, index, seen_for, static_cast<uint32_t>(p + 1), row.probe_id);
        }
        // Files of one probe are appended one after another, so even sorted files can give an
        // unsorted whole. The check avoids sorting when the order already holds.
        if (!std::is_sorted(entries.begin(), entries.end(), compare_text_entries_by_position))
            sort_text_entries_by_position(entries);
        // kept receives positions in entries, not .esi indexes; the loops below turn them into
        // indexes. The call also writes this probe's part of the summary.
        select_entries_in_stored_order(kept, probe, entries, settings, summary);
        idx.resize(kept.size());
        // All kept SNPs are looked up before any is added, so a SNP missing from the .esi is
        // reported ahead of any allele mismatch in the probe.
        for (size_t k = 0; k < kept.size(); ++k) {
            const TextEntry& e = entries[static_cast<size_t>(kept[k])];
            const int i = index.find(e.chr, e.snp);
            if (i < 0) snp_not_in_esi(e.snp, true);
            idx[k] = static_cast<uint32_t>(i);
        }
        for (size_t k = 0; k < kept.size(); ++k) {
            const TextEntry& e = entries[static_cast<size_t>(kept[k])];
            const float sign =
                job.format == TextFormat::PlinkQassoc ? 1.0f : allele_sign(snps[idx[k]], e.snp, e.a1, e.a2);
            body.add(idx[k], sign * e.beta, e.se);
        }
        body.end_probe();
    }
    body.write(besd, job.sample_size);
    return body.pair_count();
}
