// The plot file: its folder and name, a checked line writer and the sections
// that the plot exports write.
//
// A plot file is text in sections. A section starts with a header line "$" +
// name + " " + count (+ further cells), and its rows follow; the QTL sections
// hold blocks, each a line "probe m" and its m rows. Cells are separated by one
// blank. p-values are written as %e (6 digits), effects and correlations as %g
// (precision 6); a missing or unusable value (-9 codes where a cell allows
// "NA", negative p-values, anything not finite) is written "NA".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_io.h"

struct EqtlData;
struct GeneAnnotation;
struct PlotProbeRows;
struct PlotSnpTable;
struct PlotGwasRows;
struct PlotQtlRows;

// FOLDER + "plot/" + BASE + "." + probe + ".txt", where FOLDER is out_prefix up
// to its last "/" ("./" without one) and BASE the rest. A probe name holding
// "/" or equal to "." or ".." would leave the folder: it ends the run with
// "Open error NAME" (status 1, stdout).
std::string plot_file_name(const std::string& out_prefix, const std::string& probe);
// Makes the folder of a plot file name when it is missing (true: this call
// made it); ends the run (status 1, stdout) when it cannot be made or is not a
// folder.
bool make_plot_folder(const std::string& file_name);

// The plot folder of a run, made when missing before the run's checks; when
// this run made it, it is removed again at the end of the scope if it is still
// empty, so a run that writes no plot file leaves no new folder. A folder that
// was there before is never removed.
class PlotFolder {
  public:
    explicit PlotFolder(const std::string& file_name);
    ~PlotFolder();
    PlotFolder(const PlotFolder&) = delete;
    PlotFolder& operator=(const PlotFolder&) = delete;

  private:
    std::string folder_;
    bool made_ = false;
};

// One plot file, written under a temporary name and put in place by close();
// open() makes its folder again when it is missing. An open failure ends the
// run with "Open error NAME"; a failed write or close with "ERROR: in writing
// file NAME ." (status 1, stdout), leaving no file.
class PlotFileWriter {
  public:
    void open(const std::string& path);
    // Writes one line (the newline is added).
    void line(const std::string& text);
    // Closes with checks and prints "Information for plot has been saved in NAME.".
    void close();
    const std::string& path() const { return path_; }

  private:
    [[noreturn]] void write_failed();
    FileWriter out_;
    std::string path_;
};

// Append the text of a cell to line: a p-value ("NA" unless a finite value >=
// 0), a correlation ("NA" for -9 codes and values that are not finite), a
// single-precision value ("NA" unless finite), and a gene bound ("NA" for
// exactly -9).
void append_plot_p_cell(std::string& line, double p);
void append_plot_r_cell(std::string& line, double r);
void append_plot_float_cell(std::string& line, float v);
void append_plot_bound_cell(std::string& line, int32_t v);

// "$TAG n" (+ " " + asked when asked is not empty), then one row per probe:
// id, chromosome, bp, gene, gene start, gene end, orientation, p_ZOX, p_HEIDI.
void write_probe_section(PlotFileWriter& w, const std::string& tag, const std::string& asked,
                         const PlotProbeRows& rows);
// "$SNP n", then SNP, chromosome, bp, A1, A2 per row.
void write_snp_section(PlotFileWriter& w, const PlotSnpTable& snps);
// "$GWAS n", then SNP, b, se per row.
void write_gwas_section(PlotFileWriter& w, const PlotGwasRows& gwas);
// "$TAG blocks", then per block "probe m" (probe name from names) and its rows
// SNP, b, se, r.
void write_qtl_section(PlotFileWriter& w, const std::string& tag, const PlotQtlRows& rows, const EqtlData& names);
// "$Gene n", then chromosome, start, end, gene, strand of the listed lines.
void write_gene_section(PlotFileWriter& w, const GeneAnnotation& genes, const std::vector<int32_t>& rows);
