// Tasks not built yet: each does nothing, so a run that selects one ends with
// the end lines. Whoever builds a task removes its stub from this file.
#include "app/tasks.h"
#include "common/error.h"

void run_multi_snp_zox_analysis(const Options&) {}
void make_besd_from_eqtl_flist(const Options&) {}
void make_besd_from_qtl_tool_output(const Options&) {}
void make_besd_from_query_file(const Options&) {}
void merge_besd_files(const Options&) {}
void remake_besd_in_same_format(const Options&) {}
void make_sparse_besd_from_besd(const Options&) {}
void meta_analyse_besd_files(const Options&) {}
void update_esi_frequencies(const Options&) {}
void recode_besd_to_text(const Options&) {}
void query_besd(const Options&) {}
void update_epi(const Options&) {}
void update_esi(const Options&) {}
void describe_cis_eqtls(const Options&) {}
void describe_trans_eqtls(const Options&) {}
void export_plot_data_with_mqtl(const Options&) {}
void export_plot_data(const Options&) {}
