// The parsed command line: one value per option with its default, plus the
// derived marks. Tasks take it by const reference and read only their values.
// Texts are empty when the option was not given.
#pragma once

#include <string>
#include <vector>

// The probe selection values, passed together to most tasks.
struct ProbeSelection {
    int chr = 0;             // --chr (0: none; X = 23, Y = 24)
    int probe_chr = 0;       // --probe-chr
    std::string probe;       // --probe
    std::string from_probe;  // --from-probe
    std::string to_probe;    // --to-probe
    int probe_wind = 1000;   // --probe-wind, Kb
    int from_probe_kb = -9;  // --from-probe-kb (-9: off)
    int to_probe_kb = -9;    // --to-probe-kb (-9: off)
    bool probe_wind_given = false;
    std::string gene;  // --gene
};

// The SNP selection values, passed together to most tasks.
struct SnpSelection {
    int snp_chr = 0;       // --snp-chr
    std::string snp;       // --snp
    std::string from_snp;  // --from-snp
    std::string to_snp;    // --to-snp
    int snp_wind = 50;     // --snp-wind, Kb
    int from_snp_kb = -9;  // --from-snp-kb
    int to_snp_kb = -9;    // --to-snp-kb
    bool snp_wind_given = false;
};

struct Options {
    // Output prefix: "zox" after parsing when --out was absent.
    std::string out_prefix = "zox";

    // Input data sets and reference.
    std::string bfile;         // --bfile
    std::string bld;           // --bld
    std::string gwas_summary;  // --gwas-summary (the first one given)
    std::string eqtl_first;    // first --eqtl-summary / --beqtl-summary
    std::string eqtl_second;   // last later --eqtl-summary / --beqtl-summary
    bool besd_input = false;   // any --beqtl-summary
    std::string besd_flist;    // --besd-flist
    std::string qfile;         // --qfile
    std::string update_freq;   // --update-freq
    std::string update_epi;    // --update-epi
    std::string update_esi;    // --update-esi
    std::string rm_technical;  // --rm-technical (hybridisation region file)
    std::string eqtl_flist;    // --eqtl-flist

    // List files.
    std::string keep;
    std::string remove;
    std::string extract_snp;
    std::string exclude_snp;
    std::string extract_probe;
    std::string exclude_probe;
    std::string extract_exposure_probe;
    std::string extract_outcome_probe;
    std::string exclude_exposure_probe;
    std::string exclude_outcome_probe;
    std::string genes;          // --genes
    std::string gene_list;      // --gene-list
    std::string set_list;       // --set-list
    std::string extract_trait;  // --extract-trait
    std::string extract_target_snp_probe;
    std::string extract_snp_probe;

    // Single names.
    std::string target_snp;
    std::string snp_rm;
    std::string extract_single_exposure_probe;
    std::string extract_single_outcome_probe;
    std::string exclude_single_exposure_probe;
    std::string exclude_single_outcome_probe;

    ProbeSelection probe_sel;
    SnpSelection snp_sel;

    // Switches.
    bool zox = true;  // ZOX switch; --meta clears it
    bool trans = false;
    bool descriptive_trans = false;
    bool descriptive_cis = false;
    bool zox_multi = false;
    bool plot = false;
    bool recode = false;
    bool show_n = false;
    bool make_bld = false;
    bool make_besd = false;
    bool make_besd_dense = false;  // the dense switch
    bool heidi_off = false;
    bool cis_to_all = false;
    bool sample_overlap = false;
    bool extract_cis = false;
    bool geno_uni = false;
    bool ld_r = false;      // --r
    bool ld_r2 = false;     // --r2
    bool esd_mode = false;  // --eqtl-flist / --zox-format
    bool plink_qassoc_format = false;
    bool gemma_format = false;
    bool bolt_assoc_format = false;
    bool merlin_fastassoc_format = false;
    bool matrix_eqtl_format = false;
    bool fastqtl_nominal_format = false;
    bool fastqtl_permu_format = false;
    bool qtltools_nominal_format = false;
    bool qtltools_permu_format = false;
    bool disable_freq_ck = false;

    // Marks.
    bool merge = false;       // --besd-flist, cleared by --meta
    bool meta = false;        // --meta / --mecs
    bool mecs = false;        // --mecs
    bool query = false;       // --query
    bool qfile_mark = false;  // --qfile
    bool qc = false;          // --beqtl-qc given
    bool cis_wind_given = false;

    // Real thresholds.
    double maf = 0.0;
    double extract_snp_p = -9;
    double exclude_snp_p = -9;
    double peqtl_zox = 5e-8;
    double peqtl_heidi = 1.5654e-3;
    double peqtl_trans = 5e-8;
    double peqtl_cis = 5e-8;
    double peqtl_other = 1e-5;
    double p_technical = 5e-8;
    double pzox = 1.0;
    double phet = 0.0;
    double ld_upper_limit = 0.9;
    double ld_lower_limit = 0.05;
    double ld_multi_snp = 0.1;
    double pmecs = 0.01;
    double diff_freq = 0.2;
    double diff_freq_prop = 0.05;
    double query_p = 5e-8;  // --query threshold

    // Integer values (windows in Kb).
    int cis_wind = 2000;
    int trans_wind = 1000;
    int ld_wind = 4000;
    int set_wind = -9;
    int add_n = -9;
    int nmecs = 100;
    int beqtl_qc = 0;
    int z_thresh = 3;
    int heidi_mtd = 1;
    int heidi_min_m = 3;
    int heidi_max_m = 20;
    int mmecs = 2;
    int thread_num = 1;
};

// Every file the command line names for reading: the data sets with their
// suffixes (.esi, .epi, .besd; .bed, .bim, .fam; .bld, .esi), the GWAS file and
// every list file. Tasks check their outputs against it before reading.
std::vector<std::string> command_line_inputs(const Options& opt);
// Ends the run (status 1, stdout) when --ld-lower-limit is above --ld-upper-limit.
void check_ld_limits(const Options& opt);
