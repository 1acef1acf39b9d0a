// The selection front-ends: the chromosome filter first, then the single
// selection option of highest priority.
#include <cstdio>

#include "common/error.h"
#include "common/options.h"
#include "data/summary_data.h"
#include "harmonise/selection.h"

// Selection narrows in two steps: the chromosome filter shrinks the include list, then at most one
// branch of the chain works on what is left. The --snp branch is the exception, as
// extract_single_snp replaces the list and so overrides the chromosome filter.
void apply_snp_selection_flags(EqtlData& eqtl, const Options& opts, bool probe_window_switch) {
    const SnpSelection& s = opts.snp_sel;
    const int chr = opts.probe_sel.chr;
    const std::string& probe = opts.probe_sel.probe;
    // Zero is a usable lower bound, so only a negative value counts as not given.
    const bool from_kb_given = s.from_snp_kb >= 0;

    // Each bool adds 0 or 1. --snp-wind is not counted because it needs --snp as its companion:
    // the two together give 1 and no warning, while --snp with --from-snp gives 2.
    const int given = !opts.extract_snp.empty() + !s.snp.empty() + !s.from_snp.empty() + from_kb_given;
    if (given >= 2)
        std::printf(
            "WARNING: Flags for SNPs in this section are mutual exclusive. The priority order "
            "(from high to low) is: --extract-snp, --snp-wind, --snp, --from(to)--snp, "
            "--from(to)-snp-kb.\n");

    // Chromosome 0 means not given; the SNP-specific option wins over the general --chr.
    if (s.snp_chr != 0)
        extract_snps_by_chromosome(eqtl, s.snp_chr);
    else if (chr != 0)
        extract_snps_by_chromosome(eqtl, chr);

    // This branch comes first, so with the switch on a named probe overrides even --extract-snp.
    // The probe is looked up among the included probes, so one dropped by an earlier probe
    // selection ends the run here.
    if (probe_window_switch && !probe.empty()) {
        extract_snps_in_window(eqtl, probe, opts.cis_wind, WindowCentre::probe);
    } else if (!opts.extract_snp.empty()) {
        extract_snps_by_list(eqtl, opts.extract_snp);
    } else if (s.snp_wind_given) {
        if (s.snp.empty()) fail_stdout("ERROR: please specify the SNP name by --snp when using --snp-wind.\n");
        extract_snps_in_window(eqtl, s.snp, s.snp_wind, WindowCentre::snp);
    } else if (!s.snp.empty()) {
        extract_single_snp(eqtl, s.snp);
    } else if (!s.from_snp.empty()) {
        if (s.to_snp.empty()) fail_stdout("ERROR: please specify the SNP name by --to-snp.\n");
        extract_snps_between_snps(eqtl, s.from_snp, s.to_snp);
    } else if (from_kb_given) {
        // The range needs a chromosome because positions repeat across chromosomes; the call below
        // picks it in the same order as the filter above.
        if (s.snp_chr == 0 && chr == 0) fail_stdout("ERROR: please specify the chromosome by --snp-chr or --chr.\n");
        if (s.to_snp_kb < 0) fail_stdout("ERROR: SNP BP can't be negative.\n");
        extract_snps_by_kb_range(eqtl, s.snp_chr != 0 ? s.snp_chr : chr, s.from_snp_kb, s.to_snp_kb);
    }
}

void apply_probe_selection_flags(EqtlData& eqtl, const Options& opts) {
    const ProbeSelection& p = opts.probe_sel;
    const bool from_kb_given = p.from_probe_kb >= 0;

    const int given =
        !opts.extract_probe.empty() + !p.probe.empty() + !p.from_probe.empty() + from_kb_given + !p.gene.empty();
    if (given >= 2)
        std::printf(
            "WARNING: Flags for probes in this section are mutual exclusive. The priority order "
            "(from high to low) is: --extract-probe, --gene-list, --probe-wind, --probe, "
            "--from(to)--probe, --from(to)-probe-kb, --gene.\n");

    if (p.probe_chr != 0)
        extract_probes_by_chromosome(eqtl, p.probe_chr);
    else if (p.chr != 0)
        extract_probes_by_chromosome(eqtl, p.chr);

    // These two options combine instead of competing: the second call filters what the first left,
    // so a probe must pass both the name list and the gene list.
    if (!opts.extract_probe.empty() || !opts.genes.empty()) {
        if (!opts.extract_probe.empty()) extract_probes_by_list(eqtl, opts.extract_probe);
        if (!opts.genes.empty()) extract_probes_by_gene_list(eqtl, opts.genes);
    } else if (p.probe_wind_given) {
        if (p.probe.empty()) fail_stdout("ERROR: Please identify the probe name by --probe when using --probe-wind.\n");
        extract_probes_in_window(eqtl, p.probe, p.probe_wind);
    } else if (!p.probe.empty()) {
        extract_single_probe(eqtl, p.probe, true);
    } else if (!p.from_probe.empty()) {
        if (p.to_probe.empty()) fail_stdout("ERROR: Please identify the probe name by --to-probe.\n");
        extract_probes_between_probes(eqtl, p.from_probe, p.to_probe);
    } else if (from_kb_given) {
        if (p.probe_chr == 0 && p.chr == 0)
            fail_stdout("ERROR: Please identify the chromosome by --probe-chr or --chr.\n");
        // The lower bound is already known to be non-negative here, so only the upper one is
        // tested.
        if (p.to_probe_kb < 0) fail_stdout("ERROR: probe BP can't be negative.\n");
        extract_probes_by_kb_range(eqtl, p.probe_chr != 0 ? p.probe_chr : p.chr, p.from_probe_kb, p.to_probe_kb);
    } else if (!p.gene.empty()) {
        extract_probes_by_gene(eqtl, p.gene);
    }
}
