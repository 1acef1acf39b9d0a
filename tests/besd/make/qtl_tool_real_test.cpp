// Real FastQTL and QTLtools runs on generated genotypes (VCF) and phenotypes
// (BED, bgzip + tabix), in nominal and permutation modes, converted to BESD.
//
// The packaged versions print more columns than the layouts the converter
// reads (FastQTL's nominal pass adds sample counts, the allele frequency and
// the slope's SE; QTLtools adds the regression r squared before the slope):
// the test keeps the columns of the converter's layouts, values untouched.
#include <gtest/gtest.h>

#include <boost/math/distributions/chi_squared.hpp>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>

#include "support/besd_read_back.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kSamples = 40, kSnps = 60, kGenes = 6;

// A VCF of kSnps biallelic SNPs on chromosome 1 (200 bp apart) and a BED of
// kGenes phenotypes, each driven by one SNP; the BED for QTLtools carries the
// group and strand columns that FastQTL's lacks.
void write_inputs(const TempDir& dir) {
    std::mt19937 rng(20261227);
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 1);
    std::ostringstream vcf;
    vcf << "##fileformat=VCFv4.2\n##contig=<ID=1>\n"
        << "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
        << "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (int i = 0; i < kSamples; ++i) vcf << "\tS" << i;
    vcf << "\n";
    std::vector<std::vector<int>> dosage(kSnps, std::vector<int>(kSamples));
    for (int j = 0; j < kSnps; ++j) {
        const double f = 0.15 + 0.7 * u(rng);
        vcf << "1\t" << 1000 + 200 * j << "\trs" << j << "\tA\tG\t.\tPASS\t.\tGT";
        for (int i = 0; i < kSamples; ++i) {
            const int a = u(rng) < f, b = u(rng) < f;
            dosage[j][i] = a + b;
            vcf << "\t" << a << "|" << b;
        }
        vcf << "\n";
    }
    write_file(dir.file("g.vcf"), vcf.str());
    std::ostringstream fbed, qbed;
    fbed << "#chr\tstart\tend\tid";
    qbed << "#chr\tstart\tend\tid\tgid\tstrd";
    for (int i = 0; i < kSamples; ++i) fbed << "\tS" << i, qbed << "\tS" << i;
    fbed << "\n";
    qbed << "\n";
    for (int g = 0; g < kGenes; ++g) {
        const int tss = 2000 + 1800 * g;
        fbed << "1\t" << tss - 1 << "\t" << tss << "\tgene" << g;
        qbed << "1\t" << tss - 1 << "\t" << tss << "\tgene" << g << "\tgene" << g << "\t" << (g % 2 ? "-" : "+");
        for (int i = 0; i < kSamples; ++i) {
            char v[32];
            std::snprintf(v, sizeof v, "\t%.5f", 0.8 * dosage[(tss - 1000) / 200][i] + noise(rng));
            fbed << v;
            qbed << v;
        }
        fbed << "\n";
        qbed << "\n";
    }
    write_file(dir.file("f.bed"), fbed.str());
    write_file(dir.file("q.bed"), qbed.str());
}

void sh(const TempDir& dir, const std::string& cmd) {
    const std::string full = "cd " + dir.path() + " && (" + cmd + ") >>tools.log 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << cmd << "\n" << read_file(dir.file("tools.log"));
}

std::vector<std::vector<std::string>> words_of(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : split_lines(text)) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        if (!w.empty()) rows.push_back(w);
    }
    return rows;
}

// Keeps the 1-based columns `keep` of every row of a tool output.
std::string keep_columns(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& keep) {
    std::string out;
    for (const auto& r : rows) {
        for (size_t k = 0; k < keep.size(); ++k) out += (k ? "\t" : "") + r.at(static_cast<size_t>(keep[k] - 1));
        out += "\n";
    }
    return out;
}

std::vector<int> all_but(int n, int drop) {
    std::vector<int> keep;
    for (int c = 1; c <= n; ++c)
        if (c != drop) keep.push_back(c);
    return keep;
}

// (probe, SNP) -> (beta, se) of a converted data set.
std::map<std::pair<std::string, std::string>, std::pair<float, float>> stored_pairs(const std::string& prefix) {
    const ReadBackBesd b = read_back_besd(prefix);
    EXPECT_EQ(b.error, "") << prefix;
    std::map<std::pair<std::string, std::string>, std::pair<float, float>> m;
    for (size_t i = 0; i < b.probes.size(); ++i)
        for (const ReadBackPair& q : b.probes[i]) m[{b.epi[i][1], b.esi[q.snp][1]}] = {q.beta, q.se};
    return m;
}

void convert(const TempDir& dir, const std::string& text, const std::string& flag, const std::string& out) {
    write_file(dir.file(out + ".txt"), text);
    RunResult r = run_zox({"--make-besd", "--eqtl-summary", dir.file(out + ".txt"), flag, "--out", dir.file(out)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Every printed row (probe, SNP, p, beta) is stored as its beta and the SE its
// p gives.
void expect_printed_values(const std::map<std::pair<std::string, std::string>, std::pair<float, float>>& stored,
                           const std::vector<std::vector<std::string>>& rows, int probe, int snp, int p, int beta) {
    ASSERT_EQ(stored.size(), rows.size());
    for (const auto& r : rows) {
        auto it = stored.find({r[probe - 1], r[snp - 1]});
        ASSERT_NE(it, stored.end()) << r[probe - 1] << " " << r[snp - 1];
        const double b = std::stod(r[beta - 1]), pv = std::stod(r[p - 1]);
        EXPECT_EQ(it->second.first, static_cast<float>(b));
        boost::math::chi_squared chi(1.0);
        const double se = std::fabs(b / std::sqrt(boost::math::quantile(boost::math::complement(chi, pv))));
        EXPECT_NEAR(it->second.second, se, 1e-6 * se) << r[probe - 1] << " " << r[snp - 1];
    }
}

class RealQtlTools : public testing::Test {
  protected:
    void SetUp() override {
        write_inputs(dir_);
        sh(dir_, "bgzip -f g.vcf && tabix -f -p vcf g.vcf.gz");
        sh(dir_, "bgzip -f f.bed && tabix -f -p bed f.bed.gz && bgzip -f q.bed && tabix -f -p bed q.bed.gz");
    }
    TempDir dir_;
};

TEST_F(RealQtlTools, NominalOutputsOfBothToolsStoreWhatTheyPrinted) {
    sh(dir_,
       "fastQTL --vcf g.vcf.gz --bed f.bed.gz --region 1:1-100000 --window 2000 --out fn.txt.gz --log fn.log "
       "--silent");
    sh(dir_, "QTLtools cis --vcf g.vcf.gz --bed q.bed.gz --nominal 1 --window 2000 --out qn.txt --log qn.log --silent");
    sh(dir_, "gzip -dc fn.txt.gz > fn.txt");
    const auto fast = words_of(read_file(dir_.file("fn.txt")));
    const auto qtl = words_of(read_file(dir_.file("qn.txt")));
    ASSERT_FALSE(fast.empty());
    ASSERT_EQ(fast[0].size(), 9u);  // the packaged layout
    ASSERT_EQ(qtl[0].size(), 15u);
    // FastQTL: phenotype, variant, distance, p, slope. QTLtools: without r squared.
    convert(dir_, keep_columns(fast, {1, 2, 3, 7, 8}), "--fastqtl-nominal-format", "fast");
    convert(dir_, keep_columns(qtl, all_but(15, 13)), "--qtltools-nominal-format", "qtl");
    const auto from_fast = stored_pairs(dir_.file("fast"));
    const auto from_qtl = stored_pairs(dir_.file("qtl"));
    expect_printed_values(from_fast, fast, 1, 2, 7, 8);
    expect_printed_values(from_qtl, qtl, 1, 8, 12, 14);
    EXPECT_EQ(from_fast, from_qtl);
    // Far fewer pairs than cells: sparse, and QTLtools gives positions.
    const ReadBackBesd q = read_back_besd(dir_.file("qtl"));
    EXPECT_EQ(q.format_word, 3);
    EXPECT_EQ(q.epi[1], (std::vector<std::string>{"1", "gene1", "0", "3800", "NA", "-"}));
    for (const auto& row : q.esi) EXPECT_EQ(std::stoi(row[3]), 1000 + 200 * std::stoi(row[1].substr(2)));
}

TEST_F(RealQtlTools, PermutationOutputsStoreTheTopPairs) {
    sh(dir_,
       "fastQTL --vcf g.vcf.gz --bed f.bed.gz --region 1:1-100000 --window 2000 --permute 100 --seed 7 --out fp.txt.gz "
       "--log fp.log --silent");
    sh(dir_,
       "QTLtools cis --vcf g.vcf.gz --bed q.bed.gz --permute 100 --seed 7 --window 2000 --out qp.txt --log qp.log "
       "--silent");
    sh(dir_, "gzip -dc fp.txt.gz > fp.txt");
    const auto fast = words_of(read_file(dir_.file("fp.txt")));
    const auto qtl = words_of(read_file(dir_.file("qp.txt")));
    ASSERT_EQ(fast.size(), static_cast<size_t>(kGenes));
    ASSERT_EQ(fast[0].size(), 17u);
    ASSERT_EQ(qtl[0].size(), 20u);
    convert(dir_, keep_columns(fast, {1, 2, 3, 4, 5, 7, 8, 13, 14, 16, 17}), "--fastqtl-permu-format", "fast");
    convert(dir_, keep_columns(qtl, all_but(20, 17)), "--qtltools-permu-format", "qtl");
    const auto from_fast = stored_pairs(dir_.file("fast"));
    const auto from_qtl = stored_pairs(dir_.file("qtl"));
    expect_printed_values(from_fast, fast, 1, 7, 13, 14);
    expect_printed_values(from_qtl, qtl, 1, 8, 16, 18);
    EXPECT_EQ(from_fast, from_qtl);  // the same top SNP and nominal values
}

}  // namespace
