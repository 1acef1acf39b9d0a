// The BESD data set of a converted query file: the .epi and .esi sorted by
// chromosome and position, and the values dense, sparse with every pair, or
// sparse with the pairs the cis/trans/other selection keeps.
#include "besd/make/query_file_write.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "besd/make/query_file_convert.h"
#include "common/error.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"

namespace {

// Indices 0..n-1 in the stable order of (chr, bp).
std::vector<uint32_t> position_order(const std::vector<int>& chr, const std::vector<int>& bp) {
    // For chr {2, 1, 1} and bp {5, 9, 3} the result is {2, 1, 0}: an entry's place is the output
    // line and its value the table index. Equal positions stay in order of first sight.
    std::vector<uint32_t> order(chr.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return chr[a] != chr[b] ? chr[a] < chr[b] : bp[a] < bp[b]; });
    return order;
}

void write_query_epi(FileWriter& w, const QueryTable& t, const std::vector<uint32_t>& order) {
    for (uint32_t p : order) {
        EpiLine l;
        l.chr = t.probe_chr[p];
        l.probe = t.probe_name[p];
        l.bp = t.probe_bp[p];
        l.gene = t.probe_gene[p];
        // A view of the one character inside the table, which has no terminator; it holds as long
        // as t is not changed.
        l.orientation = std::string_view(&t.probe_orientation[p], 1);
        write_epi_line(w, l);
    }
}

void write_query_esi(FileWriter& w, const QueryTable& t, const std::vector<uint32_t>& order) {
    for (uint32_t s : order) {
        EsiLine l;
        l.chr = t.snp_chr[s];
        l.snp = t.snp_name[s];
        l.bp = t.snp_bp[s];
        l.a1 = t.snp_a1[s];
        l.a2 = t.snp_a2[s];
        l.freq = t.snp_freq[s];
        write_esi_line(w, l);
    }
}

void write_dense_values(FileWriter& besd, const QueryPlan& plan, int32_t sample_size) {
    const QueryTable& t = plan.table;
    const uint64_t probes = plan.probe_order.size();
    DenseBesdWriter dense(besd, t.snp_name.size(), probes, sample_size);
    double threshold = 0;
    for (uint64_t i = 0; i < probes; ++i) {
        int progress = static_cast<int>(i);
        show_progress_percent(progress, threshold, static_cast<int>(probes));
        // Only SNPs with a pair get a set call below, so the cells of the others have to be reset
        // for each probe.
        dense.clear_probe();
        for (uint64_t k = plan.start[i]; k < plan.start[i + 1]; ++k)
            dense.set(plan.esi_line[t.pairs.snp[k]], t.pairs.beta[k], t.pairs.se[k]);
        dense.write_probe();
    }
    dense.finish();
}

void write_all_values(FileWriter& besd, const QueryPlan& plan, int32_t sample_size) {
    ProbePairs& pairs = plan.table.pairs;
    // Overwrites the table's SNP numbers with .esi lines, so afterwards they no longer index
    // snp_name and the other SNP columns. This must run once, and nothing may look up a SNP
    // through the pairs after it.
    for (uint32_t& snp : pairs.snp) snp = plan.esi_line[snp];
    write_grouped_sparse_besd(besd, sample_size, plan.table.snp_name.size(),
                              {plan.start, pairs.snp.data(), pairs.beta.data(), pairs.se.data()});
}

}  // namespace

// Fixes the .epi and .esi orders first, since the pairs are then renumbered and grouped by them
// before the body is written. The table is changed on the way, so t is not fit for a second call.
void write_query_besd(QueryTable& t, const QueryOutput& o, DataSetOutput& out) {
    QueryPlan plan{t, {}, {}, {}};
    const uint64_t snps = t.snp_name.size(), probes = t.probe_name.size();

    std::printf("\nGenerating the .epi file...\n");
    plan.probe_order = position_order(t.probe_chr, t.probe_bp);
    write_query_epi(out.open(DataSetFile::Epi), t, plan.probe_order);
    out.report_table_saved(DataSetFile::Epi, probes);

    std::printf("\nGenerating the .esi file...\n");
    const std::vector<uint32_t> snp_order = position_order(t.snp_chr, t.snp_bp);
    plan.esi_line.resize(snps);
    for (uint32_t k = 0; k < snps; ++k) plan.esi_line[snp_order[k]] = k;
    write_query_esi(out.open(DataSetFile::Esi), t, snp_order);
    out.report_table_saved(DataSetFile::Esi, snps);

    std::printf("\nGenerating the .besd file...\n");
    const uint64_t cells = snps * probes;
    // The dense option yields a dense body only above 40% filled cells. With 10 SNPs and 2 probes,
    // 9 pairs of 20 cells (0.45) are dense, while 8 (0.4) go to the sparse body with every pair.
    // The test on cells avoids a division by zero.
    const bool dense = o.dense && cells > 0 && static_cast<double>(t.pairs.size()) / static_cast<double>(cells) > 0.4;
    // Pairs grouped in .epi order: plan.start is indexed by .epi line.
    std::vector<uint32_t> epi_line(probes);
    for (uint32_t i = 0; i < probes; ++i) epi_line[plan.probe_order[i]] = i;
    // From here a pair's probe number is an .epi line and no longer indexes probe_name. It has to
    // precede the grouping, which builds plan.start from these numbers.
    for (uint32_t& p : t.pairs.probe) p = epi_line[p];
    group_pairs_by_probe(t.pairs, probes, plan.start);
    FileWriter& besd = out.open(DataSetFile::Besd);
    if (o.sample_size != -9) std::printf("Saving sample size %d to the file %s.\n", o.sample_size, besd.path().c_str());
    if (!o.dense) {
        // The summary file is opened for this storage only.
        if (write_selected_values(besd, out.open(DataSetFile::Summary), plan, o) == 0) fail_no_query_value(o.input);
    } else if (dense) {
        write_dense_values(besd, plan, o.sample_size);
    } else {
        write_all_values(besd, plan, o.sample_size);
    }
    // Reached only when the body has been written in full.
    out.commit();
    out.report_values_saved(probes, snps);
}
