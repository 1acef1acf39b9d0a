// --update-freq: the allele frequencies of a data set's .esi replaced from a
// frequency file, matched by SNP id and turned to the data set's allele order.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "besd/tools/besd_tools.h"
#include "besd/tools/table_rewrite.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/options.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/field_values.h"
#include "data/summary_io.h"

namespace {
// The unmatched SNP list beside the frequency file; when it cannot be created
// the update goes on without it.
class UnmatchedList {
  public:
    UnmatchedList(const std::string& name, const std::vector<std::string>& inputs) {
        bool over_input = false;
        for (const std::string& in : inputs) over_input |= same_file(name, in);
        if (over_input || !out_.open(name)) {
            std::printf("Error: Failed to open unmatched SNP log file.\n");
            out_.discard();
        }
    }
    void add(std::string_view snp, const char* reason) {
        if (!out_.is_open()) return;
        out_.write(snp);
        out_.write("\t");
        out_.write(reason);
        out_.write("\n");
    }
    FileWriter* writer() { return out_.is_open() ? &out_ : nullptr; }
    // Commits the rows listed so far: the run stops, and they tell the user
    // which SNPs before the stop found no match.
    void keep_at_stop() {
        if (!out_.is_open()) return;
        out_.close_at_run_end();
        commit_run_outputs();
    }

  private:
    FileWriter out_;
};

struct FreqCounts {
    int rows = 0, hits = 0, no_snp = 0, no_allele = 0;
};

// Reads the frequency file into e.snp_freq; updated marks the rows set. Ends
// the run on the first bad row, before the .esi is written.
FreqCounts read_frequencies(EqtlData& e, const std::string& file, std::vector<char>& updated, UnmatchedList& list) {
    LineReader reader;
    if (!reader.open(file)) throw_message("Error: can not open the file [" + file + "] to read.");
    std::printf("Reading allele frequency information from [%s].\n", file.c_str());
    const StrFunc::FieldSeparators seps(",\t \n");
    std::vector<std::string_view> f;
    std::string_view line;
    FreqCounts c;
    while (reader.next_line(line)) {
        if (line.empty()) continue;
        const int row = c.rows + 1;
        if (StrFunc::split_fields(line, seps, f) != 4)
            fail_stdout(format_text("ERROR: column number is not correct in row %d!\n", row));
        if (f[0] == "0" || field_is_na(f[0])) fail_stdout(format_text("ERROR: SNP name is \"NA\" in row %d.\n", row));
        if (field_is_na(f[3]))
            fail_stdout(format_text("ERROR: frequency of the effect allele is \"NA\" in row %d.\n", row));
        double freq = 0;
        // Written so that a frequency that is not a number fails too.
        const auto refuse = [row] {
            fail_stdout(format_text("ERROR: frequency should be between (0 , 1) in row %d.\n", row));
        };
        if (!field_to_number(f[3], freq) || !(freq > 0 && freq < 1)) refuse();
        const int snp = e.snp_row(f[0]);
        if (snp < 0) {
            list.add(f[0], "failedSNPMatch");
            ++c.no_snp;
        } else {
            const size_t k = static_cast<size_t>(snp);
            // The frequency as the .esi will hold it must stay inside (0, 1) too.
            auto store = [&](double v) {
                if (!update_frequency_fits(v)) refuse();
                e.snp_freq[k] = static_cast<float>(v);
            };
            if (f[1] == e.snp_allele1[k] && f[2] == e.snp_allele2[k]) {
                store(freq);
            } else if (f[1] == e.snp_allele2[k] && f[2] == e.snp_allele1[k]) {
                store(1 - freq);
            } else {
                list.add(f[0], "failedAlleleCheck");
                ++c.no_allele;
                ++c.rows;
                continue;
            }
            updated[k] = 1;
            ++c.hits;
        }
        ++c.rows;
    }
    return c;
}
}  // namespace

void update_esi_frequencies(const Options& opt) {
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty())
        throw_message(
            "Error: please input eQTL summary data for updating allele frequency information by the flag "
            "--eqtl-summary.");
    DataSetOutput set(prefix, DataSetTask::UpdateFrequencies);
    const std::string esi = set.name(DataSetFile::Esi);
    const std::string freq_file = opt.update_freq;
    EqtlData e;
    read_esi_file(e, esi, true);
    const unsigned mode = file_mode(esi);
    std::vector<char> updated(e.snp_num, 0);
    UnmatchedList list(freq_file + ".unmatched.snp.list", command_line_inputs(opt));
    FreqCounts c;
    try {
        c = read_frequencies(e, freq_file, updated, list);
    } catch (const ZoxError&) {
        list.keep_at_stop();
        throw;
    }
    std::printf("%d SNPs to be included from [%s].\n", c.rows, freq_file.c_str());
    std::printf("%d SNPs hitted, %d SNPs failed in SNP match and %d SNPs failed in allele check.\n", c.hits, c.no_snp,
                c.no_allele);

    const BesdTextStyle style{ChrText::Number, PositionText::Number, FreqText::Number};
    FileWriter& out = set.open(DataSetFile::Esi);
    copy_table_rows(esi, TableRows::NonEmpty, e.snp_num, out, [&](uint64_t r, std::string_view line, FileWriter& w) {
        if (!updated[r]) return false;
        // The id as the file holds it, not the renamed form of a repeat.
        write_esi_line(w,
                       {e.snp_chr[r], table_word(line, TableRows::NonEmpty, 1), e.snp_gd[r], e.snp_bp[r],
                        e.snp_allele1[r], e.snp_allele2[r], e.snp_freq[r]},
                       style);
        return true;
    });
    set.commit({list.writer()});
    keep_file_mode(esi, mode);
    set.report_table_saved(DataSetFile::Esi, e.snp_num);
}
