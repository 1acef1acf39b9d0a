// One probe of a BESD data set read into entries for the filtering re-make:
// the present pairs of the SNPs in use, each through the filter chain (the two
// p-value filters, the technical-eQTL mark, and with quality control the
// frequency checks and the estimated sample size).
#pragma once

#include <cstdint>
#include <vector>

#include "besd/text/text_records.h"
#include "common/p_threshold.h"
#include "data/besd_stream.h"
#include "data/summary_data.h"

// The filter chain's settings, from the options.
struct EntryFilterSettings {
    double extract_p = -9;      // --extract-snp-p: keep p <= it; negative: off
    double exclude_p = -9;      // --exclude-snp-p: drop p < it; negative: off
    bool technical = false;     // hybridisation regions loaded (--rm-technical)
    double p_technical = 5e-8;  // --p-technical
    bool qc = false;            // --beqtl-qc given: frequency checks and est_n
};

// One probe's entries, the SNP table row of each (the two lists stay parallel)
// and the probe's technical mark.
struct ProbeEntries {
    std::vector<TextEntry> entries;
    std::vector<uint32_t> rows;
    bool technical = false;   // a pair inside the probe's region has p <= --p-technical
    uint64_t unstorable = 0;  // pairs dropped before the chain: not missing, not storable (besd_pair_storable)
    // Empties the lists and the mark for the next probe.
    void clear();
    // Stable sort of both lists by the entries' chromosome, then position.
    void sort_by_position();
};

// The entry of SNP table row s with a pair's effect and SE (est_n -9), and the
// record of probe table row p with its hybridisation region when the regions
// are loaded. Their texts are those of data's tables, not copies: data must
// stay unchanged while they are in use, and nothing writes through them.
TextEntry text_entry_of_snp(const EqtlData& data, uint32_t s, float beta, float se);
TextProbe text_probe_of(const EqtlData& data, size_t p);

class ProbeEntryFilter {
  public:
    ProbeEntryFilter(const EqtlData& data, const EntryFilterSettings& settings);

    // Appends the pairs of probe table row `probe` that pass the chain, in the
    // order given. A pair whose standard error is the missing code takes no
    // part; any other pair that a .besd may not hold (besd_pair_storable) takes
    // none either and is counted in out.unstorable. The pair's p is the 1-df
    // tail of (b/s)^2 (b/s in single precision); one without a p-value passes
    // no threshold. In order: --extract-snp-p keeps p <= it, --exclude-snp-p
    // drops p below it; in technical mode a pair on the probe's chromosome
    // inside its region (ends included) with p <= --p-technical marks the probe
    // (the pair stays); with quality control a missing frequency drops the pair
    // (the probe's first one with "WARNING: one or more NA freqencies found.
    // This SNP would be excluded.\n"), a frequency below 1e-8 ("WARNING: NAME
    // frequency is 0. This SNP would be excluded.\n") or of 1 ("... frequency
    // is 1. ...") too, and a negative estimate ends the run ("ERROR: Negative
    // estimated sample size found of SNP NAME.\n").
    void append(ProbeEntries& out, uint32_t probe, const ProbeValueRange<const float>& pairs) const;

  private:
    const EqtlData& data_;
    EntryFilterSettings s_;
    ChiSquareThreshold extract_, exclude_, technical_;
};

// Reads the k-th included probe through the reader (the present pairs of the
// SNPs in use, in stored order for sparse files and in include order for
// dense ones) and appends what passes the filter chain. `out` is emptied first.
void read_sparse_besd_probe_entries(ProbeEntries& out, BesdProbeReader& reader, size_t k, const EqtlData& data,
                                    const ProbeEntryFilter& filter);
