// The SNP table of an LD file (.esi beside the .bld) and its SNP selections.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/name_lists.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"
#include "genotype/ld_file.h"

namespace {

// The columns are parallel and store_esi_line appends to them, so each must start empty for a row
// number to mean the same SNP in all of them.
void clear_table(LdSnpInfo& info) {
    info.snp_chr.clear();
    info.snp_name.clear();
    info.snp_gd.clear();
    info.snp_bp.clear();
    info.snp_allele1.clear();
    info.snp_allele2.clear();
    info.snp_include.clear();
    info.snp_map.clear();
    info.snp_freq.clear();
    info.snp_num = 0;
}

// Stores one split .esi line as row `row`; ends the run on a bad line.
void store_esi_line(LdSnpInfo& info, const std::vector<std::string_view>& f, std::string_view line, unsigned row,
                    bool& warned_chr) {
    // The map doubles as the duplicate check: emplace reports false when the name is already
    // there. Names are therefore unique, and each leads to one file row.
    if (!info.snp_map.emplace(std::string(f[1]), static_cast<int>(row)).second)
        fail_stdout(format_text("ERROR: Duplicate SNP : %s.\n", std::string(f[1]).c_str()));
    // The field rules of every .esi reader (X and Y, NA); the row rules and
    // messages are the LD file's own.
    const bool chr_na = field_is_na(f[0]);
    if (chr_na && !warned_chr) std::printf("WARNING: At least one SNP chr is missing.\n");
    warned_chr |= chr_na;
    // -9 marks a missing chromosome, as it does a missing position and frequency below. Selections
    // by chromosome rely on it being negative.
    info.snp_chr.push_back(chr_na ? -9 : field_to_chromosome(f[0]));
    if (field_is_na(f[1])) fail_stdout("ERROR: NA SNP ID found:\n" + std::string(line) + "\n");
    info.snp_name.emplace_back(f[1]);
    info.snp_gd.push_back(field_to_int(f[2]));
    info.snp_bp.push_back(field_is_na(f[3]) ? -9 : field_to_int(f[3]));
    info.snp_allele1.emplace_back(f[4]);
    // Upper case makes a and A the same allele for whoever compares them later.
    StrFunc::to_upper_in_place(info.snp_allele1.back());
    info.snp_allele2.emplace_back(f[5]);
    StrFunc::to_upper_in_place(info.snp_allele2.back());
    // Stays -9 unless the line has exactly seven fields, the last being the frequency.
    float freq = -9;
    if (f.size() == 7) field_to_frequency(f[6], freq);
    info.snp_freq.push_back(freq);
    // Every row starts in use, in file order; the selections can only shorten this list.
    info.snp_include.push_back(static_cast<int>(row));
}

// Rebuilds snp_map from the rows in snp_include.
void rebuild_map(LdSnpInfo& info) {
    // Afterwards a name lookup finds only rows in use. The names come from the table, whose rows
    // are never removed.
    info.snp_map.clear();
    for (int row : info.snp_include) info.snp_map.emplace(info.snp_name[row], row);
}

// Keeps the rows in use that pass keep(row), in their order.
template <class Keep>
void keep_rows(LdSnpInfo& info, Keep keep) {
    // Filters the rows still in use, so successive selections narrow each other down. The columns
    // and snp_num keep the whole file, because the .bld offsets are indexed by file row.
    std::vector<int> kept;
    for (int row : info.snp_include)
        if (keep(row)) kept.push_back(row);
    info.snp_include.swap(kept);
    rebuild_map(info);
}

// Returns the file row. A SNP dropped by an earlier selection counts as not found and ends the
// run.
int row_of(const LdSnpInfo& info, const std::string& snp) {
    auto it = info.snp_map.find(snp);
    if (it == info.snp_map.end()) fail_stdout(format_text("ERROR: Can't find SNP %s.\n", snp.c_str()));
    return it->second;
}

}  // namespace

// Reads one SNP per line, with no header line, and replaces whatever table info held. The row
// numbers given out here are the ones the .bld file uses, so the order of the lines matters.
void read_ld_esi_file(LdSnpInfo& info, const std::string& path) {
    LineReader reader;
    if (!reader.open(path)) fail_stdout(format_text("Error: Failed to open file %s.\n", path.c_str()));
    std::printf("Reading SNP information from %s ...\n", path.c_str());
    clear_table(info);
    const StrFunc::FieldSeparators seps(" ,\t\n");
    std::vector<std::string_view> fields;
    std::string_view line;
    bool warned_old = false, warned_chr = false;
    unsigned row = 0;
    for (; reader.next_line(line); ++row) {
        // Messages count lines from 1; row is the SNP's index.
        if (!line.empty() && line[0] == '\0') fail_stdout(format_text("ERROR: Line %u is blank.\n", row + 1));
        if (StrFunc::split_fields(line, seps, fields) < 6)
            fail_stdout(format_text("ERROR: Line %u has less than %d items.\n", row + 1, 6));
        // The first line with six fields triggers the warning and later ones stay silent; their
        // frequency remains -9.
        if (fields.size() == 6 && !warned_old) {
            std::printf("WARNING: Maybe this is an old .esi file which doesn't contain frequency information. \n");
            warned_old = true;
        }
        store_esi_line(info, fields, line, row, warned_chr);
    }
    // Counts all the rows and is not changed by the selections; the .bld reader compares it with
    // the count in its own header.
    info.snp_num = row;
    reader.close();
    std::printf("%llu SNPs to be included from  %s .\n", static_cast<unsigned long long>(info.snp_num), path.c_str());
}

// Rows without a chromosome carry -9 and so drop out for any positive chr.
void extract_ld_snps_by_chromosome(LdSnpInfo& info, int chr) {
    keep_rows(info, [&](int row) { return info.snp_chr[row] == chr; });
    std::printf("%ld SNPs are extracted from chromosome %d. \n", static_cast<long>(info.snp_include.size()), chr);
}

void extract_ld_snps_by_list(LdSnpInfo& info, const std::string& path) {
    std::vector<std::string> names;
    read_name_list(path, names, "SNPs");
    // The map and the row list are handed over together because they must go on describing the
    // same SNPs.
    keep_ld_snp_map_entries(names, info.snp_map, info.snp_include);
    std::printf("%ld SNPs are extracted from %s.\n", static_cast<long>(info.snp_include.size()), path.c_str());
}

// Keeps the rows on the SNP's chromosome within wind_kb on either side, both ends included. The
// SNP must still be in use, and its own row passes the test.
void extract_ld_snps_around_snp(LdSnpInfo& info, const std::string& snp, int wind_kb) {
    const int t = row_of(info, snp);
    const int chr = info.snp_chr[t];
    const int64_t bp = info.snp_bp[t];
    // Without this check a missing chromosome, -9, would match every other row that lacks one.
    if (chr < 0) fail_stdout(format_text("ERROR: Missing Chromosome found of SNP %s.\n", snp.c_str()));
    if (bp < 0) fail_stdout(format_text("ERROR: Missing BP found of SNP %s.\n", snp.c_str()));
    const int64_t wind = static_cast<int64_t>(wind_kb) * 1000;
    // For a SNP at 300000 and 500 kb the range is 0 to 800000. Without the floor at 0 it would
    // begin at -200000 and let in rows whose missing position is stored as -9.
    const int64_t lower = std::max<int64_t>(0, bp - wind), upper = bp + wind;
    keep_rows(info, [&](int row) {
        return info.snp_chr[row] == chr && info.snp_bp[row] >= lower && info.snp_bp[row] <= upper;
    });
    std::printf("%ld SNPs are extracted from the region: %d Kb around SNP %s.\n",
                static_cast<long>(info.snp_include.size()), wind_kb, snp.c_str());
}

void extract_single_ld_snp(LdSnpInfo& info, const std::string& snp) {
    const int t = row_of(info, snp);
    // The row came from the map of rows in use, so the earlier selection still holds and can
    // simply be replaced by this one row.
    info.snp_include.assign(1, t);
    rebuild_map(info);
    std::printf("SNP %s is extracted.\n", snp.c_str());
}

// The two SNPs may be given in either order, and both belong to the result. Both must still be in
// use when this is called.
void extract_ld_snps_between_snps(LdSnpInfo& info, const std::string& from_snp, const std::string& to_snp) {
    const int a = row_of(info, from_snp);
    const int b = row_of(info, to_snp);
    if (info.snp_chr[a] != info.snp_chr[b])
        fail_stdout(format_text("ERROR: SNP %s and SNP %s are not from the same chromosome.\n", from_snp.c_str(),
                                to_snp.c_str()));
    const int chr = info.snp_chr[a];
    // Sorting the two positions is what makes the order of the names irrelevant; swapped ends
    // would otherwise select nothing.
    const int lo = std::min(info.snp_bp[a], info.snp_bp[b]), hi = std::max(info.snp_bp[a], info.snp_bp[b]);
    keep_rows(info,
              [&](int row) { return info.snp_chr[row] == chr && info.snp_bp[row] >= lo && info.snp_bp[row] <= hi; });
    std::printf("%ld SNPs are extracted from SNP %s to SNP %s.\n", static_cast<long>(info.snp_include.size()),
                from_snp.c_str(), to_snp.c_str());
}

void extract_ld_snps_by_kb_range(LdSnpInfo& info, int chr, int from_kb, int to_kb) {
    // The ends may come in either order and are widened before multiplying. From 200 and 100 kb
    // the range becomes 100000 to 200000, both included.
    const int64_t lo = static_cast<int64_t>(std::min(from_kb, to_kb)) * 1000;
    const int64_t hi = static_cast<int64_t>(std::max(from_kb, to_kb)) * 1000;
    keep_rows(info,
              [&](int row) { return info.snp_chr[row] == chr && info.snp_bp[row] >= lo && info.snp_bp[row] <= hi; });
    std::printf("%ld SNPs are extracted from SNP BP:  %dKb to SNP BP: %dKb on chromosome %d.\n",
                static_cast<long>(info.snp_include.size()), from_kb, to_kb, chr);
}

void exclude_ld_snps_by_list(LdSnpInfo& info, const std::string& path) {
    // Taken before the removal, so that the message reports the rows really dropped rather than
    // the length of the list.
    const size_t before = info.snp_include.size();
    std::vector<std::string> names;
    read_name_list(path, names, "SNPs");
    remove_ld_snp_map_entries(names, info.snp_map, info.snp_include);
    std::printf("%ld SNPs are excluded from %s and there are %ld SNPs remaining.\n",
                static_cast<long>(before - info.snp_include.size()), path.c_str(),
                static_cast<long>(info.snp_include.size()));
}

// Unlike row_of, this does not end the run for a name that is not in use; the selection then stays
// as it is.
void exclude_single_ld_snp(LdSnpInfo& info, const std::string& snp) {
    auto it = info.snp_map.find(snp);
    if (it != info.snp_map.end()) {
        const int row = it->second;
        keep_rows(info, [&](int r) { return r != row; });
    }
    std::printf("SNP %s are excluded and there are %ld probe remaining.\n", snp.c_str(),
                static_cast<long>(info.snp_include.size()));
}

// Narrows the SNPs in a fixed order: the chromosome first, then at most one of the extracting
// choices, then the exclusions. A SNP named by a choice must therefore lie on the chosen
// chromosome, and an exclusion can still remove what a choice picked. The result may be empty,
// which the caller has to handle.
void apply_ld_snp_selection_flags(LdSnpInfo& info, const std::string& extract_file, const std::string& exclude_file,
                                  int chr, const SnpSelection& sel, const std::string& snp_rm) {
    // A start of 0 kb is a valid choice, so a negative value means that none was given. The window
    // flag is not counted, since it works together with the SNP name.
    const int choices = !extract_file.empty() + !sel.snp.empty() + !sel.from_snp.empty() + (sel.from_snp_kb >= 0);
    if (choices > 1)
        std::printf(
            "WARNING: Flags for SNPs in this section are mutual exclusive. The priority order (from high to "
            "low) is: --extract-snp, --snp-wind, --snp, --from(to)--snp, --from(to)-snp-kb.\n");
    if (chr > 0) extract_ld_snps_by_chromosome(info, chr);
    if (!extract_file.empty()) {
        extract_ld_snps_by_list(info, extract_file);
    } else if (sel.snp_wind_given) {
        if (sel.snp.empty()) fail_stdout("ERROR: please specify the SNP name by --snp when using --snp-wind.\n");
        extract_ld_snps_around_snp(info, sel.snp, sel.snp_wind);
    } else if (!sel.snp.empty()) {
        extract_single_ld_snp(info, sel.snp);
    } else if (!sel.from_snp.empty()) {
        if (sel.to_snp.empty()) fail_stdout("ERROR: please specify the SNP name by --to-snp.\n");
        extract_ld_snps_between_snps(info, sel.from_snp, sel.to_snp);
    } else if (sel.from_snp_kb >= 0) {
        // Positions repeat from one chromosome to the next, so a kb range means nothing without
        // one.
        if (chr == 0) fail_stdout("ERROR: please specify the chromosome by --chr.\n");
        if (sel.to_snp_kb < 0) fail_stdout("ERROR: SNP BP can't be negative.\n");
        extract_ld_snps_by_kb_range(info, chr, sel.from_snp_kb, sel.to_snp_kb);
    }
    if (!exclude_file.empty()) exclude_ld_snps_by_list(info, exclude_file);
    if (!snp_rm.empty()) exclude_single_ld_snp(info, snp_rm);
}
