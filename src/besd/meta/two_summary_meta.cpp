/*
 * Combines two summary data sets by inverse-variance weighting and saves the result as a sparse
 * data set. Both sets are first narrowed to their common SNPs and probes in one shared order, so
 * that a single SNP or probe index serves both; the combining loop depends on this. Each probe's
 * combined pairs are appended to the sparse arrays of a third data set, which takes its tables
 * from the first. No output is opened until all probes are combined and at least one value exists.
 * The saving routine also accepts dense data and drops null probes before it writes.
 */
#include "besd/meta/two_summary_meta.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "common/error.h"
#include "common/file_checks.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/probe_values.h"
#include "data/summary_io.h"

namespace {
long as_long(size_t v) { return static_cast<long>(v); }

// Narrows a's and b's include lists to the names both tables hold, in b's order.
void keep_common_names(const std::vector<std::string>& a_names, std::vector<int>& a_include,
                       const std::vector<std::string>& b_names, std::vector<int>& b_include) {
    // The first match picks a's rows for the names b holds; the second looks those names up in b.
    // Entry i of both lists therefore stands for the same name, which later index-by-index use
    // needs.
    StrFunc::match_present_names(b_names, a_names, a_include);
    std::vector<std::string> common;
    common.reserve(a_include.size());
    for (int i : a_include) common.push_back(a_names[static_cast<size_t>(i)]);
    StrFunc::match_present_names(common, b_names, b_include);
}

void read_values(EqtlData& e, const std::string& prefix) {
    read_besd_file(e, prefix + ".besd", true);
    if (holds_no_values(e)) fail_stdout(format_text("No data included from %s in the analysis.\n", prefix.c_str()));
}

// Ends the run when the two data sets no longer line up index by index, a state the matching of
// names should have ruled out.
[[noreturn]] void out_of_step() { fail_stdout("Some bugs here, please help to report!\n"); }

// The combined record: the first data set's tables, values to come.
void copy_tables(const EqtlData& a, EqtlData& c) {
    c.snp_chr = a.snp_chr, c.snp_name = a.snp_name, c.snp_gd = a.snp_gd, c.snp_bp = a.snp_bp;
    c.snp_allele1 = a.snp_allele1, c.snp_allele2 = a.snp_allele2, c.snp_freq = a.snp_freq;
    c.snp_include = a.snp_include, c.snp_map = a.snp_map;
    c.probe_chr = a.probe_chr, c.probe_name = a.probe_name, c.probe_gd = a.probe_gd, c.probe_bp = a.probe_bp;
    c.probe_gene = a.probe_gene, c.probe_orientation = a.probe_orientation;
    c.probe_include = a.probe_include, c.probe_map = a.probe_map;
    c.probe_num = a.probe_num, c.snp_num = a.snp_num;
    // The result is sparse whatever layout the first set has. Offsets start with a single 0, and
    // each probe then adds two, giving 2 * probe_num + 1 in the end.
    c.layout = ValueLayout::Sparse;
    c.sparse_offsets.assign(1, 0);
}

// What the combination left out: SNPs whose alleles disagree, and the pairs a
// .besd may not hold (besd_pair_storable) of either data set (which take no
// part; a missing one is not counted) and of the combination (not written).
struct CombineNotes {
    std::set<std::string> unmatched;
    uint64_t unstorable_first = 0, unstorable_second = 0, unstorable_combined = 0;
};

// True when the read pair can take part; counts it when it is neither missing nor storable.
bool takes_part(float beta, float se, uint64_t& unstorable) {
    if (besd_pair_storable(beta, se)) return true;
    if (!besd_se_is_missing(se)) ++unstorable;
    return false;
}

// One probe: each pair of the first set with the second set's pair of the
// same SNP, combined in single precision; appended to c.
void combine_probe(const EqtlData& a, const EqtlData& b, uint64_t p, std::vector<int>& partner, CombineNotes& notes,
                   EqtlData& c) {
    std::vector<float> b2(0), s2(0);
    for (const auto& v : probe_values(b, p)) {
        if (partner[v.snp()] >= 0) continue;  // the first pair of a SNP is its partner
        // The test comes before the SNP is claimed, so a pair that cannot take part leaves the
        // place free for a later pair of the same SNP.
        if (!takes_part(v.beta(), v.se(), notes.unstorable_second)) continue;
        partner[v.snp()] = static_cast<int>(b2.size());
        b2.push_back(v.beta());
        s2.push_back(v.se());
    }
    std::vector<uint32_t> rows;
    std::vector<float> betas, ses;
    for (const auto& v : probe_values(a, p)) {
        const uint32_t k = v.snp();
        // Pairs without a partner are skipped before the storable test, so the first set's count
        // covers only SNPs that the second set can match.
        if (partner[k] < 0 || !takes_part(v.beta(), v.se(), notes.unstorable_first)) continue;
        const bool same = a.snp_allele1[k] == b.snp_allele1[k] && a.snp_allele2[k] == b.snp_allele2[k];
        const bool swapped = a.snp_allele1[k] == b.snp_allele2[k] && a.snp_allele2[k] == b.snp_allele1[k];
        if (!same && !swapped) {
            notes.unmatched.insert(a.snp_name[k]);
            continue;
        }
        const float x1 = v.beta(), e1 = v.se(), x2 = b2[partner[k]], e2 = s2[partner[k]];
        // This equals 1 / sqrt(1/e1² + 1/e2²). Standard errors 3 and 4 give 12 / 5 = 2.4; with
        // effects 0.9 and 1.6 both weighted terms are 0.1, so the combined effect is 0.2 * 5.76 =
        // 1.152. When the alleles are swapped, the second effect counts with the opposite sign,
        // and the same numbers give 0.
        const float s = (e1 * e2) / std::sqrt(e1 * e1 + e2 * e2);
        const float w1 = x1 / (e1 * e1), w2 = x2 / (e2 * e2);
        const float beta = (same ? w1 + w2 : w1 - w2) * s * s;
        // Two usable inputs do not guarantee a usable result: the square of a very small float can
        // underflow to 0, and the divisions then give infinity or NaN.
        if (!besd_pair_storable(beta, s)) {
            ++notes.unstorable_combined;
            continue;
        }
        rows.push_back(k);
        betas.push_back(beta);
        ses.push_back(s);
    }
    // `partner` is shared by all probes and must be all -1 at the next call. Only SNPs of this
    // probe in b can have been set, so clearing those is enough and spares a pass over the whole
    // table.
    for (const auto& v : probe_values(b, p)) partner[v.snp()] = -1;
    // A probe's block holds all its effects and then all its standard errors, with the SNP indices
    // written twice to stay parallel. Three pairs after offset 10 add the offsets 13 and 16. A
    // probe without pairs still adds two equal offsets, which keeps the numbering by probe intact.
    c.sparse_values.insert(c.sparse_values.end(), betas.begin(), betas.end());
    c.sparse_values.insert(c.sparse_values.end(), ses.begin(), ses.end());
    c.sparse_snp_index.insert(c.sparse_snp_index.end(), rows.begin(), rows.end());
    c.sparse_snp_index.insert(c.sparse_snp_index.end(), rows.begin(), rows.end());
    const uint64_t last = c.sparse_offsets.back();
    c.sparse_offsets.push_back(last + rows.size());
    c.sparse_offsets.push_back(last + 2 * rows.size());
}
}  // namespace

void meta_analyse_two_summaries(const std::string& out_prefix, const std::string& first, const std::string& second) {
    if (first.empty())
        throw_message("Error: please input eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
    if (second.empty())
        throw_message("Error: please input another eQTL summary data for ZOX analysis by the flag --eqtl-summary.");
    const std::string unmatched_file = out_prefix + ".unmatched.snp.list";
    std::vector<std::string> inputs;
    for (const std::string* p : {&first, &second})
        for (const char* suffix : {".esi", ".epi", ".besd"}) inputs.push_back(*p + suffix);
    // Runs before anything is read, since an output prefix equal to an input prefix would name the
    // same files.
    check_outputs_against_inputs({out_prefix + ".esi", out_prefix + ".epi", out_prefix + ".besd", unmatched_file},
                                 inputs);
    EqtlData a, b;
    read_esi_file(a, first + ".esi", true);
    read_esi_file(b, second + ".esi", true);
    // The include lists have to be narrowed before read_values, which loads the values by them.
    keep_common_names(a.snp_name.to_strings(), a.snp_include, b.snp_name.to_strings(), b.snp_include);
    std::printf("There are %ld SNPs in common.\n", as_long(a.snp_include.size()));
    read_epi_file(a, first + ".epi", true);
    read_epi_file(b, second + ".epi", true);
    keep_common_names(a.probe_name, a.probe_include, b.probe_name, b.probe_include);
    std::printf("There are %ld Probes in common.\n", as_long(a.probe_include.size()));
    read_values(a, first);
    read_values(b, second);

    EqtlData c;
    copy_tables(a, c);
    std::printf("Performing Meta analysis...\n");
    // The counts must agree before the loop, because `partner` is sized by the first set but is
    // also indexed with SNPs of the second.
    if (a.probe_num != b.probe_num || a.snp_num != b.snp_num) out_of_step();
    std::vector<int> partner(a.snp_num, -1);
    CombineNotes notes;
    const std::set<std::string>& unmatched = notes.unmatched;
    for (uint64_t p = 0; p < a.probe_num; ++p) {
        if (a.probe_name[p] != b.probe_name[p]) out_of_step();
        combine_probe(a, b, p, partner, notes, c);
    }
    report_unstorable_pairs(notes.unstorable_first, "of the data set " + first);
    report_unstorable_pairs(notes.unstorable_second, "of the data set " + second);
    report_unstorable_pairs(notes.unstorable_combined, "combined from the data sets");
    c.value_num = c.sparse_values.size();
    // Stops before any output is opened. It also matters for the writer, which takes a value count
    // of 0 to mean dense data.
    if (c.value_num == 0)
        fail_stdout(
            format_text("ERROR: no SNP-probe pair of %s and %s could be combined (%ld SNPs with other alleles); "
                        "nothing is written.\n",
                        first.c_str(), second.c_str(), as_long(unmatched.size())));
    // The list is written and finished first but committed only after the data set is saved, so a
    // failed save leaves it uncommitted. Names come from a set: sorted, and once each however many
    // probes met the SNP.
    FileWriter list;
    if (!list.open(unmatched_file)) fail_stdout("Error: Failed to open unmatchedsnpfile file.\n");
    for (const std::string& name : unmatched) list.write(name + "\n");
    list.finish();
    write_legacy_besd(out_prefix, c);
    list.commit();
}

namespace {
void write_legacy_body(FileWriter& out, const EqtlData& e) {
    if (e.value_num > 0) {
        if (e.sparse_offsets.size() != 2 * e.probe_num + 1 || e.sparse_snp_index.size() != e.sparse_values.size())
            fail_stdout("ERROR: the sparse values of the data set to save do not fit its probes.\n");
        std::vector<uint64_t> offsets(1, 0);
        for (int k : e.probe_include) {
            // Copies the two end offsets of each included probe, while the values are passed on
            // whole. This fits only if the probes left out have no values and the order is kept:
            // from 0, 3, 6, 6, 6, 8, 10, leaving out the empty middle probe gives 0, 3, 6, 8, 10.
            offsets.push_back(e.sparse_offsets[2 * static_cast<size_t>(k) + 1]);
            offsets.push_back(e.sparse_offsets[2 * static_cast<size_t>(k) + 2]);
        }
        write_legacy_sparse_besd(out, offsets, e.sparse_snp_index, e.sparse_values);
        return;
    }
    write_legacy_dense_besd_word(out);
    for (int k : e.probe_include) {
        const size_t p = static_cast<size_t>(k);
        // Every included probe needs full arrays of snp_num effects and standard errors, as the
        // writer gets bare pointers and reads that many.
        if (p >= e.dense_beta.size() || p >= e.dense_se.size() || e.dense_beta[p].size() != e.snp_num ||
            e.dense_se[p].size() != e.snp_num)
            fail_stdout("ERROR: the data set to save holds no dense values for probe " + e.probe_name[p] + ".\n");
        write_legacy_dense_besd_probe(out, e.dense_beta[p].data(), e.dense_se[p].data(), e.snp_num);
    }
}
}  // namespace

void write_legacy_besd(const std::string& prefix, EqtlData& data) {
    // Must come first: it changes the caller's data, and the .epi and .besd loops below both
    // follow probe_include and have to agree on it.
    filter_null_probes(data);
    std::printf("\nsaving eQTL data...\n");
    const BesdTextStyle numbers = {ChrText::Number, PositionText::Number, FreqText::Number};
    DataSetOutput out(prefix, DataSetTask::Legacy);
    FileWriter& esi = out.open(DataSetFile::Esi);
    // Writes every SNP, not just the include list, because the stored SNP indices count rows of
    // the whole table.
    for (size_t i = 0; i < data.snp_num; ++i)
        write_esi_line(esi,
                       {data.snp_chr[i], data.snp_name[i], data.snp_gd[i], data.snp_bp[i], data.snp_allele1[i],
                        data.snp_allele2[i], data.snp_freq[i]},
                       numbers);
    out.report_table_saved(DataSetFile::Esi, data.snp_num);
    FileWriter& epi = out.open(DataSetFile::Epi);
    for (int k : data.probe_include) {
        const size_t p = static_cast<size_t>(k);
        write_epi_line(epi,
                       {data.probe_chr[p], data.probe_name[p], data.probe_gd[p], data.probe_bp[p], data.probe_gene[p],
                        std::string_view(&data.probe_orientation[p], 1)},
                       numbers);
    }
    out.report_table_saved(DataSetFile::Epi, data.probe_include.size());
    write_legacy_body(out.open(DataSetFile::Besd), data);
    out.commit();
    out.report_values_saved(data.probe_include.size(), data.snp_num);
}
