/*
 * Turns a SNP set file or a gene list into entries of the same region tables. For sets, each line
 * is cut into words that go to a reader object, which collects them until an end word and then
 * matches the collected names against the reference, so the reference's SNP table must be loaded
 * first. Gene lines are converted directly, without the reference. Both paths append to the
 * tables, and only sets fill the SNP lists.
 */
#include "analysis/multi_snp_regions.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/field_values.h"
#include "genotype/bfile.h"

namespace {

void open_region_file(LineReader& reader, const std::string& path) {
    if (!reader.open(path)) throw_message("Error: can not open the file [" + path + "] to read.");
}

// The sets of one file as their end words close them.
class SnpSetReader {
  public:
    SnpSetReader(const BfileData& reference, SnpRegions& regions) : reference_(reference), regions_(regions) {}

    // Words carry no line information, so a set may spread over several lines or share one with
    // another set.
    void word(std::string_view w) {
        if (w == "END" || w == "end")
            close_set();
        else
            tokens_.emplace_back(w);
    }
    // Counts distinct SNPs over the kept sets: a SNP in two sets counts once here, though each set
    // keeps it.
    size_t snp_count() const { return all_snps_.size(); }
    size_t set_count() const { return sets_; }

  private:
    void close_set();

    const BfileData& reference_;
    SnpRegions& regions_;
    std::vector<std::string> tokens_;  // the set name, then its SNP names
    std::unordered_set<std::string> all_snps_;
    size_t sets_ = 0;
    bool warned_ = false;
};

void SnpSetReader::close_set() {
    if (tokens_.empty()) return;  // an end word right after another
    // Refers into tokens_, which is therefore emptied only at the very end.
    const std::string& name = tokens_[0];
    // Starting values that the first matched SNP replaces; they are never stored, because a set
    // without a match is not added.
    int32_t lo = INT_MAX, hi = 0, chr = 0;
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    for (size_t k = 1; k < tokens_.size(); ++k) {
        const auto it = reference_.snp_map.find(tokens_[k]);
        // A SNP listed twice in a set is tested once.
        if (it == reference_.snp_map.end() || !seen.insert(tokens_[k]).second) continue;
        const int s = it->second;
        // The first SNP found in the reference, not the first one listed, fixes the chromosome
        // that the others must share.
        if (found.empty())
            chr = reference_.snp_chr[s];
        else if (reference_.snp_chr[s] != chr)
            fail_stdout(format_text("ERROR: SNPs from different chromosomes found in SNP set: %s.\n", name.c_str()));
        lo = std::min(lo, reference_.snp_bp[s]);
        hi = std::max(hi, reference_.snp_bp[s]);
        found.push_back(tokens_[k]);
        all_snps_.insert(tokens_[k]);
    }
    if (!found.empty()) {
        // The limit itself passes: positions 1000000 and 2000000 give no warning, 1000000 and
        // 2000001 do.
        if (int64_t{hi} - lo > 1000000 && !warned_) {
            std::printf("WARNING: The size of at least one SNP set is over 1Mb.\n");
            warned_ = true;
        }
        // The five tables are parallel, so a kept set adds one entry to each.
        regions_.name.push_back(name);
        regions_.chr.push_back(chr);
        regions_.start.push_back(lo);
        regions_.end.push_back(hi);
        regions_.snps.push_back(std::move(found));
        ++sets_;
    }
    tokens_.clear();
}

}  // namespace

void read_snp_sets(const BfileData& reference, const std::string& path, SnpRegions& regions) {
    LineReader reader;
    open_region_file(reader, path);
    std::printf("\nReading SNP sets from [%s].\n", path.c_str());
    SnpSetReader sets(reference, regions);
    const auto white = StrFunc::FieldSeparators::separators_only(" \t\n\v\f\r");
    std::string_view line;
    while (reader.next_line(line)) StrFunc::for_each_field(line, white, [&](std::string_view w) { sets.word(w); });
    // Words after the last end word belong to no set.
    std::printf("%ld SNPs in %ld sets have been matched and included.\n", static_cast<long>(sets.snp_count()),
                static_cast<long>(sets.set_count()));
}

void read_gene_positions(const std::string& path, SnpRegions& regions) {
    LineReader reader;
    open_region_file(reader, path);
    std::printf("Reading physical positions of the genes from [%s].\n", path.c_str());
    const StrFunc::FieldSeparators seps(" ,\t;\n");
    std::string_view line;
    std::vector<std::string_view> f;
    while (reader.next_line(line)) {
        // The fields are views into the current line, so the name is copied into the table before
        // the next line is read. A blank line does not have four fields and stops the reading as
        // well.
        if (StrFunc::split_fields(line, seps, f) != 4) throw_message("Error: in line \"" + std::string(line) + "\".");
        regions.chr.push_back(field_to_chromosome(f[0]));
        regions.start.push_back(field_to_int(f[1]));
        regions.end.push_back(field_to_int(f[2]));
        regions.name.emplace_back(f[3]);
    }
    std::printf("Physical positions of %ld genes have been include.\n", static_cast<long>(regions.name.size()));
}
