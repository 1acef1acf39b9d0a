// The --make-bld task: pair layout, the .esi beside the LD file and the .bld.
#include <algorithm>
#include <cstdio>
#include <set>

#include "common/error.h"
#include "common/file_checks.h"
#include "common/ordered_jobs.h"
#include "common/parallel_jobs.h"
#include "common/record_release.h"
#include "common/text_io.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "genotype/bfile.h"
#include "genotype/ld_file.h"
#include "genotype/ld_pairs.h"

namespace {

// The furthest SNP position that position p pairs with, scanning from
// max(reach, p) + 1 (reach: that of the position before, 0 for the first).
size_t layout_reach(const BfileData& bfile, int64_t wind, size_t p, size_t reach) {
    const size_t n = bfile.snp_include.size();
    const int sp = bfile.snp_include[p];
    const int chr = bfile.snp_chr[sp];
    const int64_t bp = bfile.snp_bp[sp];
    for (size_t q = std::max(reach, p) + 1; q < n; ++q) {
        const int sq = bfile.snp_include[q];
        const int64_t dist = static_cast<int64_t>(bfile.snp_bp[sq]) - bp;
        if (bfile.snp_chr[sq] != chr || dist > wind || dist < -wind) break;
        reach = q;
    }
    return reach;
}

// The partner counts of positions first .. last - 1 into counts[p + 1], the
// reach carried in from the position before first; returns the reach of the
// last position.
size_t layout_counts(const BfileData& bfile, int64_t wind, size_t first, size_t last, size_t reach,
                     std::vector<uint64_t>& counts) {
    for (size_t p = first; p < last; ++p) {
        reach = layout_reach(bfile, wind, p, reach);
        counts[p + 1] = reach > p ? reach - p : 0;
    }
    return reach;
}

}  // namespace

int compute_bld_pair_layout(const BfileData& bfile, int wind_kb, std::vector<uint64_t>& pair_offsets, int threads) {
    const size_t n = bfile.snp_include.size();
    const int64_t wind = static_cast<int64_t>(wind_kb) * 1000;
    pair_offsets.assign(n + 1, 0);
    if (n == 0) return 2;
    // The counts in pieces on the threads, each piece from its own first
    // position as if no reach came in. A reach carried in that goes no further
    // than the piece's own first reach changes nothing (the positions it
    // passes pair with the first position too); one that goes further (SNPs
    // out of position order) has the piece counted again from it.
    const int64_t pieces = piece_count(n, threads, 4096);
    std::vector<size_t> first_reach(static_cast<size_t>(pieces)), last_reach(static_cast<size_t>(pieces));
    auto piece_first = [&](int64_t k) {
        return static_cast<size_t>(part_start(n, static_cast<uint64_t>(pieces), static_cast<uint64_t>(k)));
    };
    run_parallel_jobs(threads, pieces, [&](int, int64_t k) {
        const size_t first = piece_first(k), last = piece_first(k + 1);
        first_reach[static_cast<size_t>(k)] = layout_reach(bfile, wind, first, 0);
        last_reach[static_cast<size_t>(k)] = layout_counts(bfile, wind, first, last, 0, pair_offsets);
    });
    for (int64_t k = 1; k < pieces; ++k) {
        const size_t carried = last_reach[static_cast<size_t>(k - 1)];
        if (carried > first_reach[static_cast<size_t>(k)])
            last_reach[static_cast<size_t>(k)] =
                layout_counts(bfile, wind, piece_first(k), piece_first(k + 1), carried, pair_offsets);
    }
    uint64_t largest = 0;
    for (size_t p = 0; p < n; ++p) {
        largest = std::max(largest, pair_offsets[p + 1]);
        pair_offsets[p + 1] += pair_offsets[p];
    }
    // The smallest power of two above largest + 1.
    uint64_t ring = 2;
    while (ring <= largest + 1) ring <<= 1;
    return ring > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(ring);
}

namespace {

// The .esi of an LD data set: X and Y as letters, a missing chromosome or
// position as NA, the frequency of the reference allele (half its mean count).
constexpr BesdTextStyle kLdEsiStyle{ChrText::LettersNaMissing, PositionText::NaMissing, FreqText::Number};

// The .esi lines of SNP positions first .. last - 1 into text. They are
// written in place in a buffer kept by the thread, room for the longest
// lines, then copied whole into text: only the bytes of the lines take fresh
// memory.
void esi_lines(const BfileData& bfile, size_t first, size_t last, std::string& text) {
    const auto line_of = [&](size_t p) {
        const int s = bfile.snp_include[p];
        return EsiLine{bfile.snp_chr[s], bfile.snp_name[s], 0, bfile.snp_bp[s], bfile.allele1[s],
                       bfile.allele2[s], bfile.mu[s] * 0.5};
    };
    size_t room = 0;
    for (size_t p = first; p < last; ++p) room += esi_line_room(line_of(p));
    static thread_local std::string lines;
    if (lines.size() < room) lines.resize(room);
    char* out = lines.data();
    for (size_t p = first; p < last; ++p) out = put_esi_line(out, line_of(p), kLdEsiStyle);
    text.assign(lines.data(), static_cast<size_t>(out - lines.data()));
}

// The header, pair count and offsets of a .bld of n SNPs.
void write_bld_header(FileWriter& out, const BfileData& bfile, const std::vector<uint64_t>& off, bool r_squared,
                      int wind_kb) {
    const size_t n = off.size() - 1;
    out.reserve(bld_value_position(n, off[n]));
    int32_t header[kBldHeaderWords];
    header[0] = r_squared ? 1 : 0;
    header[1] = static_cast<int32_t>(bfile.indi_keep.size());
    header[2] = static_cast<int32_t>(n);
    header[3] = wind_kb;
    for (int i = 4; i < kBldHeaderWords; ++i) header[i] = -9;
    out.write(header, sizeof(header));
    out.write(&off[n], sizeof(off[n]));
    out.write(off.data(), off.size() * sizeof(uint64_t));
}

}  // namespace

void write_bld_files(DataSetOutput& out, bool with_esi, BfileData& bfile, bool r_squared, int wind_kb, int threads,
                     PageBlock* value_region) {
    FileWriter* esi = nullptr;
    if (with_esi) {
        esi = &out.open(DataSetFile::Esi);
        std::printf("Saving SNP information ...\n");
    }
    const size_t n = bfile.snp_include.size();
    std::vector<uint64_t> off;
    compute_bld_pair_layout(bfile, wind_kb, off, threads);
    const uint64_t total = off[n];
    // The .esi lines go first, in blocks made on the threads; the .bld is
    // opened once they are all written, as when one thread writes the files
    // one after the other.
    // Blocks of 2,048 lines: a job slot's text stays small (its memory is
    // reused from block to block) and the first block is written early.
    constexpr size_t kEsiBlock = 2048;
    LeadingTexts lead;
    lead.jobs = esi ? static_cast<int64_t>((n + kEsiBlock - 1) / kEsiBlock) : 0;
    lead.make = [&](int64_t job, std::string& text) {
        const size_t first = static_cast<size_t>(job) * kEsiBlock;
        esi_lines(bfile, first, std::min(n, first + kEsiBlock), text);
    };
    lead.write = [&](int64_t, const std::string& text) { esi->write(text); };
    FileWriter& bld = out.file(DataSetFile::Bld);
    lead.start = [&] {
        if (esi) esi->finish();
        write_bld_header(out.open(DataSetFile::Bld), bfile, off, r_squared, wind_kb);
    };
    const uint64_t written = write_bld_pair_values(bld, bfile, off, r_squared, threads, lead, value_region);
    if (written != total) {
        bld.discard();
        fail_stdout(format_text("Error: predicted number vs observed number: %ld, %llu.\nPlease repot this bug.\n",
                                static_cast<long>(total), static_cast<unsigned long long>(written)));
    }
    bld.finish();
}

void write_bld_file(DataSetOutput& out, BfileData& bfile, bool r_squared, int wind_kb, int threads) {
    write_bld_files(out, false, bfile, r_squared, wind_kb, threads);
}

namespace {

// The layout stores the pairs of SNPs that follow one another: the SNPs in use
// must come chromosome by chromosome, each in ascending position, or pairs
// across two blocks of one chromosome would be silently missing.
void check_snp_order(const BfileData& b, const std::string& bim) {
    std::set<int> chr_done;  // chromosomes left behind
    for (size_t k = 1; k < b.snp_include.size(); ++k) {
        const int prev = b.snp_include[k - 1], s = b.snp_include[k];
        const int chr = b.snp_chr[s], pchr = b.snp_chr[prev];
        if (chr != pchr) chr_done.insert(pchr);
        const bool chr_again = chr != pchr && chr_done.count(chr) > 0;
        if (!chr_again && !(chr == pchr && b.snp_bp[s] < b.snp_bp[prev])) continue;
        fail_stdout(
            format_text("ERROR: the SNPs of %s are not in chromosome and position order: row %d (%s, "
                        "chromosome %d, position %d) follows %s (chromosome %d, position %d)%s. Sort the "
                        "SNPs before making an LD file.\n",
                        bim.c_str(), s + 1, b.snp_name[s].c_str(), chr, b.snp_bp[s], b.snp_name[prev].c_str(), pchr,
                        b.snp_bp[prev], chr_again ? ", and its chromosome came before" : ""));
    }
}

}  // namespace

void make_bld(const Options& opt) {
    if (!opt.ld_r && !opt.ld_r2) fail_stdout("Please specify --r or --r2 \n");
    // A BESD data set's .esi is not ours to replace (the output refuses it).
    DataSetOutput out(opt.out_prefix, DataSetTask::Ld);
    check_outputs_against_inputs({out.name(DataSetFile::Esi), out.name(DataSetFile::Bld)}, command_line_inputs(opt));
    const int threads = opt.thread_num;
    start_helpers(threads);
    BfileData bfile;
    read_plink_fam(bfile, opt.bfile + ".fam");
    if (!opt.keep.empty()) keep_bfile_individuals(bfile, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(bfile, opt.remove);
    // SNPs are looked up by name only to select them.
    const bool selects_snps =
        opt.probe_sel.chr != 0 || !opt.snp_sel.snp.empty() || !opt.extract_snp.empty() || !opt.exclude_snp.empty();
    read_plink_bim(bfile, opt.bfile + ".bim", threads, selects_snps);
    if (opt.probe_sel.chr != 0) extract_bfile_snps_by_chromosome(bfile, opt.probe_sel.chr);
    if (!opt.snp_sel.snp.empty()) extract_bfile_snps_around_snp(bfile, opt.snp_sel.snp, opt.ld_wind);
    if (!opt.extract_snp.empty()) extract_bfile_snps_by_list(bfile, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_bfile_snps_by_list(bfile, opt.exclude_snp);
    check_snp_order(bfile, opt.bfile + ".bim");
    read_plink_bed(bfile, opt.bfile + ".bed", threads);
    if (bfile.mu.empty()) calculate_allele_frequencies(bfile, threads);
    if (opt.maf > 0) filter_bfile_snps_by_maf(bfile, opt.maf);
    // Correlations divide by n - 1.
    if (bfile.indi_keep.size() < 2)
        fail_stdout(format_text("Error: LD needs at least two individuals; %zu kept from [%s].\n",
                                bfile.indi_keep.size(), (opt.bfile + ".fam").c_str()));
    // The value region goes with the record, given back (or left to the exit) together.
    PageBlock values;
    write_bld_files(out, true, bfile, opt.ld_r2, opt.ld_wind, threads, &values);
    out.commit();
    out.report_table_saved(DataSetFile::Esi, bfile.snp_include.size());
    out.report_values_saved(0, bfile.snp_include.size());
    release_records(opt.thread_num, bfile, values);
}
