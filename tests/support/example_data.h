// Test support for the cis analysis: the example generator run into a temporary
// folder, the generated files read back with plain parsers of their own, and
// an independent computation of the instrument, the ZOX statistic and the
// HEIDI test (default and original methods) from those values.
#pragma once

#include <Eigen/Dense>
#include <map>
#include <string>
#include <vector>

#include "support/temp_files.h"

// The generated inputs as the test reads them (rows in .esi order).
struct ExampleInputs {
    std::vector<std::string> snp;
    std::vector<int> chr, bp;
    std::vector<std::string> a1, a2;
    std::vector<double> esi_freq;
    std::vector<double> gwas_b, gwas_se, gwas_p;  // aligned to a1
    std::vector<std::string> probe, gene;
    std::vector<int> probe_chr, probe_bp;
    std::vector<char> orientation;
    std::vector<std::vector<int>> rows;        // stored SNP rows per probe
    std::vector<std::vector<float>> b, se;     // stored pairs per probe
    std::map<std::string, std::string> truth;  // probe -> class
    int individuals = 0;
    std::vector<std::vector<double>> dosage;  // [snp][individual], counts of a1
};

// Runs the generator (args after the prefix) into dir; returns the prefix.
std::string make_example(const TempDir& dir, const std::string& name, const std::vector<std::string>& args);
// Reads the generated sparse data set at prefix.
ExampleInputs read_example(const std::string& prefix);

// The expected cells of one probe's line.
struct ExpectedRow {
    std::string probe, snp;
    double b_gwas = 0, se_gwas = 0, p_gwas = 0, b_eqtl = 0, se_eqtl = 0, p_eqtl = 0;
    double b_zox = 0, se_zox = 0, p_zox = 0;
    double freq = 0;
    double p_heidi = -9;
    int nsnp = -9;  // the table's count (final SNP count), -9 for NA
};

struct ExpectedSettings {
    double peqtl_zox = 5e-8;
    bool overlap = false;
    double pmecs = 0.01;
    int mmecs = 2;
};

// Instrument and ZOX statistic of probe j, or false when the probe gives no line.
bool expected_zox(const ExampleInputs& in, int j, const ExpectedSettings& s, ExpectedRow* row,
                  std::vector<int>* workspace_rows);

struct HeidiOptions {
    double peqtl_heidi = 1.5654e-3;
    double upper = 0.9, lower = 0.05;
    int min_m = 3, max_m = 20;
};
// Default method from the probe's workspace rows; p -9 when skipped. The count
// returned is the final SNP count m (what the table shows).
double expected_heidi_default(const ExampleInputs& in, int j, const std::vector<int>& ws_rows, const HeidiOptions& h,
                              int* m, bool* pruned);
// Original method around the instrument row.
double expected_heidi_original(const ExampleInputs& in, int j, const std::vector<int>& ws_rows, int instrument_row,
                               const HeidiOptions& h, int* m);

// The 1-df chi-square value whose upper tail is p (Boost); 0 for p >= 1.
double chi1_critical(double p);
// The entry of among whose |v| is largest, a later entry winning when short
// by less than 1e-6.
int top_abs(const std::vector<double>& v, const std::vector<int>& among);
// Pearson correlation of two dosage columns; 0 when either has no variance.
double correlation(const std::vector<double>& x, const std::vector<double>& y);

// The rows of a .zox file split into cells, keyed by probe.
std::map<std::string, std::vector<std::string>> read_zox(const std::string& path, std::string* header);
