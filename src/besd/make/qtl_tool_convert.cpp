// Reading of genome-wide QTL mapper outputs and the conversion task.
#include "besd/make/qtl_tool_convert.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// Where each format keeps its fields (0-based); fields 0 when a format lacks them.
struct ToolLayout {
    uint32_t fields;  // per data line (Matrix eQTL: fixed by its header)
    uint32_t snp, probe, beta, p;
    bool positions;  // QTLtools: probe chr/start/end/strand 1-4, SNP chr/start/end at snp+1..snp+3
};

ToolLayout layout_of(QtlToolFormat f) {
    switch (f) {
        case QtlToolFormat::MatrixEqtl:
            return {0, 0, 1, 2, 4, false};
        case QtlToolFormat::FastqtlNominal:
            return {5, 1, 0, 4, 3, false};
        case QtlToolFormat::FastqtlPermu:
            return {11, 5, 0, 8, 7, false};
        case QtlToolFormat::QtltoolsNominal:
            return {14, 7, 0, 12, 11, true};
        case QtlToolFormat::QtltoolsPermu:
            break;
    }
    return {19, 7, 0, 16, 15, true};
}

// QTLtools chromosomes: "chr1" is 1, "chrX" 23.
constexpr WordRule kToolSnpWords{false, true};
constexpr WordRule kToolProbeWords{true, true};

// Where a row comes from, for the messages.
struct RowPlace {
    const std::string& file;
    uint64_t line;
};

// The midpoint of a start and an end field, truncated toward zero; both must
// be whole numbers and the midpoint one the rule takes.
int tool_midpoint(std::string_view start, std::string_view end, const WordRule& rule, const RowPlace& at) {
    int s = 0, e = 0;
    if (!field_to_whole_int(start, s)) fail_position_word(start, rule, at.file, at.line);
    if (!field_to_whole_int(end, e)) fail_position_word(end, rule, at.file, at.line);
    const int mid = static_cast<int>((int64_t{s} + e) / 2);
    if (!position_value_taken(mid, rule)) fail_midpoint(mid, start, end, rule, at.file, at.line);
    return mid;
}

void open_tool_output(LineReader& in, const std::string& file) {
    if (has_suffix(file, "gz")) {
        if (!in.open(file)) fail_stderr(format_text("%s: Couldn't open file %s\n", file.c_str(), std::strerror(errno)));
    } else if (!in.open(file)) {
        fail_stdout(format_text("ERROR: Can't open file %s.\n ", file.c_str()));
    }
}

// Matrix eQTL's header: the field count that its data lines must have.
uint32_t read_matrix_eqtl_header(LineReader& in, const std::string& file) {
    std::string_view line;
    std::string_view words[8];
    const uint32_t n = in.next_line(line) ? split_row(line, words, 8) : 0;
    if (n == 0) fail_stdout(format_text("ERROR: the first row of the file %s is empty.\n", file.c_str()));
    std::string first(words[0]);
    for (char& c : first) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (first != "SNP") fail_stdout("ERROR: the headers of query file should start with \"SNP\".\n");
    if (n < 5 || n > 7) fail_stdout("ERROR: the input file is not in Matrix eQTL output format.\n");
    if (n == 5) {
        std::printf("Total 5 columns in the Matrix eQTL output.\n");
        return 5;
    }
    return 6;
}

class ToolOutputReader {
  public:
    ToolOutputReader(QtlToolFormat f, QtlToolTable& t, const std::string& file)
        : layout_(layout_of(f)), t_(t), file_(file) {}
    void set_field_count(uint32_t n) { layout_.fields = n; }
    void read_row(std::string_view line, uint64_t line_no);
    const ValueTally& tally() const { return tally_; }
    uint64_t rows_read() const { return rows_read_; }

  private:
    uint32_t snp_index(std::string_view name, const std::string_view* w, const RowPlace& at, bool& is_new);
    uint32_t probe_index(std::string_view name, const std::string_view* w, const RowPlace& at, bool& is_new);
    // The beta and p fields: false when either is missing ("NA", or not a number: counted).
    bool read_values(const std::string_view* w, double& beta, double& p);

    static constexpr uint32_t kMaxFields = 24;
    ToolLayout layout_;
    QtlToolTable& t_;
    const std::string& file_;
    ValueTally tally_;
    uint64_t rows_read_ = 0;
    PairSet pairs_;
    std::vector<uint64_t> dropped_;  // pairs entered without a usable standard error
    uint32_t last_probe_ = UINT32_MAX;
    uint32_t next_snp_ = 0;
};

uint32_t ToolOutputReader::snp_index(std::string_view name, const std::string_view* w, const RowPlace& at,
                                     bool& is_new) {
    // A probe's rows walk its window in order, and the windows of neighbouring
    // probes overlap: the SNP after the last row's is tried first.
    is_new = false;
    if (next_snp_ < t_.snp_name.size() && t_.snp_name[next_snp_] == name) return next_snp_++;
    auto [it, added] = t_.snp_map.emplace(name, t_.snp_name.size());
    is_new = added;
    if (added) {
        check_table_room(t_.snp_name.size(), "SNPs");
        t_.snp_name.emplace_back(name);
        const uint32_t s = layout_.snp;
        // Only a SNP's first row gives what is written.
        t_.snp_chr.push_back(layout_.positions ? checked_chromosome_word(w[s + 1], kToolSnpWords, at.file, at.line)
                                               : -9);
        t_.snp_bp.push_back(layout_.positions ? tool_midpoint(w[s + 2], w[s + 3], kToolSnpWords, at) : -9);
    }
    next_snp_ = static_cast<uint32_t>(it->second) + 1;
    return static_cast<uint32_t>(it->second);
}

uint32_t ToolOutputReader::probe_index(std::string_view name, const std::string_view* w, const RowPlace& at,
                                       bool& is_new) {
    // Tools write a probe's rows together: the probe of the last row is tried first.
    is_new = false;
    if (last_probe_ != UINT32_MAX && t_.probe_name[last_probe_] == name) return last_probe_;
    auto [it, added] = t_.probe_map.emplace(name, t_.probe_name.size());
    is_new = added;
    if (added) {
        check_table_room(t_.probe_name.size(), "probes");
        t_.probe_name.emplace_back(name);
        t_.probe_chr.push_back(layout_.positions ? checked_chromosome_word(w[1], kToolProbeWords, at.file, at.line)
                                                 : -9);
        t_.probe_bp.push_back(layout_.positions ? tool_midpoint(w[2], w[3], kToolProbeWords, at) : -9);
        t_.probe_strand.emplace_back(layout_.positions ? std::string(w[4]) : std::string("NA"));
    }
    last_probe_ = static_cast<uint32_t>(it->second);
    return last_probe_;
}

bool ToolOutputReader::read_values(const std::string_view* w, double& beta, double& p) {
    const ValueField b = tally_.read(w[layout_.beta], beta, false);
    const ValueField q = tally_.read(w[layout_.p], p, false);
    return b == ValueField::Number && q == ValueField::Number;
}

void ToolOutputReader::read_row(std::string_view line, uint64_t line_no) {
    ++rows_read_;
    std::string_view w[kMaxFields];
    const uint32_t n = split_row(line, w, kMaxFields);
    // Messages name the row by its line in the file.
    const long row = static_cast<long>(line_no);
    if (n != layout_.fields) fail_stdout(format_text("ERROR: the number of columns is incorrect in row %ld.\n", row));
    const std::string_view snp = w[layout_.snp], probe = w[layout_.probe];
    if (field_is_na(snp)) fail_stdout("ERROR: the SNP name is \"NA\".\n");
    if (field_is_na(probe)) fail_stdout("ERROR: the probe name is \"NA\".\n");
    // A row without a beta or a p-value is left out, not counted.
    double beta = 0, p = 0;
    if (!read_values(w, beta, p)) return;
    // Outside [0, 1) only: the messages cost nothing on the common path.
    if (!(p > 0 && p < 1)) {
        const int len = static_cast<int>(line.size());
        if (p < 0)
            fail_stdout(format_text("ERROR: p-value should be positive in row %ld.\n%.*s\n\n", row, len, line.data()));
        if (p > 1) {
            fail_stdout(
                format_text("ERROR: p-value should not be larger than 1 in row %ld.\n%.*s\n\n", row, len, line.data()));
        }
        if (p == 0) {
            std::printf("WARNING: p-value of 0 found in row %ld and changed to min double value %e.\n%.*s\n\n", row,
                        kSmallestNormal, len, line.data());
            p = kSmallestNormal;
        }
    }
    bool snp_new = false, probe_new = false;
    const RowPlace at{file_, line_no};
    const uint32_t s = snp_index(snp, w, at, snp_new);
    const uint32_t pr = probe_index(probe, w, at, probe_new);
    auto replay = [this](auto&& emit) {
        t_.pairs.for_each_key(emit);
        for (uint64_t d : dropped_) emit(static_cast<uint32_t>(d >> 32), static_cast<uint32_t>(d));
    };
    if (!pairs_.insert(pr, s, probe_new, replay)) {
        fail_stdout(format_text("ERROR: duplicated records found for the SNP %.*s and the probe %.*s.\n",
                                static_cast<int>(snp.size()), snp.data(), static_cast<int>(probe.size()),
                                probe.data()));
    }
    // An effect beyond float range, or a standard error of 0 or beyond it,
    // says nothing: the pair stays missing.
    const bool beta_fits = fits_float(beta);
    const float se = beta_fits ? static_cast<float>(se_from_p_value(beta, p)) : 0.0f;
    if (!beta_fits || !(se > 0.0f) || !std::isfinite(se)) {
        ++(beta_fits ? t_.unusable_se_rows : tally_.beyond_float);
        dropped_.push_back((uint64_t{pr} << 32) | s);
        return;
    }
    t_.pairs.add(pr, s, static_cast<float>(beta), se);
}

}  // namespace

void read_qtl_tool_output(const std::string& file, QtlToolFormat f, QtlToolTable& t) {
    LineReader in;
    open_tool_output(in, file);
    std::printf("Reading eQTL summary data from %s ...\n", file.c_str());
    // A plain output's size tells about how many rows it holds (lines are
    // rarely shorter than 24 bytes): reserving them spares the copies of growing
    // lists, and untouched room costs no memory.
    // Capped at 2^28 pairs (4 GiB of address space); past that the lists grow.
    struct stat st;
    if (!has_suffix(file, "gz") && stat(file.c_str(), &st) == 0 && st.st_size > 0)
        t.pairs.reserve(std::min<uint64_t>(static_cast<uint64_t>(st.st_size) / 24, uint64_t{1} << 28));
    ToolOutputReader reader(f, t, file);
    if (f == QtlToolFormat::MatrixEqtl) reader.set_field_count(read_matrix_eqtl_header(in, file));
    std::string_view line;
    while (in.next_line(line)) reader.read_row(line, in.line_number());
    in.close();
    if (reader.rows_read() == 0) fail_stdout("ERROR: no data row was read from the file " + file + ".\n");
    std::printf("%ld rows to be included from %s.\n", static_cast<long>(t.row_count()), file.c_str());
    if (t.unusable_se_rows > 0) {
        std::printf(
            "WARNING: %ld rows whose standard error derived from the p-value is 0 or not finite are stored as "
            "missing.\n",
            static_cast<long>(t.unusable_se_rows));
    }
    print_value_tally(reader.tally(), file);
    // A data set without a value is one the readers refuse (without a row
    // kept it has no probe and no SNP either).
    if (t.probe_name.empty()) {
        fail_stdout("ERROR: no data row was kept from the file " + file +
                    " (every row lacks a beta or a p-value that is a number).\n");
    }
    if (t.row_count() == 0) fail_stdout("ERROR: no value was kept from the file " + file + ".\n");
}

void make_besd_from_qtl_tool_output(const Options& opt) {
    const int formats = opt.matrix_eqtl_format + opt.fastqtl_nominal_format + opt.fastqtl_permu_format +
                        opt.qtltools_nominal_format + opt.qtltools_permu_format;
    if (formats != 1) fail_stdout("ERROR: Please specify only one file type.\n ");
    QtlToolFormat f = QtlToolFormat::QtltoolsPermu;
    if (opt.matrix_eqtl_format) f = QtlToolFormat::MatrixEqtl;
    if (opt.fastqtl_nominal_format) f = QtlToolFormat::FastqtlNominal;
    if (opt.fastqtl_permu_format) f = QtlToolFormat::FastqtlPermu;
    if (opt.qtltools_nominal_format) f = QtlToolFormat::QtltoolsNominal;
    const std::string& in = opt.eqtl_first;
    if (in.empty()) fail_stdout("ERROR: please input the QTL tool output by the option --eqtl-summary.\n");
    DataSetOutput out(opt.out_prefix, DataSetTask::ToolOutput);
    for (DataSetFile file : {DataSetFile::Epi, DataSetFile::Esi, DataSetFile::Besd})
        refuse_output_over_input(out.name(file), {in});
    QtlToolTable t;
    read_qtl_tool_output(in, f, t);
    write_qtl_tool_besd(t, out, opt.add_n);
}
