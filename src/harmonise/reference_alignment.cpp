/*
 * Brings a PLINK reference into step with GWAS and QTL summary data, changing all three in place.
 * Loading reads and narrows the individual and SNP tables, then hands over to the alignment step,
 * which expects those tables to be filled. The frequency check belongs after alignment, because it
 * reads the reference frequencies and pairs the include lists by position.
 */
#include "harmonise/reference_alignment.h"

#include "common/error.h"
#include "common/text_io.h"
#include "genotype/bfile.h"
#include "harmonise/allele_check.h"
#include "harmonise/freq_check.h"

// A share equal to the limit passes: with 0.05, a share of 0.05 continues and 0.06 ends the run.
void stop_on_removed_share(double share, const Options& opt) {
    if (share <= opt.diff_freq_prop) return;
    commit_run_outputs();  // the failed-frequency list explains the stop and stays
    fail_stdout(
        format_text("ERROR: the analysis stopped because more than %0.2f%% of the SNPs were removed by the "
                    "allele frequency difference check. You can change the proportion threshold by the "
                    "flag --diff-freq-prop.\n",
                    opt.diff_freq_prop * 100));
}

// The PLINK reference: individuals and SNPs narrowed before the genotypes are
// read, alleles aligned on the .bim alleles, frequencies, MAF.
void load_reference_aligned(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl) {
    read_plink_fam(reference, opt.bfile + ".fam");
    if (!opt.keep.empty()) keep_bfile_individuals(reference, opt.keep);
    if (!opt.remove.empty()) remove_bfile_individuals(reference, opt.remove);
    read_plink_bim(reference, opt.bfile + ".bim", opt.thread_num);
    if (!opt.extract_snp.empty()) extract_bfile_snps_by_list(reference, opt.extract_snp);
    if (!opt.exclude_snp.empty()) exclude_bfile_snps_by_list(reference, opt.exclude_snp);
    align_on_reference(opt, reference, gwas, qtl);
}

void align_on_reference(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl) {
    check_reference_gwas_eqtl_alleles(reference, gwas, qtl, opt.thread_num);
    read_plink_bed(reference, opt.bfile + ".bed", opt.thread_num);
    // Frequencies already present are kept, not computed again.
    if (reference.mu.empty()) calculate_allele_frequencies(reference, opt.thread_num);
    if (opt.maf > 0) {
        filter_bfile_snps_by_maf(reference, opt.maf);
        // The MAF filter is given only the reference, so the GWAS and QTL lists must be matched to
        // it again before positions can be compared.
        align_gwas_eqtl_to_reference(reference, gwas, qtl);
    }
}

void check_reference_freqs(const Options& opt, BfileData& reference, GwasData& gwas, EqtlData& qtl) {
    if (!opt.disable_freq_ck)
        stop_on_removed_share(check_reference_gwas_eqtl_freqs(reference, gwas, qtl, freq_check_settings(opt)), opt);
}
