// The --meta / --mecs driver: the cohorts' probe and SNP unions, sorted by
// position, then per output probe the cohorts' cis values read straight from
// their files, combined, and written as one sparse BESD data set. A read pair
// that a .besd may not hold takes no part, and a combined one is not written;
// both are counted in warnings.
#include "besd/meta/meta_besd.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "besd/meta/cohort_besd.h"
#include "besd/meta/mecs.h"
#include "besd/meta/meta_union.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/name_lists.h"
#include "common/scratch_file.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"

namespace {
constexpr const char* kFailedSnpList = "failed.snp.list";

long as_long(uint64_t v) { return static_cast<long>(v); }

// The output files of a run under the prefix: the data set and the MeCS lists.
struct MetaOutputs {
    DataSetOutput set;
    std::string nmecs_list, non_invertible_list, negative_list;
    MetaOutputs(const std::string& out, int nmecs)
        : set(out, DataSetTask::Meta),
          nmecs_list(out + ".nmecs" + std::to_string(nmecs) + ".probe.list"),
          non_invertible_list(out + ".non-invertible.probe.list"),
          negative_list(out + ".negative.probe.list") {}
    std::vector<std::string> all() const {
        return {set.name(DataSetFile::Epi),
                set.name(DataSetFile::Esi),
                set.name(DataSetFile::Besd),
                nmecs_list,
                non_invertible_list,
                negative_list,
                kFailedSnpList};
    }
};

// The list and selection files are checked before the list is read, the
// cohort files once it is known which they are.
std::vector<std::string> option_inputs(const Options& opt) {
    return {opt.besd_flist, opt.extract_probe, opt.exclude_probe, opt.genes, opt.extract_snp, opt.exclude_snp};
}

std::vector<std::string> cohort_inputs(const std::vector<std::string>& prefixes) {
    std::vector<std::string> inputs;
    for (const std::string& p : prefixes)
        for (const char* suffix : {".epi", ".esi", ".besd"}) inputs.push_back(p + suffix);
    return inputs;
}

void read_cohort_list(const Options& opt, std::vector<std::string>& prefixes) {
    read_name_list(opt.besd_flist, prefixes, "eQTL summary file names");
    if (prefixes.size() < 2)
        fail_stdout(format_text("ERROR: at least two eQTL summary files are required in the list %s.\n",
                                opt.besd_flist.c_str()));
    std::printf("%ld eQTL summary files are included.\n", as_long(prefixes.size()));
}

void check_cohort_formats(const std::vector<std::string>& prefixes, std::vector<int32_t>& formats) {
    std::printf("Checking the BESD format...\n");
    read_cohort_besd_formats(prefixes, formats);
    for (int32_t w : formats)
        if (w != kBesdDenseWord && w != kBesdLegacyDenseWord && w != kBesdSparseWord && w != kBesdLegacySparseWord)
            fail_stdout("ERROR: some BESDs are of old sparse format. please use ZOX to re-make it.\n");
}

// The chromosome as X, Y or NA where it is 23, 24 or -9; NA for a position or
// frequency of -9.
const BesdTextStyle kMetaTextStyle = {ChrText::LettersNaMissing, PositionText::NaMissing, FreqText::NaMissing};

// The tables of the run stay open until every output is complete.
void write_epi(DataSetOutput& set, const MetaProbeUnion& probes) {
    std::printf("\nGenerating the epi file...\n");
    FileWriter& out = set.open(DataSetFile::Epi);
    for (const MetaProbe& p : probes.records) {
        const std::string_view orientation =
            p.orientation == '*' ? std::string_view("NA") : std::string_view(&p.orientation, 1);
        write_epi_line(out, {p.chr, p.probe_id, 0, p.bp, p.gene, orientation}, kMetaTextStyle);
    }
    set.report_table_saved(DataSetFile::Epi, probes.records.size());
}

void write_esi(DataSetOutput& set, const MetaSnpUnion& snps) {
    std::printf("\nGenerating the esi file...\n");
    FileWriter& out = set.open(DataSetFile::Esi);
    for (const MetaSnp& s : snps.records)
        write_esi_line(out, {s.chr, s.snp, 0, s.bp, s.a1, s.a2, s.freq}, kMetaTextStyle);
    set.report_table_saved(DataSetFile::Esi, snps.records.size());
}

// One cohort in the probe loop: its open .besd and where its SNP lines sit in
// the sorted SNP union.
struct Cohort {
    CohortBesd besd;
    bool dense = false;
    std::vector<int32_t> output_of_line;  // -9: the line is not in the union
    // The union SNPs the cohort holds, by ascending output index, with their line.
    std::vector<uint32_t> outputs, lines;
};

void map_cohort_snps(const MetaSnpUnion& snps, std::vector<Cohort>& cohorts) {
    for (size_t c = 0; c < cohorts.size(); ++c) cohorts[c].output_of_line.assign(snps.line_counts[c], -9);
    for (size_t j = 0; j < snps.records.size(); ++j) {
        for (size_t c = 0; c < cohorts.size(); ++c) {
            const int32_t r = snps.row(j, c);
            if (r < 0) continue;
            if (static_cast<uint64_t>(r) >= snps.line_counts[c]) fail_stdout("ERROR: out of bundary error.\n");
            cohorts[c].output_of_line[static_cast<size_t>(r)] = static_cast<int32_t>(j);
            cohorts[c].outputs.push_back(static_cast<uint32_t>(j));
            cohorts[c].lines.push_back(static_cast<uint32_t>(r));
        }
    }
}

void open_cohorts(const std::vector<std::string>& prefixes, const std::vector<int32_t>& formats,
                  const MetaProbeUnion& probes, const MetaSnpUnion& snps, std::vector<Cohort>& cohorts) {
    for (size_t c = 0; c < prefixes.size(); ++c) {
        cohorts[c].dense = formats[c] == kBesdDenseWord || formats[c] == kBesdLegacyDenseWord;
        open_cohort_besd(cohorts[c].besd, prefixes[c] + ".besd", snps.line_counts[c], probes.line_counts[c]);
        if (besd_format_is_sparse(cohorts[c].besd.layout.format) == cohorts[c].dense)
            fail_stdout("ERROR: the file " + prefixes[c] + ".besd changed its format during the run.\n");
    }
}

// The per-probe work: the value buffers (one column per cohort that supplies
// the probe), the combination and the MeCS probe lists.
class MetaProbeLoop {
  public:
    MetaProbeLoop(const MetaProbeUnion& probes, const MetaSnpUnion& snps, std::vector<Cohort>& cohorts,
                  const Options& opt)
        : unstorable_read(cohorts.size(), 0),
          probes_(probes),
          snps_(snps),
          cohorts_(cohorts),
          opt_(opt),
          n_(snps.records.size()) {
        allocate_buffers();
    }
    void run(StreamedSparseBesdWriter& out);
    std::vector<std::string> no_correlation, non_invertible, negative;  // MeCS probe lists
    // The pairs a .besd may not hold (besd_pair_storable): per cohort those
    // read, which take no part, and those the combination gave, not written.
    std::vector<uint64_t> unstorable_read;
    uint64_t unstorable_combined = 0;

  private:
    void allocate_buffers();
    // The output SNPs [lo, hi) of probe i's cis window.
    void window(const MetaProbe& p, size_t& lo, size_t& hi) const;
    // Fills column m from cohort c's row of the probe; true when it holds a value.
    bool fill_dense(Cohort& c, size_t cohort, int32_t row, size_t lo, size_t hi, int64_t m);
    bool fill_sparse(Cohort& c, size_t cohort, int32_t row, size_t lo, size_t hi, int64_t m);
    void store(size_t j, size_t cohort, int64_t m, float beta, float se, bool& took) {
        if (!besd_pair_storable(beta, se) && !besd_se_is_missing(se)) {
            ++unstorable_read[cohort];
            se = -9.0f;
        }
        beta_[m * n_ + j] = snps_.is_swapped(j, cohort) ? -beta : beta;
        se_[m * n_ + j] = se;
        took |= value_is_present(se);
    }
    void combine(const MetaProbe& p, size_t lo, size_t hi, int m);
    void collect(size_t lo, size_t hi, StreamedSparseBesdWriter& out);

    const MetaProbeUnion& probes_;
    const MetaSnpUnion& snps_;
    std::vector<Cohort>& cohorts_;
    const Options& opt_;
    const size_t n_;
    std::vector<float> beta_, se_;
    std::vector<uint32_t> rows_;
    std::vector<float> values_;
    std::vector<int> non_invertible_snps_, negative_snps_;
};

void MetaProbeLoop::allocate_buffers() {
    const size_t entries = cohorts_.size() * n_;  // n and the cohort count are bounded by the readers
    try {
        beta_.assign(entries, 0.0f);
    } catch (const std::bad_alloc&) {
        fail_stdout("ERROR: memory allocation failed for beta values.\n");
    }
    try {
        se_.assign(entries, -9.0f);
    } catch (const std::bad_alloc&) {
        fail_stdout("ERROR: memory allocation failed for SEs.\n");
    }
}

void MetaProbeLoop::window(const MetaProbe& p, size_t& lo, size_t& hi) const {
    const int64_t w = static_cast<int64_t>(opt_.cis_wind) * 1000;
    const int64_t from = std::max<int64_t>(0, p.bp - w), to = static_cast<int64_t>(p.bp) + w;
    const auto& s = snps_.records;
    const auto before = [](const MetaSnp& x, std::pair<int, int64_t> key) {
        return x.chr != key.first ? x.chr < key.first : x.bp < key.second;
    };
    const auto after = [](std::pair<int, int64_t> key, const MetaSnp& x) {
        return x.chr != key.first ? key.first < x.chr : key.second < x.bp;
    };
    lo = static_cast<size_t>(std::lower_bound(s.begin(), s.end(), std::make_pair(p.chr, from), before) - s.begin());
    hi = static_cast<size_t>(std::upper_bound(s.begin(), s.end(), std::make_pair(p.chr, to), after) - s.begin());
    if (hi < lo) hi = lo;
}

bool MetaProbeLoop::fill_dense(Cohort& c, size_t cohort, int32_t row, size_t lo, size_t hi, int64_t m) {
    // Only the cohort's lines of union SNPs in the window are needed: read the
    // span of lines that covers them.
    const auto first = std::lower_bound(c.outputs.begin(), c.outputs.end(), lo) - c.outputs.begin();
    const auto last = std::lower_bound(c.outputs.begin(), c.outputs.end(), hi) - c.outputs.begin();
    if (first == last) return false;
    uint32_t lmin = UINT32_MAX, lmax = 0;
    for (auto x = first; x < last; ++x) {
        lmin = std::min(lmin, c.lines[x]);
        lmax = std::max(lmax, c.lines[x]);
    }
    const uint64_t span = static_cast<uint64_t>(lmax) - lmin + 1;
    read_dense_probe_span(c.besd, static_cast<uint64_t>(row), lmin, span, values_);
    bool took = false;
    for (auto x = first; x < last; ++x) {
        const uint64_t at = c.lines[x] - lmin;
        store(c.outputs[x], cohort, m, values_[at], values_[span + at], took);
    }
    return took;
}

bool MetaProbeLoop::fill_sparse(Cohort& c, size_t cohort, int32_t row, size_t lo, size_t hi, int64_t m) {
    read_sparse_probe_values(c.besd, static_cast<uint64_t>(row), rows_, values_);
    const size_t k = rows_.size();
    bool took = false;
    for (size_t x = 0; x < k; ++x) {
        const int32_t j = c.output_of_line[rows_[x]];  // rows are checked below the line count
        if (j < 0 || static_cast<size_t>(j) < lo || static_cast<size_t>(j) >= hi) continue;
        store(static_cast<size_t>(j), cohort, m, values_[x], values_[k + x], took);
    }
    return took;
}

void MetaProbeLoop::combine(const MetaProbe& p, size_t lo, size_t hi, int m) {
    ValueColumns v{
        beta_.data(), se_.data(), static_cast<int64_t>(n_), static_cast<int64_t>(lo), static_cast<int64_t>(hi - lo), m};
    if (!opt_.mecs) {
        inverse_variance_combine(v);
        return;
    }
    non_invertible_snps_.clear();
    negative_snps_.clear();
    if (!mecs_estimate_probe(v, opt_.pmecs, non_invertible_snps_, negative_snps_, opt_.nmecs)) {
        no_correlation.push_back(p.probe_id);
        return;
    }
    if (!non_invertible_snps_.empty()) non_invertible.push_back(p.probe_id);
    if (!negative_snps_.empty()) negative.push_back(p.probe_id);
}

void MetaProbeLoop::collect(size_t lo, size_t hi, StreamedSparseBesdWriter& out) {
    for (size_t j = lo; j < hi; ++j) {
        if (!value_is_present(se_[j])) continue;
        // The read pairs were checked as they came: one failing here was combined.
        if (besd_pair_storable(beta_[j], se_[j]))
            out.add(static_cast<uint32_t>(j), beta_[j], se_[j]);
        else
            ++unstorable_combined;
        se_[j] = -9.0f;
    }
    out.end_probe();
}

void MetaProbeLoop::run(StreamedSparseBesdWriter& out) {
    const size_t probe_count = probes_.records.size();
    const int shown = static_cast<int>(std::min<size_t>(probe_count, INT32_MAX));
    double threshold = 0;
    for (size_t i = 0; i < probe_count; ++i) {
        int at = static_cast<int>(std::min<size_t>(i, INT32_MAX));
        if (shown > 1) show_progress_percent(at, threshold, shown);  // one probe shows no percentage
        const MetaProbe& p = probes_.records[i];
        size_t lo = 0, hi = 0;
        window(p, lo, hi);
        int m = 0;
        for (size_t c = 0; c < cohorts_.size(); ++c) {
            const int32_t row = probes_.row(i, c);
            if (row < 0 || lo == hi) continue;
            Cohort& cohort = cohorts_[c];
            // A cohort with no value in the window takes no column, so column 0
            // always belongs to a cohort with values.
            const bool took =
                cohort.dense ? fill_dense(cohort, c, row, lo, hi, m) : fill_sparse(cohort, c, row, lo, hi, m);
            if (took) ++m;
        }
        if (m >= 2) combine(p, lo, hi, m);
        collect(lo, hi, out);
    }
}

void write_probe_list(FileWriter& out, const std::string& file, const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    if (!out.open(file)) fail_stdout(format_text("ERROR: open file %s.\n", file.c_str()));
    for (const std::string& id : ids) {
        out.write(id);
        out.write("\n");
    }
}

void build_unions(const Options& opt, const std::vector<std::string>& prefixes, MetaProbeUnion& probes,
                  MetaSnpUnion& snps, FileWriter& failed_list) {
    collect_cohort_probes(probes, prefixes, opt);
    if (probes.records.empty()) fail_stdout("ERROR: No probe to be included!\n");
    if (probes.records.size() > static_cast<size_t>(INT32_MAX)) fail_stdout("ERROR: too many probes to be included.\n");
    sort_probe_union(probes);
    collect_cohort_snps(snps, prefixes, opt, kFailedSnpList, failed_list);
    if (snps.records.empty()) fail_stdout("ERROR: No SNP to be included!\n");
    if (snps.records.size() > static_cast<size_t>(INT32_MAX)) fail_stdout("ERROR: too many SNPs to be included.\n");
    sort_snp_union(snps);
}
}  // namespace

void meta_analyse_besd_files(const Options& opt) {
    if (opt.besd_flist.empty())
        fail_stdout("ERROR: please give the list of BESD data sets to combine with --besd-flist.\n");
    MetaOutputs outputs(opt.out_prefix, opt.nmecs);
    check_outputs_against_inputs(outputs.all(), option_inputs(opt));
    std::printf("NOTE: Only the data in the cis-region would be used.\n");
    const char* method = opt.mecs ? "MeCS" : "Meta";
    std::vector<std::string> prefixes;
    read_cohort_list(opt, prefixes);
    check_outputs_against_inputs(outputs.all(), cohort_inputs(prefixes));

    std::vector<int32_t> formats;
    check_cohort_formats(prefixes, formats);
    MetaProbeUnion probes;
    MetaSnpUnion snps;
    FileWriter failed_list;
    build_unions(opt, prefixes, probes, snps, failed_list);
    // Every cohort file is checked whole against its tables before any output.
    std::vector<Cohort> cohorts(prefixes.size());
    open_cohorts(prefixes, formats, probes, snps, cohorts);
    write_epi(outputs.set, probes);
    write_esi(outputs.set, snps);

    map_cohort_snps(snps, cohorts);
    std::printf("\nPerforming %s analysis (the result will be saved in BESD format)....\n", method);
    if (opt.mecs) {
        std::printf("Estimate the cohort correlation using the beta values of pair-wised common SNPs.\n");
        std::printf(
            "We exclude the significant common SNPs with a p-value threshold %6.2e to estimate the correlation "
            "matrix.\n",
            opt.pmecs);
    }
    StreamedSparseBesdWriter body(outputs.set.open(DataSetFile::Besd), snps.records.size(), probes.records.size());
    MetaProbeLoop loop(probes, snps, cohorts, opt);
    loop.run(body);
    for (size_t c = 0; c < prefixes.size(); ++c)
        report_unstorable_pairs(loop.unstorable_read[c], "of the data set " + prefixes[c]);
    report_unstorable_pairs(loop.unstorable_combined, "combined from the data sets");
    // A data set without values is one the analyses refuse: nothing is committed.
    if (body.pair_count() == 0)
        fail_stdout("ERROR: no value was kept from the data sets of the list " + opt.besd_flist + ".\n");
    body.write(-9);

    FileWriter lists[3];
    write_probe_list(lists[0], outputs.nmecs_list, loop.no_correlation);
    write_probe_list(lists[1], outputs.non_invertible_list, loop.non_invertible);
    write_probe_list(lists[2], outputs.negative_list, loop.negative);
    outputs.set.commit({&failed_list, &lists[0], &lists[1], &lists[2]});
    outputs.set.report_values_saved(probes.records.size(), snps.records.size());
}
