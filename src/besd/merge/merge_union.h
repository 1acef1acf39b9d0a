// The SNP and probe unions of the BESD data sets a merge joins (--besd-flist):
// every distinct SNP of the listed .esi files and every distinct probe of the
// listed .epi files, each taken from the first file (in list order, then line
// order) that holds it, then sorted by chromosome and position. A record's
// place after sorting is its line in the merged .esi / .epi and its index in
// the merged .besd.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "besd/text/text_records.h"
#include "common/name_map.h"
#include "common/scratch_file.h"

// One probe of the merged data set and the data sets that hold it.
struct MergeProbe {
    std::vector<uint32_t> files;  // positions in the BESD file list of the data sets whose .epi holds it, in list order
    std::vector<uint32_t> epi_rows;  // its row in each of those .epi files
    std::string probe_id;            // the descriptive fields come from the first of those files
    std::string gene;
    int32_t chr = 0;  // 23 X, 24 Y
    int32_t genetic_distance = 0;
    int32_t bp = 0;  // the same in every file that holds the probe
    char orientation = 0;
};

struct MergeProbeUnion {
    std::vector<MergeProbe> probes;
    std::vector<uint64_t> epi_lines;  // rows of each listed .epi
};

// The SNPs as TextEntry records (snp, a1, a2, chr, genetic_distance, bp, freq;
// texts in `texts`), and where the rows of each .esi read went.
struct MergeSnpUnion {
    std::vector<TextEntry> snps;
    TextArena texts;
    NameMap line_of;                  // SNP name -> place in `snps`
    std::vector<uint64_t> esi_lines;  // rows of each .esi read (only the first with --geno-uni)
    // The merged line of each SNP by its first-seen place (filled by the sort);
    // with --geno-uni that place is its row in the one .esi read.
    std::vector<uint32_t> line_of_row;
    // Without --geno-uni, per .esi read: the first-seen place of each of its
    // rows (uint32) and how its alleles meet that SNP's (int8: 1 the same, -1
    // swapped, 0 neither), at byte row_map_at[f] of a scratch file, so that a
    // data set's rows are mapped without its .esi being read again.
    mutable ScratchFile row_maps;
    std::vector<uint64_t> row_map_at;
};

// Fills the SNP union from PREFIX.esi of every prefix, or of the first only
// with geno_uni, in first-seen order; the row maps go to a scratch file in
// scratch_folder. A name met again at another bp ends the run ("ERROR:
// inconsistent position for the SNP NAME in different ESI files. Please
// check.\n"); at the same bp on another chromosome it prints a WARNING and
// keeps the first chromosome.
void collect_snps_from_esi_files(MergeSnpUnion& snps, const std::vector<std::string>& prefixes, bool geno_uni,
                                 const std::string& scratch_folder = "");
// Reads data set f's row map: the merged line and the allele sign of each row
// of its .esi (the union sorted).
void read_merge_row_map(const MergeSnpUnion& snps, size_t f, std::vector<uint32_t>& line, std::vector<int8_t>& sign);
// Fills the probe union from PREFIX.epi of every prefix, in first-seen order;
// a probe id met again at another bp ends the run.
void collect_probes_from_epi_files(MergeProbeUnion& probes, const std::vector<std::string>& prefixes);

// Strict ordering by chromosome, then bp (both signed), for a stable sort.
bool compare_merge_probes_by_position(const MergeProbe& a, const MergeProbe& b);
// Stable sorts by chromosome, then bp (ties keep their first-seen order); the
// SNP sort renumbers line_of and fills line_of_row.
void sort_merge_probe_union(MergeProbeUnion& probes);
void sort_merge_snp_union(MergeSnpUnion& snps);
