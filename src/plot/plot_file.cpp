/*
 * Builds the plot file's path, manages its folder and writes its text sections. A section writer
 * prints a header with a row or block count, then assembles each row cell by cell in one string
 * and hands it to PlotFileWriter. The writer must be opened before the first section and closed
 * after the last, since the success message comes only from close(). Missing values are turned
 * into NA by the cell functions, so the sections pass their numbers on unchanged.
 */
#include "plot/plot_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/error.h"
#include "common/number_text.h"
#include "common/scratch_file.h"
#include "data/summary_data.h"
#include "plot/gene_annotation.h"
#include "plot/plot_lists.h"

// With out_prefix "out/run1" and probe "P1" the name is "out/plot/run1.P1.txt"; with the prefix
// "run1" it is "./plot/run1.P1.txt".
std::string plot_file_name(const std::string& out_prefix, const std::string& probe) {
    const size_t slash = out_prefix.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : out_prefix.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out_prefix : out_prefix.substr(slash + 1);
    const std::string name = folder + "plot/" + base + "." + probe + ".txt";
    if (probe.find('/') != std::string::npos || probe == "." || probe == "..") fail_stdout("Open error " + name + "\n");
    return name;
}

// True means that this very call created the folder. PlotFolder relies on that to decide whether
// it may remove the folder later, so losing the race to another process has to return false.
bool make_plot_folder(const std::string& file_name) {
    const std::string folder = folder_of_path(file_name);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        if (mkdir(folder.c_str(), 0777) == 0) return true;
        // errno is saved at once because the stat call below can overwrite it before the message
        // is built.
        const int err = errno;
        // Another process may have made it in between.
        if (err == EEXIST && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
        fail_stdout("ERROR: can not make the folder " + folder + " (" + std::strerror(err) + ").\n");
    }
    if (!S_ISDIR(st.st_mode)) fail_stdout("ERROR: " + folder + " exists and is not a folder.\n");
    return false;
}

PlotFolder::PlotFolder(const std::string& file_name) : folder_(folder_of_path(file_name)) {
    made_ = make_plot_folder(file_name);
}

// rmdir removes only an empty folder: one holding a plot file, or anything
// another run put there, stays.
PlotFolder::~PlotFolder() {
    if (made_) rmdir(folder_.c_str());
}

void PlotFileWriter::open(const std::string& path) {
    path_ = path;
    // Another run that made the folder and failed may have removed it since
    // this run's checks.
    mkdir(folder_of_path(path).c_str(), 0777);
    // The result of mkdir is not examined, since it also fails in the usual case where the folder
    // exists. A folder that is really missing shows up here as a failed open.
    if (!out_.open(path)) fail_stdout("Open error " + path + "\n");
}

// Discards the unfinished output before ending the run, so this order matters. The path kept by
// open() names the file in the message.
void PlotFileWriter::write_failed() {
    out_.discard();
    fail_stdout("ERROR: in writing file " + path_ + " .\n");
}

// A ZoxError raised by the underlying writer is replaced by the plot file's own error message.
// Text and newline are two writes, and a failure of either ends the run.
void PlotFileWriter::line(const std::string& text) {
    try {
        out_.write(text);
        out_.write("\n");
    } catch (const ZoxError&) {
        write_failed();
    }
}

// The success message is reached only when closing has worked, because write_failed() does not
// return.
void PlotFileWriter::close() {
    try {
        out_.close();
    } catch (const ZoxError&) {
        write_failed();
    }
    std::printf("Information for plot has been saved in %s.\n", path_.c_str());
    std::fflush(stdout);
}

void append_plot_p_cell(std::string& line, double p) { append_p_value_or_na(line, p); }

// The test is one-sided: -9 and anything below it become NA, while a correlation of -1 gives 8 and
// is printed. NaN fails the comparison and is left to append_number_or_na.
void append_plot_r_cell(std::string& line, double r) {
    if (r + 9 < 0.000001)
        line += "NA";
    else
        append_number_or_na(line, r);
}

void append_plot_float_cell(std::string& line, float v) { append_number_or_na(line, static_cast<double>(v)); }

// Other negative numbers and 0 are printed as they are; only the exact code -9 means that the
// bound is unknown.
void append_plot_bound_cell(std::string& line, int32_t v) {
    if (v == -9)
        line += "NA";
    else
        append_integer(line, v);
}

namespace {

// Appends " " + text to a line begun with its first cell.
void cell(std::string& line, std::string_view text) {
    line += ' ';
    line += text;
}

// Appends " " + the cell text that append makes of v.
template <class Append, class Value>
void cell(std::string& line, Append append, Value v) {
    line += ' ';
    append(line, v);
}

void int_cell(std::string& line, int64_t v) {
    line += ' ';
    append_integer(line, v);
}

// "$" + tag + " " + count.
std::string section_header(const std::string& tag, uint64_t count) {
    std::string line = "$" + tag + " ";
    append_integer(line, count);
    return line;
}

}  // namespace

// With three probes the header is "$probe 3", or "$probe 3 P1" when P1 was asked for. The string
// is reused for the rows, and assigning the probe id drops the previous line's text.
void write_probe_section(PlotFileWriter& w, const std::string& tag, const std::string& asked,
                         const PlotProbeRows& rows) {
    std::string line = section_header(tag, rows.size());
    if (!asked.empty()) line += " " + asked;
    w.line(line);
    for (size_t k = 0; k < rows.size(); ++k) {
        line = rows.probe_id[k];
        int_cell(line, rows.probe_chr[k]);
        int_cell(line, rows.probe_bp[k]);
        cell(line, rows.gene[k]);
        cell(line, append_plot_bound_cell, rows.gene_start[k]);
        cell(line, append_plot_bound_cell, rows.gene_end[k]);
        line += ' ';
        line += rows.orientation[k];
        cell(line, append_plot_p_cell, rows.p_zox[k]);
        cell(line, append_plot_p_cell, rows.p_heidi[k]);
        w.line(line);
    }
}

void write_snp_section(PlotFileWriter& w, const PlotSnpTable& snps) {
    w.line(section_header("SNP", snps.size()));
    std::string line;
    for (size_t i = 0; i < snps.size(); ++i) {
        line = snps.name[i];
        int_cell(line, snps.chr[i]);
        int_cell(line, snps.bp[i]);
        cell(line, snps.a1[i]);
        cell(line, snps.a2[i]);
        w.line(line);
    }
}

void write_gwas_section(PlotFileWriter& w, const PlotGwasRows& gwas) {
    w.line(section_header("GWAS", gwas.size()));
    std::string line;
    for (size_t i = 0; i < gwas.size(); ++i) {
        line = gwas.snp[i];
        cell(line, append_plot_float_cell, gwas.beta[i]);
        cell(line, append_plot_float_cell, gwas.se[i]);
        w.line(line);
    }
}

// block_probe holds row numbers into names, so names must be the data set whose probes those rows
// came from.
void write_qtl_section(PlotFileWriter& w, const std::string& tag, const PlotQtlRows& rows, const EqtlData& names) {
    w.line(section_header(tag, rows.blocks()));
    std::string line;
    for (size_t b = 0; b < rows.blocks(); ++b) {
        // block_start has one entry more than there are blocks, and a block ends where the next
        // begins. With starts 0, 3, 5 the blocks have 3 and 2 rows.
        const size_t from = static_cast<size_t>(rows.block_start[b]), to = static_cast<size_t>(rows.block_start[b + 1]);
        line = names.probe_name[static_cast<size_t>(rows.block_probe[b])];
        int_cell(line, static_cast<int>(to - from));
        w.line(line);
        for (size_t k = from; k < to; ++k) {
            line = rows.snp[k];
            cell(line, append_plot_float_cell, rows.beta[k]);
            cell(line, append_plot_float_cell, rows.se[k]);
            cell(line, append_plot_r_cell, rows.r[k]);
            w.line(line);
        }
    }
}

// The values in rows are indexes into the annotation's columns, and the genes are written in the
// order listed.
void write_gene_section(PlotFileWriter& w, const GeneAnnotation& genes, const std::vector<int32_t>& rows) {
    w.line(section_header("Gene", rows.size()));
    std::string line;
    for (int32_t g : rows) {
        const size_t r = static_cast<size_t>(g);
        // Unlike the other sections, a row here begins with an appended number rather than an
        // assignment, so the previous row has to be cleared first.
        line.clear();
        append_integer(line, genes.chr[r]);
        int_cell(line, genes.start[r]);
        int_cell(line, genes.end[r]);
        cell(line, genes.name[r]);
        cell(line, genes.strand[r]);
        w.line(line);
    }
}
