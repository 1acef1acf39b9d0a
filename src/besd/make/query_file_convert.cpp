// Reading of query-layout text and the conversion task.
#include "besd/make/query_file_convert.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "besd/make/make_besd.h"
#include "besd/make/pair_set.h"
#include "besd/text/table_words.h"
#include "besd/text/text_input.h"
#include "besd/text/value_fields.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/text_io.h"
#include "data/data_set_output.h"
#include "data/field_values.h"

namespace {

// The smallest normal double, which a p-value of 0 becomes.
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// The values index the fields of a split row, so their order is the column order of the file. A
// new column needs its enumerator at the right place and kColumns raised with it.
enum Column { kSnp, kChr, kBp, kA1, kA2, kFreq, kProbe, kProbeChr, kProbeBp, kGene, kOrientation, kB, kSe, kP };
constexpr uint32_t kColumns = 14;

// The b, SE and p fields of a row: "NA" in any letter case, or text that is
// not a number, is missing.
struct RowFields {
    // A number means something only when its flag is set; the zeros are placeholders, not data.
    double b = 0, se = 0, p = 0;
    bool has_b = false, has_se = false, has_p = false;
};

// Changes ASCII letters only, whatever the locale. Assigning into dst lets the caller reuse one
// string's storage from row to row.
void upper_into(std::string& dst, std::string_view f) {
    dst.assign(f.data(), f.size());
    for (char& c : dst)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
}

std::string text_of(std::string_view f) { return std::string(f); }

// Turns the data rows of one file into entries of t, one read_row call per line. A row is checked,
// its SNP and probe are looked up or added, and its pair is then either stored in t.pairs or
// remembered in dropped_. It holds references to the table and the file name, so both must outlive
// it.
class QueryReader {
  public:
    QueryReader(bool dense, QueryTable& t, const std::string& file) : dense_(dense), t_(t), file_(file) {}
    void read_row(std::string_view line, uint64_t line_no);
    const ValueTally& tally() const { return tally_; }
    uint64_t rows_read() const { return rows_read_; }
    uint64_t accepted() const { return accepted_; }

  private:
    void check_required(const std::string_view* w) const;
    // The row's frequency, -9 when missing; one outside (1e-8, 1) ends the run.
    float read_frequency(std::string_view f);
    uint32_t find_or_add_snp(const std::string_view* w, int chr, int bp, float freq, bool& is_new);
    uint32_t find_or_add_probe(const std::string_view* w, int chr, int bp, bool& is_new);
    void apply_snp_rule(uint32_t s, const std::string_view* w, int chr, int bp, double& b);
    void apply_probe_rule(uint32_t p, const std::string_view* w, int chr, int bp) const;
    bool number(std::string_view f, double& v, bool any_case_na = true);
    // The b, SE and p fields; false (with its warning) for a row left out.
    bool read_fields(const std::string_view* w, std::string_view line, RowFields& v);
    // The SE of the row and whether it was read from the file (else derived from p).
    double row_se(const RowFields& v, std::string_view line, double b, bool& from_file);
    // False (the pair missing, counted) when the row's values cannot be stored soundly.
    bool storable(double se, bool from_file, double b);
    // Messages name the row by its line in the file.
    long row_number() const { return static_cast<long>(line_no_); }

    // Affects only whether check_required runs; the rest of the row handling is the same for both
    // layouts.
    bool dense_;
    QueryTable& t_;
    const std::string& file_;
    ValueTally tally_;
    uint64_t rows_read_ = 0;
    // The (probe, SNP) keys met so far, stored and dropped alike, used to find duplicates.
    PairSet pairs_;
    // Each entry packs the probe in the high 32 bits and the SNP in the low 32: probe 2 with SNP 5
    // is 2 * 4294967296 + 5 = 8589934597.
    std::vector<uint64_t> dropped_;  // pairs accepted without a usable SE
    // Rows that passed the duplicate and consistency checks. It includes those whose pair was then
    // dropped, so it can exceed t.pairs.size().
    uint64_t accepted_ = 0;
    uint64_t line_no_ = 0;  // of the row being read
    bool warned_alleles_ = false, warned_freq_ = false;
    // UINT32_MAX means that no probe has been met yet.
    uint32_t last_probe_ = UINT32_MAX;
    // Upper-case words of the current row, kept as members to reuse their storage. find_or_add_snp
    // and apply_snp_rule read them, so read_row must fill them first.
    std::string a1_, a2_, chr_text_;
};

// These fail with a message specific to the field, ahead of the general chromosome and position
// checks that read_row makes in either mode.
void QueryReader::check_required(const std::string_view* w) const {
    if (field_is_na(w[kChr])) fail_stdout("ERROR: chromosome infomation of SNP is \"NA\".\n");
    if (field_is_na(w[kProbe])) fail_stdout("ERROR: Probe name is missing.\n");
    if (field_is_na(w[kProbeChr])) fail_stdout("ERROR: chromosome infomation of probe is \"NA\". \n");
    if (field_is_na(w[kBp])) fail_stdout("ERROR: SNP position is \"NA\". \n");
    if (field_is_na(w[kProbeBp])) fail_stdout("ERROR: probe position is \"NA\". \n");
}

bool QueryReader::number(std::string_view f, double& v, bool any_case_na) {
    return tally_.read(f, v, any_case_na) == ValueField::Number;
}

// An "NA" frequency is warned about once per file and is not tallied, while other text that is not
// a number goes through the tally.
float QueryReader::read_frequency(std::string_view f) {
    double v = 0;
    if (field_is_na(f)) {
        if (!warned_freq_) std::printf("WARING: allele frequency of one or more SNPs are missing.\n");
        warned_freq_ = true;
        return -9.0f;
    }
    if (!number(f, v, false)) return -9.0f;  // missing, counted
    // The range is tested on the float that will be stored: 0.99999999 is below 1 as a double but
    // rounds to 1.0f, and is refused. The negated test also refuses a NaN.
    const float freq = static_cast<float>(v);
    if (!(freq < 1.0f && static_cast<double>(freq) > 1e-8))
        fail_stdout(format_text("ERROR: Allele frequency should be between 0 and 1 in row %ld.\n", row_number()));
    return freq;
}

// The index given to a new name is the list length before the append, so all six SNP lists must
// grow together. The frequency stored is that of the SNP's first accepted row; later ones are not
// compared with it.
uint32_t QueryReader::find_or_add_snp(const std::string_view* w, int chr, int bp, float freq, bool& is_new) {
    auto [it, added] = t_.snp_map.emplace(w[kSnp], t_.snp_name.size());
    is_new = added;
    if (added) {
        check_table_room(t_.snp_name.size(), "SNPs");
        t_.snp_name.emplace_back(w[kSnp]);
        t_.snp_a1.push_back(a1_);
        t_.snp_a2.push_back(a2_);
        t_.snp_chr.push_back(chr);
        t_.snp_bp.push_back(bp);
        t_.snp_freq.push_back(freq);
    }
    return static_cast<uint32_t>(it->second);
}

uint32_t QueryReader::find_or_add_probe(const std::string_view* w, int chr, int bp, bool& is_new) {
    is_new = false;
    // Consecutive rows of one probe skip the map lookup. is_new is already false here, so the
    // caller still checks the row against the stored probe.
    if (last_probe_ != UINT32_MAX && t_.probe_name[last_probe_] == w[kProbe]) return last_probe_;
    auto [it, added] = t_.probe_map.emplace(w[kProbe], t_.probe_name.size());
    is_new = added;
    if (added) {
        check_table_room(t_.probe_name.size(), "probes");
        t_.probe_name.emplace_back(w[kProbe]);
        t_.probe_gene.emplace_back(w[kGene]);
        t_.probe_chr.push_back(chr);
        t_.probe_bp.push_back(bp);
        t_.probe_orientation.push_back(w[kOrientation][0]);
    }
    last_probe_ = static_cast<uint32_t>(it->second);
    return last_probe_;
}

// Compares a repeated SNP with its first row; b may come back with its sign changed. If the first
// row had alleles A and G, a later row with G and A and b = 0.2 continues with b = -0.2, so that
// all effects of the SNP refer to the same allele.
void QueryReader::apply_snp_rule(uint32_t s, const std::string_view* w, int chr, int bp, double& b) {
    const std::string snp = text_of(w[kSnp]);
    if (chr != t_.snp_chr[s])
        fail_stdout(format_text("ERROR: the same SNP ID %s on different chromosomes, please check.\n", snp.c_str()));
    if (bp != t_.snp_bp[s]) {
        fail_stdout(format_text("ERROR: multiple positions found for the same SNP %s on Chromosome %s, please check.\n",
                                snp.c_str(), chr_text_.c_str()));
    }
    // Tested before the swapped case, so that a SNP whose two allele words are equal, such as "NA"
    // and "NA", does not have its sign changed.
    if (a1_ == t_.snp_a1[s] && a2_ == t_.snp_a2[s]) return;
    if (a1_ == t_.snp_a2[s] && a2_ == t_.snp_a1[s]) {
        std::printf(
            "WARING: switched ref allele with alt allele of SNP %s found. Then the sign of beta value is changed.\n",
            snp.c_str());
        b = -b;
        a1_.swap(a2_);
        return;
    }
    fail_stdout(format_text("ERROR: inconsistent alleles for the SNP %s with multiple alleles <%s,%s> and <%s,%s>.\n",
                            snp.c_str(), t_.snp_a1[s].c_str(), t_.snp_a2[s].c_str(), a1_.c_str(), a2_.c_str()));
}

// Only chromosome and position must agree; gene and orientation stay as the probe's first row gave
// them.
void QueryReader::apply_probe_rule(uint32_t p, const std::string_view* w, int chr, int bp) const {
    const std::string probe = text_of(w[kProbe]);
    if (chr != t_.probe_chr[p])
        fail_stdout(format_text("ERROR: the same probe ID %s found on different chromosomes.\n", probe.c_str()));
    if (bp != t_.probe_bp[p])
        fail_stdout(format_text("ERROR: multiple posisions found for the same probe %s.\n", probe.c_str()));
}

// A usable p takes precedence over the SE in the file: a row with p = 0.01 and SE = 0.2 gets the
// SE derived from p, and 0.2 is ignored. The file's SE is used when p is missing, below 1e-150 or
// exactly 1. from_file tells storable which rule to apply.
double QueryReader::row_se(const RowFields& v, std::string_view line, double b, bool& from_file) {
    from_file = true;
    // read_fields lets no row through that lacks both, so without p the SE is known to have been
    // read.
    if (!v.has_p) return v.se;
    double p = v.p;
    if (p == 0) {
        std::printf("WARNING: p-value of 0 found in row %ld and changed to min double value %e.\n%.*s\n\n",
                    row_number(), kSmallestNormal, static_cast<int>(line.size()), line.data());
        // The replacement is about 2.2e-308, below the 1e-150 limit that follows, so a given SE
        // still wins; only without one is the SE derived from this value.
        p = kSmallestNormal;
    }
    // Below 1e-150 the quantile loses precision: a given SE is trusted instead.
    if (p < 1e-150 && v.has_se) return v.se;
    // A p-value of 1 means a test statistic of 0, from which no finite SE can be derived. The 0.0
    // returned with from_file false makes storable count the row as having an unusable SE.
    if (p == 1.0) {
        // Without an SE given none follows from the data: the pair stays missing.
        from_file = v.has_se;
        return v.has_se ? v.se : 0.0;
    }
    from_file = false;
    return se_from_p_value(b, p);
}

// The effect is tested first, so a row that fails on it is not also counted for its SE. After
// that, a derived SE counts in unusable_se_rows, while one read from the file is judged by the
// tally.
bool QueryReader::storable(double se, bool from_file, double b) {
    if (!tally_.keeps_effect(b)) return false;
    if (!from_file) {
        // A derived SE of 0 or beyond float range says nothing.
        const float f = static_cast<float>(se);
        // Tested after narrowing, because a positive double such as 1e-50 becomes 0 as a float. A
        // NaN fails the first comparison.
        if (f > 0.0f && std::isfinite(f)) return true;
        ++t_.unusable_se_rows;
        return false;
    }
    return tally_.keeps_read_se(se);
}

// A missing value leaves the row out, whereas a p outside [0, 1] ends the run. A p of exactly 0
// passes and is replaced later, in row_se.
bool QueryReader::read_fields(const std::string_view* w, std::string_view line, RowFields& v) {
    const int print_len = static_cast<int>(line.size());
    v.has_b = number(w[kB], v.b);
    if (!v.has_b) {
        std::printf("WARNING: this row is omitted because the effect size of the SNP is missing (\"NA\").\n%.*s\n\n",
                    print_len, line.data());
        return false;
    }
    v.has_se = number(w[kSe], v.se);
    v.has_p = number(w[kP], v.p);
    if (!v.has_se && !v.has_p) {
        std::printf("WARNING: both of SE and P are missing (\"NA\"), this row is omitted.\n%.*s\n\n", print_len,
                    line.data());
        return false;
    }
    if (v.has_p && v.p < 0)
        fail_stdout(format_text("ERROR: p-value should be positive in row %ld.\n%.*s\n\n", row_number(), print_len,
                                line.data()));
    if (v.has_p && v.p > 1)
        fail_stdout(format_text("ERROR: p-value should not be larger than 1 in row %ld.\n%.*s\n\n", row_number(),
                                print_len, line.data()));
    return true;
}

// The order matters: a row left out by read_fields must return before the lookups, or it would add
// a SNP or probe that has no accepted row.
void QueryReader::read_row(std::string_view line, uint64_t line_no) {
    ++rows_read_;
    line_no_ = line_no;
    // Room beyond the 14 expected fields, so that a longer row is not mistaken for a complete one.
    std::string_view w[kColumns + 2];
    if (split_row(line, w, kColumns + 2) != kColumns)
        fail_stdout(format_text("ERROR: the number of columns is incorrect in row %ld.\n", row_number()));
    if (field_is_na(w[kSnp])) fail_stdout("ERROR: SNP name is \"NA\".\n");
    if (!dense_) check_required(w);
    if ((field_is_na(w[kA1]) || field_is_na(w[kA2])) && !warned_alleles_) {
        std::printf(
            "WARING: Allele information of one or more SNPs is \"NA\". This may cause incorrect positive/negative sign "
            "of effect size when conducting allele check.\n");
        warned_alleles_ = true;
    }
    const float freq = read_frequency(w[kFreq]);
    upper_into(chr_text_, w[kChr]);
    upper_into(a1_, w[kA1]);
    upper_into(a2_, w[kA2]);
    // The SNP's chromosome and position are checked before the values, so a bad word ends the run
    // even on a row that would be left out. The probe's are checked only for rows that are kept.
    const int chr = checked_chromosome_word(w[kChr], kEsiWords, file_, line_no);
    const int bp = checked_position_word(w[kBp], kEsiWords, file_, line_no);
    RowFields v;
    if (!read_fields(w, line, v)) return;
    const int probe_chr = checked_chromosome_word(w[kProbeChr], kEpiWords, file_, line_no);
    const int probe_bp = checked_position_word(w[kProbeBp], kEpiWords, file_, line_no);
    bool snp_new = false, probe_new = false;
    const uint32_t s = find_or_add_snp(w, chr, bp, freq, snp_new);
    const uint32_t pr = find_or_add_probe(w, probe_chr, probe_bp, probe_new);
    // Gives the set every pair entered before this row. Dropped pairs are included because a
    // second row for one of them is still a duplicate.
    auto replay = [this](auto&& emit) {
        t_.pairs.for_each_key(emit);
        for (uint64_t d : dropped_) emit(static_cast<uint32_t>(d >> 32), static_cast<uint32_t>(d));
    };
    // Runs before the consistency rules, so a repeated pair is reported as a duplicate even when
    // its position or alleles differ too.
    if (!pairs_.insert(pr, s, probe_new, replay)) {
        fail_stdout(format_text("ERROR: duplicated records found for the SNP %s and the probe %s.\n",
                                text_of(w[kSnp]).c_str(), text_of(w[kProbe]).c_str()));
    }
    double b = v.b;
    // Must come before row_se and the final add, since both use b with its sign already settled. A
    // new SNP or probe was just stored from this very row and has nothing to be compared with.
    if (!snp_new) apply_snp_rule(s, w, chr, bp, b);
    if (!probe_new) apply_probe_rule(pr, w, probe_chr, probe_bp);
    bool from_file = false;
    const double se = row_se(v, line, b, from_file);
    // Counted before storable decides, so read_query_file can tell a file with no kept row from
    // one whose pairs were all dropped.
    ++accepted_;
    if (!storable(se, from_file, b)) {
        dropped_.push_back((uint64_t{pr} << 32) | s);
        return;
    }
    t_.pairs.add(pr, s, static_cast<float>(b), static_cast<float>(se));
}

}  // namespace

// Stands outside the unnamed namespaces, so other source files can end the run with the same
// message.
void fail_no_query_value(const std::string& file) {
    fail_stdout("ERROR: no value was kept from the query file " + file + ".\n");
}

namespace {

// Consumes the header line, so the loop that follows starts at the data. Apart from the first
// word, in any letter case, only a count of 13 is refused here; another wrong count shows up at
// the first data row.
void read_query_header(LineReader& in, const std::string& file) {
    std::string_view line;
    std::string_view w[16];
    const uint32_t n = in.next_line(line) ? split_row(line, w, 16) : 0;
    if (n == 0) fail_stdout(format_text("ERROR: the first row of the file %s is empty.\n", file.c_str()));
    std::string first;
    upper_into(first, w[0]);
    if (first != "SNP") fail_stdout("ERROR: the headers of query file should start with \"SNP\".\n");
    if (n == 13) {
        fail_stdout(
            "ERROR: the input file could be in the old Query format. Please update it by adding one column of the "
            "effect allele frequency.\n");
    }
}

}  // namespace

void read_query_file(const std::string& file, bool dense, QueryTable& t) {
    LineReader in;
    if (!in.open(file)) fail_stdout(format_text("ERROR: Can't open file %s.\n ", file.c_str()));
    std::printf("Reading eQTL summary data from %s ...\n", file.c_str());
    read_query_header(in, file);
    QueryReader reader(dense, t, file);
    std::string_view line;
    while (in.next_line(line)) reader.read_row(line, in.line_number());
    in.close();
    // The checks go from no row read, to no row accepted, to no pair stored. The warnings are
    // printed before the last two, so the user sees why nothing was left.
    if (reader.rows_read() == 0) fail_stdout("ERROR: no data row was read from the query file " + file + ".\n");
    const uint64_t accepted = reader.accepted();
    std::printf("%ld SNPs to be included from %s.\n", static_cast<long>(accepted), file.c_str());
    if (t.unusable_se_rows > 0) {
        std::printf("WARNING: %ld rows whose standard error is 0 or not finite are stored as missing.\n",
                    static_cast<long>(t.unusable_se_rows));
    }
    print_value_tally(reader.tally(), file);
    // Every row left out: no probe and no SNP, a data set no reader takes.
    if (accepted == 0) fail_stdout("ERROR: no data row was kept from the query file " + file + ".\n");
    // Reached when rows were accepted but the pair of each one was dropped.
    if (t.pairs.size() == 0) fail_no_query_value(file);
}

void make_besd_from_query_file(const Options& opt) {
    DataSetOutput out(opt.out_prefix, DataSetTask::QueryFile);
    // Done before anything is read or written, so an output name that matches the input ends the
    // run while the input is still intact.
    for (DataSetFile f : {DataSetFile::Epi, DataSetFile::Esi, DataSetFile::Besd, DataSetFile::Summary})
        refuse_output_over_input(out.name(f), {opt.qfile});
    QueryTable t;
    read_query_file(opt.qfile, opt.make_besd_dense, t);
    QueryOutput o;
    o.dense = opt.make_besd_dense;
    o.cis_wind_kb = opt.cis_wind;
    o.trans_wind_kb = opt.trans_wind;
    o.trans_p = static_cast<float>(opt.peqtl_trans);
    o.other_p = static_cast<float>(opt.peqtl_other);
    o.sample_size = opt.add_n;
    o.input = opt.qfile;
    write_query_besd(t, o, out);
}
