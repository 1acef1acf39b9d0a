/*
 * Carries a per-probe text file from opening to its closing count, and turns the beta, SE and p
 * fields of a row into the floats to keep. A TextFrame takes the header in its constructor, then
 * next gives the data lines and finish closes the file and prints the counts. The values go
 * through RowRule, which either prints its warnings or, in quiet mode, flags the row so that it
 * can be handled again in its turn. The reader is shared by the frames of a thread, so their use
 * must not overlap.
 */
#include "besd/text/text_frame.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "besd/text/text_input.h"
#include "besd/text/value_fields.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "data/field_values.h"

namespace {
constexpr double kSmallestNormal = 2.2250738585072014e-308;
}

// Being thread_local, the reader needs no lock, but a second TextFrame alive in the same thread
// would open its file on the reader the first one is still using.
LineReader& TextFrame::shared_reader() {
    static thread_local LineReader reader;
    return reader;
}

TextFrame::TextFrame(const std::string& path, const FrameTexts& texts) : path_(path), texts_(texts) {
    // This flag picks the kind of open failure below; the reader itself is given just the path.
    const bool zlib = texts.always_zlib || has_suffix(path, "gz");
    if (texts.announce_before_open) {
        std::printf("%s%s].\n", texts.progress, path.c_str());
        std::fflush(stdout);
    }
    if (!reader_.open(path)) {
        if (!zlib) throw_message("Error: can not open the file [" + path + "] to read.");
        fail_stderr(fill_text(texts.gz_open_error, {path, std::strerror(errno)}));
    }
    // Printed after the open here, so a file that can not be opened leaves no progress line in
    // this mode.
    if (!texts.announce_before_open) {
        std::printf("%s%s].\n", texts.progress, path.c_str());
        std::fflush(stdout);
    }
    std::string_view line;
    if (!reader_.next_line(line) || line.empty())
        fail_stdout("ERROR: the first row of the file " + path + " is empty.\n");
    // The header is copied because the line is a view, which the next read may overwrite.
    header_.assign(line);
}

bool TextFrame::next(std::string_view& line) {
    while (reader_.next_line(line))
        if (!line.empty()) return true;
    return false;
}

void TextFrame::finish(uint64_t rows, const ValueTally& tally) {
    // The destructor closes the reader again later, so close has to bear a second call.
    reader_.close();
    print_value_tally(tally, path_);
    std::printf("%" PRIu64 "%s%s].\n", rows, texts_.closing, path_.c_str());
    std::fflush(stdout);
}

std::string fill_text(std::string_view text, std::initializer_list<std::string_view> values) {
    std::string out;
    auto v = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        // Filled values are not scanned again, so a "%s" inside a file name stays as it is. Slots
        // beyond the values stay too: "%s: %s" with the one value "a" gives "a: %s".
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && v != values.end()) {
            out.append(*v++);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string first_header_field(const std::string& header) {
    std::string_view f[1];
    if (split_row(header, f, 1) == 0) return "";
    std::string s(f[0]);
    // Shifts ASCII letters alone, whatever the locale: 'a' is 97 and becomes 65, 'A'.
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// Solves (beta / SE)^2 = quantile for SE. With beta 0.5 and p 0.05 the quantile is about 3.84, its
// root 1.96 and the SE about 0.255. At p = 1 the quantile is 0, so a huge SE stands in for the
// division by zero. A beta of 0 gives an SE of 0, which RowRule::apply turns away.
double se_from_p_value(double beta, double p) {
    if (p == 1.0) return 1e10;
    return std::fabs(beta / std::sqrt(chi_square_1df_quantile(p)));
}

namespace {

// The rule itself, on one row. With `quiet`, a row that would print a warning
// or stop the run, or that the tally would count, prints nothing and comes
// back without values, `reported` set.
class RowRule {
  public:
    // Make one object for each row: the SE state and the reported flag are not reset, and the
    // fields are views that must outlive it.
    RowRule(std::string_view se_f, int64_t row, std::string_view line, bool quiet, ValueTally& tally)
        : se_f_(se_f), row_(row), line_(line), quiet_(quiet), tally_(tally) {}
    RowValues apply(std::string_view beta_f, std::string_view p_f);
    bool reported = false;

  private:
    // A field that is not a number is missing, as "NA" is, and counted.
    bool number(std::string_view f, double& x) {
        const ValueField k = tally_.read(f, x);
        if (k == ValueField::NotNumber) reported = true;
        return k == ValueField::Number;
    }
    // The SE field is looked at only when the rule needs it.
    bool se_present() {
        // The result is remembered, so a bad SE field is counted once however many steps ask for
        // it.
        if (se_state_ < 0) se_state_ = number(se_f_, se_) ? 1 : 0;
        return se_state_ == 1;
    }
    // The SE of a row with a p-value into se_ (derived set when it follows
    // from p); false when the row has no values.
    bool se_with_p(double beta, double p, bool& derived);
    std::string_view se_f_;
    int64_t row_;
    std::string_view line_;
    bool quiet_;
    ValueTally& tally_;
    double se_ = 0;
    int se_state_ = -1;  // -1 not looked at, 0 missing, 1 a number
};

bool RowRule::se_with_p(double beta, double p, bool& derived) {
    // The assignment yields true, so this sets reported and returns false. It stands before the
    // messages and the stop below, so a quiet pass reaches none of them.
    if ((p < 0 || p > 1 || p == 0) && quiet_) return !(reported = true);
    if (p < 0)
        fail_stdout(format_text("ERROR: p-value should be positive in row %ld.\n%.*s\n", static_cast<long>(row_),
                                static_cast<int>(line_.size()), line_.data()));
    if (p > 1)
        fail_stdout(format_text("ERROR: p-value should not be above 1 in row %ld.\n%.*s\n", static_cast<long>(row_),
                                static_cast<int>(line_.size()), line_.data()));
    if (p == 0) {
        std::printf("WARNING: p-value of 0 found in row %ld and changed to min double value %e.\n%.*s\n",
                    static_cast<long>(row_), kSmallestNormal, static_cast<int>(line_.size()), line_.data());
        // The row goes on with this p, which is below 1e-150: a given SE is used, and without one
        // the SE is derived from the replaced p.
        p = kSmallestNormal;
    }
    if (p == 1.0 && !se_present()) {
        if (quiet_) return !(reported = true);
        // No standard error follows from the data.
        std::printf("WARNING: this row is omitted because its p-value is 1 and its SE is missing (\"NA\").\n%.*s\n",
                    static_cast<int>(line_.size()), line_.data());
        return false;
    }
    // Below 1e-150 the quantile loses precision: an SE given is taken instead.
    derived = !((p < 1e-150 && se_present()) || p == 1.0);
    // For an ordinary p such as 0.01 the SE field is not even read, so a bad one there goes
    // uncounted. With p = 1e-200 and an SE of 0.02, the 0.02 stays in se_.
    if (derived) se_ = se_from_p_value(beta, p);
    return true;
}

RowValues RowRule::apply(std::string_view beta_f, std::string_view p_f) {
    RowValues v;
    double beta = 0, p = 0;
    const bool has_beta = number(beta_f, beta);
    // Short-circuiting matters for the tally: without a beta neither p nor SE is read, and SE is
    // read here only when p is missing.
    const bool has_p = has_beta && number(p_f, p);
    if (!has_beta || (!has_p && !se_present())) {
        if (quiet_) return v;  // the caller tells this row by its lack of values
        std::string text;
        append_missing_values_warning(text, line_);
        std::fputs(text.c_str(), stdout);
        return v;
    }
    bool derived = false;
    if (has_p && !se_with_p(beta, p, derived)) return v;
    // An SE taken from the file is judged by the tally, a derived one by the test further down.
    // Both returns leave v at its defaults, without values.
    if (!tally_.keeps_effect(beta) || (!derived && !tally_.keeps_read_se(se_))) return reported = true, v;
    v.beta = static_cast<float>(beta);
    v.se = static_cast<float>(se_);
    // Tested after narrowing to float, since a positive double such as 1e-60 becomes 0 there. Both
    // fields go back to -9 so that an omitted row carries no half result.
    if (derived && !(std::isfinite(v.se) && v.se > 0)) {
        v.beta = v.se = -9.0f;
        if (quiet_) return reported = true, v;
        std::printf(
            "WARNING: this row is omitted because the SE derived from its p-value is 0 or not finite in row "
            "%ld.\n%.*s\n",
            static_cast<long>(row_), static_cast<int>(line_.size()), line_.data());
        return v;
    }
    v.present = true;
    return v;
}

}  // namespace

RowValues read_row_values(std::string_view beta_f, std::string_view se_f, std::string_view p_f, int64_t row,
                          std::string_view line, ValueTally& tally) {
    return RowRule(se_f, row, line, false, tally).apply(beta_f, p_f);
}

// Tally counts go to a scratch object and are lost, so a row answered with false must be passed to
// read_row_values for its counts and messages. Row 0 and the empty line are placeholders that no
// quiet path prints. The output is overwritten even when the answer is false.
bool read_row_values_quietly(std::string_view beta, std::string_view se, std::string_view p, RowValues& v) {
    ValueTally scratch;
    RowRule rule(se, 0, {}, true, scratch);
    v = rule.apply(beta, p);
    return !rule.reported;
}

void append_missing_values_warning(std::string& out, std::string_view line) {
    out.append("WARNING: this row is omitted because beta is missing or both SE and P are missing (\"NA\").\n");
    // Cuts the row at its first null character, as "%.*s" does in the other warnings; otherwise
    // fputs would stop there and lose the newline. Without a null, find gives npos and min keeps
    // the whole line.
    out.append(line.substr(0, std::min(line.size(), line.find('\0')))).append(1, '\n');
}

// A column added to TextColumns must be emptied here as well, or old entries would put it out of
// step with the others.
void TextColumns::clear() {
    texts.clear();
    snp.clear();
    chr.clear();
    bp.clear();
    a1.clear();
    a2.clear();
    freq.clear();
    beta.clear();
    se.clear();
}
