// The exposure-to-outcome result table and the GWAS-like record of an outcome probe.
#include <algorithm>
#include <cstdio>

#include "analysis/exposure_outcome.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/number_text.h"
#include "common/value_text.h"
#include "data/probe_values.h"

namespace {

// Like the other helpers here, it ends its field with a separator. append_exposure_outcome_row
// relies on that when it turns the last tab into the line end.
void append_text(std::string& line, const std::string& text) {
    line += text;
    line += '\t';
}

void append_int(std::string& line, long value) {
    append_integer(line, value);
    line += '\t';
}

// A stored single-precision value widened to double, in %g (six significant digits).
void append_real(std::string& line, float value) {
    // The widening adds no visible digits: a stored 0.1 becomes 0.100000001 as a double, which %g
    // still prints as 0.1.
    append_number_or_na(line, static_cast<double>(value));
    line += '\t';
}

// A p-value in %e; one that is negative or not a number has no value to show.
void append_p(std::string& line, double p, char end) {
    append_p_value_or_na(line, p);
    line += end;
}

}  // namespace

// The column order must follow the order of the append calls in append_exposure_outcome_row. The
// optional column stands between p_ZOX and p_HEIDI in both.
std::string exposure_outcome_header(bool multi) {
    std::string h =
        "Expo_ID\tExpo_Chr\tExpo_Gene\tExpo_bp\tOutco_ID\tOutco_Chr\tOutco_Gene\tOutco_bp\ttopSNP\ttopSNP_chr\t"
        "topSNP_bp\tA1\tA2\tFreq\tb_Outco\tse_Outco\tp_Outco\tb_Expo\tse_Expo\tp_Expo\tb_ZOX\tse_ZOX\tp_ZOX\t";
    if (multi) h += "p_ZOX_multi\t";
    h += "p_HEIDI\tnsnp_HEIDI\n";
    return h;
}

// Adds to line without emptying it, so the caller clears it first. The record's own probe is the
// exposure; the outcome's columns come from the separate argument.
void append_exposure_outcome_row(std::string& line, const ZoxResult& r, const OutcomeProbe& outcome, bool multi) {
    append_text(line, r.probe_id);
    append_int(line, r.probe_chr);
    append_text(line, r.gene);
    append_int(line, r.probe_bp);
    append_text(line, outcome.name);
    append_int(line, outcome.chr);
    append_text(line, outcome.gene);
    append_int(line, outcome.bp);
    append_text(line, r.snp);
    append_int(line, r.snp_chr);
    append_int(line, r.snp_bp);
    append_text(line, r.a1);
    append_text(line, r.a2);
    append_real(line, r.freq);
    // The outcome probe took the GWAS role in the loop, so the record's GWAS values are the ones
    // shown under b_Outco, se_Outco and p_Outco.
    append_real(line, r.b_gwas);
    append_real(line, r.se_gwas);
    append_p(line, r.p_gwas, '\t');
    append_real(line, r.b_eqtl);
    append_real(line, r.se_eqtl);
    append_p(line, r.p_eqtl, '\t');
    append_real(line, r.b_zox);
    append_real(line, r.se_zox);
    append_p(line, r.p_zox, '\t');
    if (multi) append_p(line, r.p_zox_multi, '\t');
    // A p_HEIDI of exactly 0 is a result and is shown.
    append_p(line, r.p_heidi, '\t');
    // The number shown is one above the stored count: 19 is printed as 20, while 0 or less gives
    // NA rather than 1.
    if (r.nsnp_heidi > 0)
        append_int(line, static_cast<long>(r.nsnp_heidi) + 1);
    else
        line += "NA\t";
    // Both branches above end in a tab, so this overwrites a separator and never a character of a
    // value.
    line.back() = '\n';
}

// Resets the counters and the progress along with the name, so the closing message counts only
// rows of the file opened here.
void ExposureOutcomeTable::open(const std::string& out_prefix, bool multi) {
    multi_ = multi;
    file_name_ = out_prefix + (multi ? ".mzox" : ".zox");
    if (!out_.open(file_name_)) fail_stdout(format_text("ERROR: open error %s\n", file_name_.c_str()));
    rows_ = 0;
    outcomes_ = 0;
    progress_ = 0;
    line_ = exposure_outcome_header(multi);
    // The writer reports failure by throwing; the exception is turned into the message that names
    // the file, as in write_rows and close.
    try {
        out_.write(line_);
    } catch (const ZoxError&) {
        fail_write();
    }
}

void ExposureOutcomeTable::fail_write() const {
    fail_stdout(format_text("ERROR: in writing file %s .\n", file_name_.c_str()));
}

void ExposureOutcomeTable::show_progress(int i, int n) { show_progress_percent(i, progress_, n); }

// Three records add three rows but one outcome probe; an empty list adds nothing. Counting before
// writing does no harm, because a failed write ends the run before the counts are reported.
void ExposureOutcomeTable::write_rows(const std::vector<ZoxResult>& records, const OutcomeProbe& outcome) {
    rows_ += static_cast<long>(records.size());
    if (!records.empty()) ++outcomes_;
    for (const ZoxResult& r : records) {
        line_.clear();
        append_exposure_outcome_row(line_, r, outcome, multi_);
        try {
            out_.write(line_);
        } catch (const ZoxError&) {
            fail_write();
        }
    }
}

// A failure on closing ends the run like a failed write, so the completion message appears only
// once the file has closed without error.
void ExposureOutcomeTable::close() {
    try {
        out_.close();
    } catch (const ZoxError&) {
        fail_write();
    }
    std::printf(
        "%s analyses completed.\nZOX and heterogeneity analysis results of %ld exposure probes ( %ld outcome "
        "probes) have been saved in the file %s.\n",
        multi_ ? "muti-SNP ZOX and HEIDI" : "ZOX and HEIDI", rows_, outcomes_, file_name_.c_str());
}

// Makes one row per position of the include list, plus a map from the outcome's SNP rows back to
// these positions. With an include list of 4, 0, 7 the map holds 0 for row 4, 1 for row 0, 2 for
// row 7 and -1 elsewhere. The include list must not change afterwards, since both are built only
// here.
OutcomeGwasBuilder::OutcomeGwasBuilder(const EqtlData& outcome) : outcome_(outcome) {
    const size_t n = outcome.snp_include.size();
    gwas_.snp_num = static_cast<uint32_t>(n);
    gwas_.snp_name.assign(n, "");
    gwas_.allele1.assign(n, "");
    gwas_.allele2.assign(n, "");
    gwas_.freq.assign(n, 0.0);
    gwas_.beta.assign(n, 0.0);
    gwas_.se.assign(n, -9.0);
    gwas_.p.assign(n, -9.0);
    gwas_.n.assign(n, 0);
    position_of_row_.assign(outcome.snp_name.size(), -1);
    for (size_t k = 0; k < n; ++k) {
        const int s = outcome.snp_include[k];
        // Row numbers outside the SNP table are passed over, and a row listed twice keeps its
        // first position.
        if (s >= 0 && static_cast<size_t>(s) < position_of_row_.size() && position_of_row_[s] < 0)
            position_of_row_[s] = static_cast<int64_t>(k);
    }
}

// Here k is the position in the record and s the SNP row in the outcome data set. With b = 0.2 and
// se = 0.1, z is 2, the chi-square value 4 and p about 0.046. The frequency and sample size are
// not set and stay 0.
void OutcomeGwasBuilder::fill_row(size_t k, uint32_t s, float b, float se) {
    gwas_.beta[k] = b;
    gwas_.se[k] = se;
    const float z = b / se;
    gwas_.p[k] = chi_square_p_value(static_cast<double>(z) * static_cast<double>(z), 1);
    gwas_.snp_name[k] = outcome_.snp_name[s];
    gwas_.allele1[k] = outcome_.snp_allele1[s];
    gwas_.allele2[k] = outcome_.snp_allele2[s];
    // Remembered so that the next fill can empty this row again; the length of the list is also
    // the count fill returns.
    filled_.push_back(k);
}

// Restores only the rows the previous probe used, so the cost follows that probe's values and not
// the number of SNPs. Any field that fill_row sets must be reset here too, or it would carry over
// to the next probe.
void OutcomeGwasBuilder::clear_filled_rows() {
    for (size_t k : filled_) {
        gwas_.beta[k] = 0;
        gwas_.se[k] = -9;
        gwas_.p[k] = -9;
        gwas_.snp_name[k].clear();
        gwas_.allele1[k].clear();
        gwas_.allele2[k].clear();
    }
    filled_.clear();
}

long OutcomeGwasBuilder::fill(int i) {
    clear_filled_rows();
    const auto values = probe_values(outcome_, static_cast<uint64_t>(i));
    if (values.sparse()) {
        // Sparse storage is walked value by value, and the map drops those whose SNP is not on the
        // include list.
        for (const auto& v : values) {
            const uint32_t s = v.snp();
            if (s < position_of_row_.size() && position_of_row_[s] >= 0)
                fill_row(static_cast<size_t>(position_of_row_[s]), s, v.beta(), v.se());
        }
    } else {
        // Dense: every include-list position whose row holds a pair.
        for (size_t k = 0; k < outcome_.snp_include.size(); ++k) {
            const auto s = static_cast<uint32_t>(outcome_.snp_include[k]);
            auto it = values.find(s);
            if (it != values.end()) fill_row(k, s, it->beta(), it->se());
        }
    }
    return static_cast<long>(filled_.size());
}

void select_exposure_probes_near(std::vector<int>& out, const EqtlData& exposure, const std::vector<int>& saved,
                                 int32_t chr, int32_t bp, int64_t window_bp) {
    out.clear();
    // Computed in 64 bits, so adding the window cannot overflow a 32-bit position. For bp 1500000
    // and a window of 2000000 the range is 0 to 3500000, both ends included.
    const int64_t lower = std::max<int64_t>(0, int64_t{bp} - window_bp);
    const int64_t upper = int64_t{bp} + window_bp;
    for (int p : saved) {
        const int64_t pbp = exposure.probe_bp[static_cast<size_t>(p)];
        if (exposure.probe_chr[static_cast<size_t>(p)] == chr && lower <= pbp && pbp <= upper) out.push_back(p);
    }
}
