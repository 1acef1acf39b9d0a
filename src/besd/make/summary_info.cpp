/*
 * Reads a table of SNPs with two alleles and numeric columns, cuts a loaded data set down to its
 * included SNPs, and writes SNP and probe tables as text. The reader ends the run at the first
 * malformed row. The copy renumbers the SNPs from 0 and carries the values over in the layout of
 * the source, dense or sparse. A missing number is held as -9 and turned into NA by
 * float_to_string_na.
 */
#include "besd/make/summary_info.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/field_values.h"
#include "data/probe_values.h"

// Appends one element per data row to each of the row vectors, and the header words from the
// fourth on to value_names. Row numbers in snp_map start at 0, so they match the vectors only when
// those come in empty.
void read_summary_information_file(std::vector<std::string>& snp_ids, std::vector<std::string>& allele_a,
                                   std::vector<std::string>& allele_b, std::vector<std::vector<float>>& values,
                                   std::vector<std::string>& value_names, NameMap& snp_map, const std::string& file) {
    std::printf("Reading summary information from [%s].\n", file.c_str());
    LineReader in;
    if (!in.open(file)) fail_stderr(format_text("%s: Couldn't open file %s\n", file.c_str(), std::strerror(errno)));
    std::string_view line;
    std::vector<std::string_view> w;
    const StrFunc::FieldSeparators seps(", \t\n");
    // A file without any line and a first line without fields both end up as 0 columns, which
    // protects the use of w[0] below.
    const uint32_t columns = in.next_line(line) ? StrFunc::split_fields(line, seps, w) : 0;
    if (columns == 0) fail_stdout(format_text("ERROR: the first row of the file %s is empty.\n", file.c_str()));
    std::string first(w[0]);
    // The header word is compared in upper case, so "snp" is accepted as well.
    StrFunc::to_upper_in_place(first);
    if (first != "SNP") fail_stdout("ERROR: the headers should start with \"SNP\"");
    if (columns < 3) {
        fail_stdout(format_text("ERROR: the header of %s names %u columns; it needs SNP and two alleles.\n",
                                file.c_str(), columns));
    }
    for (uint32_t k = 3; k < columns; ++k) value_names.emplace_back(w[k]);
    int rows = 0;
    while (in.next_line(line)) {
        const uint32_t n = StrFunc::split_fields(line, seps, w);
        if (n == 0) continue;
        const long row = static_cast<long>(in.line_number());  // messages name the line
        if (n != columns) fail_stdout(format_text("ERROR: the number of columns is incorrect in row %ld.!", row));
        if (field_is_na(w[0])) fail_stdout(format_text("ERROR: SNP is 'NA' in row %ld.\n", row));
        if (field_is_na(w[1])) fail_stdout(format_text("ERROR: AlleleA  is 'NA' in row %ld.\n", row));
        if (field_is_na(w[2])) fail_stdout(format_text("ERROR: AlleleB  is 'NA' in row %ld.\n", row));
        // emplace leaves an existing name alone and reports false, which is how a repeat is found.
        // The number stored is the index this row is about to get in the vectors.
        if (!snp_map.emplace(w[0], rows).second)
            fail_stdout(format_text("ERROR: duplicate SNP found in row %ld.\n", row));
        snp_ids.emplace_back(w[0]);
        allele_a.emplace_back(w[1]);
        allele_b.emplace_back(w[2]);
        std::vector<float>& v = values.emplace_back();
        v.reserve(columns - 3);
        // Every row gets columns - 3 values, in step with value_names: a header of 5 columns gives
        // 2.
        for (uint32_t k = 3; k < columns; ++k)
            v.push_back(field_is_na(w[k]) ? -9.0f : static_cast<float>(field_to_double(w[k])));
        ++rows;
    }
    in.close();
    std::printf("%d MAF info to be included from [%s].\n", rows, file.c_str());
}

// Copies the SNPs in the order of snp_include, so that order becomes the new numbering, and the
// result includes all of its SNPs. The probe tables are copied unchanged.
void copy_eqtl_data_included_snps(const EqtlData& src, EqtlData& dst) {
    // Resetting dst on the next line would wipe the source if both were the same object.
    if (&src == &dst) fail_stdout("ERROR: a data set cannot be copied into itself. Please report this bug.\n");
    dst = EqtlData();
    const size_t n = src.snp_include.size(), probes = src.probe_include.size();
    // Maps old SNP numbers to new ones, with -1 for a SNP left out. For 5 SNPs and snp_include {4,
    // 1} it becomes {-1, 1, -1, -1, 0}.
    std::vector<int64_t> new_index(src.snp_name.size(), -1);
    dst.snp_chr.resize(n);
    dst.snp_name.resize(n);
    dst.snp_gd.resize(n);
    dst.snp_bp.resize(n);
    dst.snp_allele1.resize(n);
    dst.snp_allele2.resize(n);
    dst.snp_freq.resize(n);
    dst.snp_include.resize(n);
    dst.snp_map.reserve(dst.snp_name, n);
    for (size_t i = 0; i < n; ++i) {
        const size_t u = static_cast<size_t>(src.snp_include[i]);
        dst.snp_name[i] = src.snp_name[u];
        dst.snp_allele1[i] = src.snp_allele1[u];
        dst.snp_allele2[i] = src.snp_allele2[u];
        dst.snp_gd[i] = src.snp_gd[u];
        dst.snp_bp[i] = src.snp_bp[u];
        dst.snp_chr[i] = src.snp_chr[u];
        dst.snp_freq[i] = src.snp_freq[u];
        dst.snp_include[i] = static_cast<int>(i);
        // The insert is given the name column and an index, so snp_name[i] has to be filled in
        // before it.
        dst.snp_map.insert(dst.snp_name, static_cast<int>(i));
        new_index[u] = static_cast<int64_t>(i);
    }
    dst.snp_num = n;
    dst.probe_chr = src.probe_chr;
    dst.probe_name = src.probe_name;
    dst.probe_gd = src.probe_gd;
    dst.probe_bp = src.probe_bp;
    dst.probe_gene = src.probe_gene;
    dst.probe_orientation = src.probe_orientation;
    dst.probe_include = src.probe_include;
    dst.probe_map = src.probe_map;
    dst.probe_num = src.probe_num;
    if (src.is_dense()) {
        dst.layout = ValueLayout::Dense;
        dst.dense_beta.assign(probes, std::vector<float>(n));
        dst.dense_se.assign(probes, std::vector<float>(n));
        for (size_t k = 0; k < probes; ++k) {
            for (size_t j = 0; j < n; ++j) {
                const size_t u = static_cast<size_t>(src.snp_include[j]);
                dst.dense_beta[k][j] = src.dense_beta[k][u];
                dst.dense_se[k][j] = src.dense_se[k][u];
            }
        }
        return;
    }
    // A source with neither layout gives a copy with tables but no values.
    if (!src.is_sparse()) return;
    dst.layout = ValueLayout::Sparse;
    // Two offsets per probe, the end of its betas and the end of its SEs, after a leading 0.
    dst.sparse_offsets.assign(2 * probes + 1, 0);
    std::vector<uint32_t> rows;
    std::vector<float> ses;
    for (size_t g = 0; g < probes; ++g) {
        rows.clear();
        ses.clear();
        for (const auto& v : probe_values(src, g)) {
            // Drops values of SNPs that are not included; the range test keeps the lookup inside
            // new_index.
            if (v.snp() >= new_index.size() || new_index[v.snp()] < 0) continue;
            rows.push_back(static_cast<uint32_t>(new_index[v.snp()]));
            // Betas go straight into the result while the SEs wait in ses, since a probe's betas
            // must all come before its SEs.
            dst.sparse_values.push_back(v.beta());
            ses.push_back(v.se());
        }
        // The SNP numbers go in twice, once for the betas and once for the SEs, so that
        // sparse_snp_index runs parallel to sparse_values.
        dst.sparse_snp_index.insert(dst.sparse_snp_index.end(), rows.begin(), rows.end());
        dst.sparse_snp_index.insert(dst.sparse_snp_index.end(), rows.begin(), rows.end());
        dst.sparse_values.insert(dst.sparse_values.end(), ses.begin(), ses.end());
        // If the first probe keeps 3 SNPs and the second 2, the offsets are 0, 3, 6, 8, 10. A
        // probe that keeps none repeats the previous offset twice.
        dst.sparse_offsets[2 * g + 1] = dst.sparse_offsets[2 * g] + rows.size();
        dst.sparse_offsets[2 * g + 2] = dst.sparse_offsets[2 * g] + 2 * rows.size();
    }
    // Counts betas and SEs together, so 5 kept pairs give 10.
    dst.value_num = dst.sparse_values.size();
}

namespace {
const BesdTextStyle kLetterStyle{ChrText::LettersNaMissing, PositionText::NaMissing, FreqText::NaExactMissing};

}  // namespace

// Writes the included SNPs in the order of snp_include, and reports the table as saved only after
// the commit.
void write_esi_text_file(const std::string& prefix, const EqtlData& e) {
    DataSetOutput out(prefix, DataSetTask::Tables);
    FileWriter& w = out.open(DataSetFile::Esi);
    std::printf("Saving SNP information ...\n");
    for (int u : e.snp_include) {
        EsiLine l;
        l.chr = e.snp_chr[u];
        l.snp = e.snp_name[u];
        l.bp = e.snp_bp[u];
        l.a1 = e.snp_allele1[u];
        l.a2 = e.snp_allele2[u];
        l.freq = e.snp_freq[u];
        write_esi_line(w, l, kLetterStyle);
    }
    out.commit();
    out.report_table_saved(DataSetFile::Esi, e.snp_include.size());
}

void write_epi_text_file(const std::string& prefix, const EqtlData& e) {
    DataSetOutput out(prefix, DataSetTask::Tables);
    FileWriter& w = out.open(DataSetFile::Epi);
    for (int u : e.probe_include) {
        EpiLine l;
        l.chr = e.probe_chr[u];
        l.probe = e.probe_name[u];
        l.bp = e.probe_bp[u];
        l.gene = e.probe_gene[u];
        // A reference, because the view below keeps the address of the character in the table. An
        // orientation of '*' is written as NA.
        const char& o = e.probe_orientation[u];
        l.orientation = o == '*' ? std::string_view("NA") : std::string_view(&o, 1);
        write_epi_line(w, l, kLetterStyle);
    }
    out.commit();
    out.report_table_saved(DataSetFile::Epi, e.probe_include.size());
}

// The exact comparison works because -9 has an exact float form and read_summary_information_file
// stores that same value for NA. A real value of -9 is printed as NA too.
std::string float_to_string_na(float value) { return value == -9.0f ? std::string("NA") : float_to_string(value); }
