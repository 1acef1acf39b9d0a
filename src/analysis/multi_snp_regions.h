// The named regions of the multi-SNP analysis: SNP sets (--set-list) and gene
// regions (--gene-list), read into the loop's region tables.
#pragma once

#include <string>

#include "engine/multi_snp.h"

struct BfileData;

// Appends the sets of a SNP set file: words separated by white space, each set
// a name, its SNPs and "END" or "end" (words after the last end word are
// ignored). A set keeps the SNPs the reference holds, each once, in file order,
// with the chromosome and the smallest and largest bp of those SNPs; a set
// without one is dropped. Prints a warning once when a set spans more than
// 1 Mb and the count of SNPs and sets kept. Throws "Error: can not open the file
// [NAME] to read."; ends the run (status 1) when a set's SNPs lie on two
// chromosomes.
void read_snp_sets(const BfileData& reference, const std::string& path, SnpRegions& regions);

// Appends the genes of a gene list: four fields a line (chromosome, start,
// end, name; split at blank, comma, tab and semicolon), the chromosome "X" or
// "Y" as 23 or 24 and the numbers by their leading digits. Throws "Error: can
// not open the file [NAME] to read." and, for a line without exactly four
// fields, "Error: in line \"LINE\".".
void read_gene_positions(const std::string& path, SnpRegions& regions);
