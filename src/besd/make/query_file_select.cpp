// The query file's sparse values as the cis/trans/other selection keeps them.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "besd/make/query_file_write.h"
#include "besd/text/cis_trans_selection.h"
#include "besd/text/text_records.h"
#include "common/error.h"
#include "common/value_text.h"
#include "data/besd_write.h"

// Takes the probes in .epi order: sorts the pairs of each, builds text entries from them, runs the
// selection and adds what it keeps to the sparse writer. The count returned leaves out kept pairs
// without an SE, so a result of 0 lets write_query_besd end the run before its commit.
uint64_t write_selected_values(FileWriter& besd, FileWriter& summary, const QueryPlan& plan, const QueryOutput& o) {
    const QueryTable& t = plan.table;
    const uint64_t probes = plan.probe_order.size();
    write_selection_summary_header(summary, o.cis_wind_kb, o.trans_wind_kb, static_cast<double>(o.trans_p),
                                   static_cast<double>(o.other_p));
    const SelectionSettings settings =
        selection_settings_of_options(o.cis_wind_kb, o.trans_wind_kb, o.trans_p, o.other_p);
    SparseBesdWriter sparse(t.snp_name.size(), probes);
    TextArena texts;
    std::vector<uint64_t> order;
    std::vector<TextEntry> entries;
    std::vector<int32_t> kept;
    double threshold = 0;
    for (uint64_t i = 0; i < probes; ++i) {
        int progress = static_cast<int>(i);
        show_progress_percent(progress, threshold, static_cast<int>(probes));
        const uint32_t p = plan.probe_order[i];
        // The probe's pairs by SNP chromosome and position, ties in row order.
        order.resize(plan.start[i + 1] - plan.start[i]);
        // The indices are positions in the whole pair table, not offsets within the probe, so
        // t.pairs can be read with them directly.
        std::iota(order.begin(), order.end(), plan.start[i]);
        std::stable_sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) {
            const uint32_t sa = t.pairs.snp[a], sb = t.pairs.snp[b];
            return t.snp_chr[sa] != t.snp_chr[sb] ? t.snp_chr[sa] < t.snp_chr[sb] : t.snp_bp[sa] < t.snp_bp[sb];
        });
        // The entries point at names held in the arena, so both are emptied together, once the
        // previous probe is done.
        texts.clear();
        entries.clear();
        for (uint64_t k : order) {
            const uint32_t s = t.pairs.snp[k];
            TextEntry e;
            e.snp = texts.copy(t.snp_name[s]);
            e.a1 = texts.copy(t.snp_a1[s]);
            e.a2 = texts.copy(t.snp_a2[s]);
            e.chr = t.snp_chr[s];
            e.bp = t.snp_bp[s];
            e.beta = t.pairs.beta[k];
            e.se = t.pairs.se[k];
            entries.push_back(e);
        }
        TextProbe probe;
        probe.probe_id = texts.copy(t.probe_name[p]);
        probe.gene = texts.copy(t.probe_gene[p]);
        probe.chr = t.probe_chr[p];
        probe.bp = t.probe_bp[p];
        probe.orientation = t.probe_orientation[p];
        select_entries_in_stored_order(kept, probe, entries, settings, summary);
        for (int32_t j : kept) {
            const TextEntry& e = entries[static_cast<size_t>(j)];
            if (besd_se_is_missing(e.se)) {
                std::printf("WARNING: SNP %s  with \"NA\" value found and skipped.\n", e.snp);
                continue;
            }
            // j counts sorted entries, so it goes through order to the pair, then to its SNP and
            // .esi line. With order {12, 10, 11}, j = 0 is pair 12.
            sparse.add(plan.esi_line[t.pairs.snp[order[static_cast<size_t>(j)]]], e.beta, e.se);
        }
        // Runs for a probe that keeps nothing too, so that the writer's probes stay in step with
        // the .epi lines.
        sparse.end_probe();
    }
    sparse.write(besd, o.sample_size);
    return sparse.pair_count();
}
