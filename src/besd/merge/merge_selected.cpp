// The selected sparse merged writers: per merged probe its present pairs (the
// first value of each SNP), sorted by position and passed to the shared
// cis/trans/other selection, which logs the probe in the .summary; the kept
// pairs go to the shared sparse writer.
#include <algorithm>
#include <cstdio>
#include <numeric>

#include "besd/merge/merge_writers.h"
#include "besd/text/cis_trans_selection.h"
#include "common/error.h"
#include "data/besd_write.h"

namespace {

enum class Variant {
    General,    // names mapped and alleles aligned; any stored word
    GenoUni,    // one .esi for all data sets, one data set per probe
    FromSparse  // as General from sparse data sets, with the sparse writer's reports
};

// One present pair of the probe in hand.
struct Candidate {
    uint32_t file = 0;  // list position of its data set
    uint32_t row = 0;   // its row in that data set's .esi
    uint32_t line = 0;  // its merged .esi line
    int sign = 1;
    float beta = 0, se = 0;
};

class SelectedMerge {
  public:
    SelectedMerge(const MergeJob& job, FileWriter& summary, Variant v)
        : job_(job),
          summary_(summary),
          v_(v),
          settings_(selection_settings_of_options(job.cis_wind_kb, job.trans_wind_kb, job.trans_p, job.other_p)),
          reads_(*job.inputs, *job.snps, *job.probes, v == Variant::GenoUni),
          taken_(job.snps->snps.size(), 0) {}
    void probe(size_t i, StreamedSparseBesdWriter& body);

  private:
    void gather(size_t i, size_t h);
    void store(size_t i, StreamedSparseBesdWriter& body);
    const MergeJob& job_;
    FileWriter& summary_;
    Variant v_;
    SelectionSettings settings_;
    MergeReads reads_;
    std::vector<uint32_t> taken_;  // 1 + the last probe that took the SNP
    std::vector<Candidate> candidates_;
    std::vector<uint32_t> order_;
    std::vector<TextEntry> entries_;  // texts shared with the SNP union
    std::vector<int32_t> kept_;
};

void SelectedMerge::gather(size_t i, size_t h) {
    const MergeProbe& p = job_.probes->probes[i];
    const uint32_t f = p.files[h];
    const std::string besd_path = (*job_.inputs)[f].prefix + ".besd";
    if (v_ == Variant::FromSparse && p.files.size() >= 2)
        std::printf("Reading summary data of the probe %s from %ld BESD files(%s).\n", p.probe_id.c_str(),
                    static_cast<long>(p.files.size()), merge_write::holder_names(job_, p).c_str());
    const StoredProbe& stored = reads_.read(i, h);
    if (v_ == Variant::FromSparse && stored.n == 0) {
        std::printf("Probe %s has no values in BESD file %s.\n", p.probe_id.c_str(), besd_path.c_str());
        return;
    }
    const uint32_t mark = static_cast<uint32_t>(i + 1);
    for (const auto& v : stored.values()) {
        if (besd_se_is_missing(v.se())) continue;
        if (!besd_pair_storable(v.beta(), v.se())) {
            ++(*job_.unstorable)[f];
            continue;
        }
        Candidate c;
        c.file = f;
        c.row = v.snp();
        c.line = reads_.line(f, c.row);
        const char* name = job_.snps->snps[c.line].snp;
        if (taken_[c.line] == mark) {
            if (v_ == Variant::FromSparse)
                std::printf(
                    "WARNING: duplicate SNP %s for the probe %s found in current summary data file\"%s\" and the besd "
                    "file(s) read before. This one would be skipped. Please make sure they are the same.\n",
                    name, p.probe_id.c_str(), besd_path.c_str());
            else
                std::printf("WARNING: duplicate SNP %s of probe %s found in different summary data files.\n", name,
                            p.probe_id.c_str());
            continue;
        }
        taken_[c.line] = mark;
        c.sign = reads_.allele_sign(f, c.row);
        c.beta = v.beta();
        c.se = v.se();
        candidates_.push_back(c);
    }
}

void SelectedMerge::store(size_t i, StreamedSparseBesdWriter& body) {
    const MergeProbe& p = job_.probes->probes[i];
    const std::vector<TextEntry>& snps = job_.snps->snps;
    // By the merged SNPs' positions, ties in the order met.
    order_.resize(candidates_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) {
        const TextEntry &x = snps[candidates_[a].line], &y = snps[candidates_[b].line];
        return x.chr != y.chr ? x.chr < y.chr : x.bp < y.bp;
    });
    entries_.clear();
    for (uint32_t k : order_) {
        const Candidate& c = candidates_[k];
        TextEntry e = snps[c.line];  // name, alleles and position of the merged .esi
        if (c.sign < 0) std::swap(e.a1, e.a2);
        e.beta = c.beta;
        e.se = c.se;
        entries_.push_back(e);
    }
    TextProbe probe;
    probe.probe_id = const_cast<char*>(p.probe_id.c_str());  // read only
    probe.gene = const_cast<char*>(p.gene.c_str());
    probe.chr = p.chr;
    probe.bp = p.bp;
    probe.orientation = p.orientation;
    select_entries_in_stored_order(kept_, probe, entries_, settings_, summary_);
    for (int32_t j : kept_) {
        const Candidate& c = candidates_[order_[static_cast<size_t>(j)]];
        if (c.sign == 0) {
            const TextEntry& m = snps[c.line];
            std::string a1, a2;
            reads_.input_alleles(c.file, c.row, a1, a2);
            if (v_ == Variant::FromSparse)
                fail_stdout(format_text(
                    "ERROR: SNP %s with multiple alleles <%s,%s> and <%s,%s> does not pass the allele check.\n", m.snp,
                    m.a1, m.a2, a1.c_str(), a2.c_str()));
            fail_stdout(format_text(
                "ERROR: inconsistent allele pairs of SNP %s found.\nDiscrepant Allele pairs: (%s,%s) with (%s,%s).\n",
                m.snp, m.a1, m.a2, a1.c_str(), a2.c_str()));
        }
        body.add(c.line, static_cast<float>(c.sign) * c.beta, c.se);
    }
}

void SelectedMerge::probe(size_t i, StreamedSparseBesdWriter& body) {
    candidates_.clear();
    const MergeProbe& p = job_.probes->probes[i];
    for (size_t h = 0; h < p.files.size(); ++h) gather(i, h);
    // A probe without a present pair is not handed to the selection and gets no summary line.
    if (!candidates_.empty()) store(i, body);
    body.end_probe();
    reads_.end_probe(i);
}

void write_selected(const MergeJob& job, FileWriter& besd, FileWriter& summary, Variant v) {
    if (v == Variant::GenoUni)
        merge_write::require_one_file_per_probe(*job.probes, merge_write::GenoUniWriter::Selected);
    const uint64_t P = job.probes->probes.size();
    write_selection_summary_header(summary, job.cis_wind_kb, job.trans_wind_kb, static_cast<double>(job.trans_p),
                                   static_cast<double>(job.other_p));
    StreamedSparseBesdWriter body(besd, job.snps->snps.size(), P);
    SelectedMerge merge(job, summary, v);
    if (v == Variant::FromSparse) std::printf("Reading besd files....\n");
    double threshold = 0;
    for (uint64_t i = 0; i < P; ++i) {
        merge_write::show_progress(i, threshold, P);
        merge.probe(i, body);
    }
    const int32_t n = merge_write::header_sample_size(job, besd);
    merge_write::report_saved_sample_size(job, besd);
    body.write(n);
}

}  // namespace

void write_selected_sparse_merged_besd(const MergeJob& job, FileWriter& besd, FileWriter& summary) {
    write_selected(job, besd, summary, Variant::General);
}

void write_selected_sparse_merged_besd_geno_uni(const MergeJob& job, FileWriter& besd, FileWriter& summary) {
    write_selected(job, besd, summary, Variant::GenoUni);
}

void write_selected_sparse_merged_besd_from_sparse(const MergeJob& job, FileWriter& besd, FileWriter& summary) {
    check_merge_formats(*job.inputs, MergeFormats::CurrentSparse);
    write_selected(job, besd, summary, Variant::FromSparse);
}
