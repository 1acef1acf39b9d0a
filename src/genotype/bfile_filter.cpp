// Individual and SNP filters of the genotype record, run before its .bed is
// read; each narrows an include list and its map together.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/error.h"
#include "common/name_lists.h"
#include "genotype/bfile.h"

// Narrows the individuals and SNPs in use, so that read_plink_bed decodes only what is left.
// Filters by list take their names from a text file; filters by position collect the names of
// matching SNPs still in use. Either way the names then go to keep_map_entries or
// remove_map_entries with a map and its include list. The maps must be filled first, and they must
// agree with the lists, because the .bed read looks up rows in the maps.
void keep_bfile_individuals(BfileData& bfile, const std::string& path) {
    std::vector<std::string> keys;
    read_fid_iid_list(path, keys);
    keep_map_entries(keys, bfile.indi_map, bfile.indi_keep);
    std::printf("%zu individuals are kept from [%s].\n", bfile.indi_keep.size(), path.c_str());
}

void remove_bfile_individuals(BfileData& bfile, const std::string& path) {
    // Taken before the removal, so that the difference counts individuals actually dropped, not
    // keys listed in the file.
    const size_t before = bfile.indi_keep.size();
    std::vector<std::string> keys;
    // indi_map is keyed by FID and IID joined with a colon, so a key must have that form to match.
    read_fid_iid_list(path, keys);
    remove_map_entries(keys, bfile.indi_map, bfile.indi_keep);
    std::printf("%zu individuals are removed from [%s] and there are %zu individuals remaining.\n",
                before - bfile.indi_keep.size(), path.c_str(), bfile.indi_keep.size());
}

void extract_bfile_snps_by_list(BfileData& bfile, const std::string& path) {
    std::vector<std::string> names;
    read_name_list(path, names, "SNPs");
    keep_map_entries(names, bfile.snp_map, bfile.snp_include);
    std::printf("%zu SNPs are extracted from [%s].\n", bfile.snp_include.size(), path.c_str());
}

void exclude_bfile_snps_by_list(BfileData& bfile, const std::string& path) {
    const size_t before = bfile.snp_include.size();
    std::vector<std::string> names;
    read_name_list(path, names, "SNPs");
    remove_map_entries(names, bfile.snp_map, bfile.snp_include);
    std::printf("%zu SNPs are excluded from [%s] and there are %zu SNPs remaining.\n",
                before - bfile.snp_include.size(), path.c_str(), bfile.snp_include.size());
}

namespace {

// Keeps the SNPs in use on chr with lower <= bp <= upper (64-bit bounds).
void keep_snps_in_range(BfileData& bfile, int chr, int64_t lower, int64_t upper, std::vector<std::string>& names) {
    // Only names is written here; the caller applies it to the map and the include list.
    names.clear();
    for (int s : bfile.snp_include) {
        const int64_t bp = bfile.snp_bp[s];
        if (bfile.snp_chr[s] == chr && bp >= lower && bp <= upper) names.push_back(bfile.snp_name[s]);
    }
}

}  // namespace

void extract_bfile_snps_by_chromosome(BfileData& bfile, int chr) {
    std::vector<std::string> names;
    for (int s : bfile.snp_include)
        if (bfile.snp_chr[s] == chr) names.push_back(bfile.snp_name[s]);
    // Checked before anything is narrowed, so a chromosome without SNPs in use leaves the map and
    // list as they were.
    if (names.empty()) throw_message("Error: on SNP found in this region.");
    keep_map_entries(names, bfile.snp_map, bfile.snp_include);
    std::printf("%zu SNPs are extracted from chromosome %d.\n", bfile.snp_include.size(), chr);
}

void extract_bfile_snps_by_kb_range(BfileData& bfile, int chr, int lower_kb, int upper_kb) {
    std::vector<std::string> names;
    // Widened before multiplying: 3000000 kb is 3000000000 bp, which a 32-bit int cannot hold.
    keep_snps_in_range(bfile, chr, static_cast<int64_t>(lower_kb) * 1000, static_cast<int64_t>(upper_kb) * 1000, names);
    if (names.empty()) throw_message("Error: on SNP found in this region.");
    keep_map_entries(names, bfile.snp_map, bfile.snp_include);
    std::printf("%zu SNPs are extracted from SNP BP: %dKbto SNP BP: %dKb.\n", bfile.snp_include.size(), lower_kb,
                upper_kb);
}

void extract_bfile_snps_around_snp(BfileData& bfile, const std::string& snp, int wind_kb) {
    auto it = bfile.snp_map.find(snp);
    // A SNP already filtered out of the map is not found either, nor is any SNP when the .bim was
    // read without its name map.
    if (it == bfile.snp_map.end()) fail_stdout(format_text("ERROR: Can't find SNP %s.\n", snp.c_str()));
    const int s = it->second;
    const int64_t bp = bfile.snp_bp[s];
    const int64_t wind = static_cast<int64_t>(wind_kb) * 1000;
    std::vector<std::string> names;
    // The window stays on the SNP's own chromosome and includes both ends: bp 50000 with wind_kb
    // 100 gives 0 to 150000.
    keep_snps_in_range(bfile, bfile.snp_chr[s], std::max<int64_t>(0, bp - wind), bp + wind, names);
    keep_map_entries(names, bfile.snp_map, bfile.snp_include);
    std::printf("%ld SNPs including %s are extracted.\n", static_cast<long>(bfile.snp_include.size()), snp.c_str());
}
