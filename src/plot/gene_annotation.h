// The gene annotation of the plot exports (--gene-list): one gene a line with
// its chromosome, start, end, name and, in the five-column form, its strand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

// The genes of an annotation file, one entry per line in file order. strand
// stays empty for a four-column file.
struct GeneAnnotation {
    std::vector<int> chr;  // X = 23, Y = 24
    std::vector<std::string> name;
    std::vector<int> start;
    std::vector<int> end;
    std::vector<std::string> strand;

    size_t size() const { return name.size(); }
};

// Appends the genes of a file of 4 or 5 fields a line (comma, blank or tab
// separated; every line with the field count of the first; empty lines
// skipped). Throws "Error: can not open the file [NAME] to read." when it cannot
// be opened; a line with another field count ends the run with "ERROR: column
// number is not correct in row N!" (N = lines accepted before it + 2), a number
// beyond 32 bits with a message naming the file and line (status 1, stdout).
void read_gene_annotation(const std::string& path, GeneAnnotation& genes);
// Appends the first four white-space separated words of every non-empty line
// (missing words give 0 or an empty name; further words are ignored); strand
// is not touched. Fails as read_gene_annotation but for the field count.
void read_gene_annotation_four_columns(const std::string& path, GeneAnnotation& genes);

// Each gene name mapped to the first line that holds it.
NameMap gene_name_index(const GeneAnnotation& genes);
// The lines of the genes on chr lying wholly within [lower, upper], in file order.
std::vector<int32_t> genes_in_region(const GeneAnnotation& genes, int chr, int64_t lower, int64_t upper);
// Start and end of the gene called name (its first line), or -9 and -9.
void gene_bounds(const GeneAnnotation& genes, const NameMap& index, const std::string& name, int32_t& start,
                 int32_t& end);
