// --descriptive-cis and --descriptive-trans: per probe, the top cis SNP, or
// the trans regions with their top SNPs, of a whole BESD data set.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "besd/tools/besd_tools.h"
#include "besd/tools/table_text.h"
#include "besd/tools/value_table.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/options.h"
#include "common/p_threshold.h"
#include "data/summary_io.h"
#include "engine/trans_regions.h"

namespace {
// Reads the tables of the whole data set; every probe and SNP takes part.
std::string read_whole_tables(EqtlData& e, const Options& opt, const std::string& out_name) {
    std::printf("\nReading eQTL summary data...\n");
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input the eQTL summary information for the eQTL data files by the option "
            "--beqtl-summary.\n");
    // This check comes before the tables are read and before write_value_table receives the output
    // name, so neither task has begun its output by then.
    check_outputs_against_inputs({out_name}, command_line_inputs(opt));
    // Only the two tables are loaded here. The values reach each task through write_value_table,
    // which is given the returned prefix.
    read_epi_file(e, prefix + ".epi", true);
    read_esi_file(e, prefix + ".esi", true);
    return prefix;
}

// The probe columns and the region or window columns that open a row.
void append_row_head(std::string& line, const EqtlData& e, size_t p, int64_t chr, int64_t left, int64_t right) {
    using namespace table_text;
    // The cells must follow the column order of the header strings in both tasks. The last one
    // ends with a tab so that append_top_cells can continue the row directly.
    append_probe_cells(line, e, p);
    append_int(line, chr);
    tab(line);
    append_int(line, left);
    tab(line);
    append_int(line, right);
    tab(line);
}

// The top SNP columns that close a row.
void append_top_cells(std::string& line, const EqtlData& e, size_t s, float b, float se, double p) {
    table_text::append_snp_cells(line, e, s);
    table_text::append_pair_cells(line, b, se, p);
}

// Both floats are widened before the division, so the quotient and the square are double
// precision. An SE of 0 gives infinity, or not a number when b is 0 too, so callers have to screen
// the result.
double z_squared(float b, float se) {
    const double z = static_cast<double>(b) / static_cast<double>(se);
    return z * z;
}
}  // namespace

// The emit callback handles one probe: it scans the values once for the smallest p-value in the
// cis window, appends at most one row to line and returns the number of rows it added. The total
// can therefore be reported as a number of probes.
void describe_cis_eqtls(const Options& opt) {
    const std::string out_name = opt.out_prefix + ".cis.summary.txt";
    EqtlData e;
    const std::string prefix = read_whole_tables(e, opt, out_name);
    const double threshold = opt.peqtl_cis;
    // The option is scaled by 1000 to base pairs, in 64 bits so that neither the product nor bp +
    // w can overflow a 32-bit position.
    const int64_t w = static_cast<int64_t>(opt.cis_wind) * 1000;
    auto emit = [&](std::string& line, size_t p, const ProbeValueRange<const float>& values) -> uint64_t {
        const int64_t bp = e.probe_bp[p];
        // The left edge is cut at 0. With cis_wind 2000, a probe at 1500000 gets the window 0 to
        // 3500000, and SNPs on either edge belong to it.
        const int64_t left = std::max<int64_t>(0, bp - w), right = bp + w;
        // Starting at 1 and comparing with <= lets even a p-value of exactly 1 become the top. If
        // no pair qualifies, top stays at end().
        double best = 1;
        auto top = values.end();
        for (auto v = values.begin(); v != values.end(); ++v) {
            const size_t s = v->snp();
            if (e.snp_chr[s] != e.probe_chr[p] || e.snp_bp[s] < left || e.snp_bp[s] > right) continue;
            // Among equal p-values the last one visited is the top; a pair
            // without a p-value never is.
            const double pv = chi_square_1df_p_value(z_squared(v->beta(), v->se()));
            if (is_p_value(pv) && pv <= best) {
                best = pv;
                top = v;
            }
        }
        // The end() test must come first because top is dereferenced below. A p-value equal to the
        // threshold still gives a row.
        if (top == values.end() || !(best <= threshold)) return 0;
        const size_t s = top->snp();
        append_row_head(line, e, p, e.snp_chr[s], left, right);
        append_top_cells(line, e, s, top->beta(), top->se(), best);
        return 1;
    };
    const uint64_t rows = write_value_table(
        e, prefix, out_name,
        "Probe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tcis_Chr\tcis_left\tcis_right\tTopSNP\tSNP_Chr\tBP\tA1\tA2\tFreq"
        "\tb\tse\tp\n",
        emit);
    std::printf("Results of %llu probes have been saved in the file [%s].\n", static_cast<unsigned long long>(rows),
                out_name.c_str());
}

// For each probe the callback drops the cis values, sorts the rest, lets find_trans_regions group
// them and writes one row per region. The entries and regions buffers live outside the callback so
// their memory can be reused from probe to probe.
void describe_trans_eqtls(const Options& opt) {
    const std::string out_name = opt.out_prefix + ".trans.summary.txt";
    EqtlData e;
    const std::string prefix = read_whole_tables(e, opt, out_name);
    const int64_t cw = static_cast<int64_t>(opt.cis_wind) * 1000;
    const int64_t tw = static_cast<int64_t>(opt.trans_wind) * 1000;
    std::vector<TransEntry> entries;
    TransRegions regions;
    auto emit = [&](std::string& line, size_t p, const ProbeValueRange<const float>& values) -> uint64_t {
        const int32_t probe_chr = e.probe_chr[p];
        const int64_t probe_bp = e.probe_bp[p];
        entries.clear();
        for (const auto& v : values) {
            const size_t s = v.snp();
            // Distance matters only on the probe's own chromosome. With cis_wind 2000, a SNP
            // exactly 2000000 away is dropped as cis, while one 2000001 away is kept, as is any
            // SNP on another chromosome.
            if (e.snp_chr[s] == probe_chr && std::llabs(probe_bp - e.snp_bp[s]) <= cw) continue;
            entries.push_back(make_trans_entry(e, s, v.beta(), v.se()));
        }
        // The indices that find_trans_regions returns refer to this sorted order, so entries must
        // not be reordered or changed until the rows are written.
        sort_trans_entries(entries);
        find_trans_regions(regions, probe_chr, e.probe_bp[p], entries, cw, tw, opt.peqtl_trans);
        // member_indices holds the members of all regions back to back, and first marks where the
        // current region starts. With snp_count 3 and 2, the first region reads slots 0 to 2 and
        // the second slots 3 to 4.
        size_t first = 0;
        for (size_t r = 0; r < regions.size(); ++r) {
            const size_t count = static_cast<size_t>(regions.snp_count[r]);
            // The first of the largest z^2 is the top; without any above 0
            // (or a finite one) the region's first entry.
            double best = 0;
            size_t top = count ? static_cast<size_t>(regions.member_indices[first]) : 0;
            for (size_t k = 0; k < count; ++k) {
                const size_t m = static_cast<size_t>(regions.member_indices[first + k]);
                const double z2 = z_squared(entries[m].b_eqtl, entries[m].se_eqtl);
                if (std::isfinite(z2) && z2 > best) {
                    best = z2;
                    top = m;
                }
            }
            first += count;
            append_row_head(line, e, p, regions.chr[r], regions.left_bound[r], regions.right_bound[r]);
            const TransEntry& t = entries[top];
            append_top_cells(line, e, static_cast<size_t>(t.snp_index), t.b_eqtl, t.se_eqtl,
                             chi_square_1df_p_value(best));
        }
        // One row was appended per region, so the total printed at the end counts regions, not
        // probes.
        return regions.size();
    };
    const uint64_t rows = write_value_table(
        e, prefix, out_name,
        "Probe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tTrans_Chr\tTrans_left\tTrans_right\tTopSNP\tChr\tBP\tA1\tA2"
        "\tFreq\tb\tse\tp\n",
        emit);
    std::printf("Results of %llu trans-regions have been saved in the file [%s].\n",
                static_cast<unsigned long long>(rows), out_name.c_str());
}
