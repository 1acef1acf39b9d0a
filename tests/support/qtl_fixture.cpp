/*
 * Builds genotype panels, derives traits and per-SNP regressions from them, and turns the results
 * into files or an in-memory QTL data set. The panel's SNP order is the shared key: effects,
 * errors and p-values are indexed by panel row throughout. A trait goes from make_trait through
 * marginal_stats to write_gwas or add_probe. qtl_data_over has to come before add_probe, because
 * its SNP table sets the length of every probe's columns.
 */
#include "support/qtl_fixture.h"

#include <cmath>
#include <cstdio>

#include "support/reference_sim.h"
#include "support/temp_files.h"

double Panel::freq(size_t s) const {
    double sum = 0;
    for (double d : dosage[s]) sum += d;
    // Each person carries two alleles: dosages 0, 1, 2, 1 give 4 / 8 = 0.5.
    return sum / (2.0 * individuals);
}

Panel make_panel(int chromosomes, int snps_per_chr, int spacing, int individuals, uint64_t seed) {
    // One generator serves all draws in a fixed order, so adding or moving a draw changes
    // everything generated after it.
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const int founders = 6;
    const char* bases = "ACGT";
    Panel p;
    p.individuals = individuals;
    for (int c = 1; c <= chromosomes; ++c) {
        // Each haplotype copies one founder and switches now and then.
        const int haps = 2 * individuals;
        std::vector<int> source(haps);
        for (int& f : source) f = static_cast<int>(unit(rng) * founders);
        for (int k = 0; k < snps_per_chr; ++k) {
            // The chance of a1 lies between 0.15 and 0.85. The six founders may still all draw the
            // same allele, and then only the copying flips below make the SNP vary.
            const double f1 = 0.15 + 0.7 * unit(rng);
            std::vector<int> founder_allele(founders);
            for (int& a : founder_allele) a = unit(rng) < f1 ? 1 : 0;
            std::vector<double> dose(individuals, 0.0);
            for (int h = 0; h < haps; ++h) {
                // source lives on from SNP to SNP, and this persistence creates the LD. A switch
                // may draw the same founder again, so a haplotype keeps its founder with chance
                // 0.92 + 0.08 / 6, about 0.933.
                if (unit(rng) < 0.08) source[h] = static_cast<int>(unit(rng) * founders);
                int allele = founder_allele[source[h]];
                // The flip changes this one copy only; the next SNP reads the founder afresh.
                if (unit(rng) < 0.03) allele = 1 - allele;
                // Haplotypes 2i and 2i + 1 belong to person i, so 6 and 7 both add to person 3.
                dose[h / 2] += allele;
            }
            p.chr.push_back(c);
            p.bp.push_back(spacing * (k + 1));
            p.snp.push_back("rs" + std::to_string(c) + "_" + std::to_string(k));
            p.a1.push_back(std::string(1, bases[k % 4]));
            // The offset of 2 pairs A with G and C with T, so the two alleles differ and are never
            // complementary.
            p.a2.push_back(std::string(1, bases[(k + 2) % 4]));
            p.dosage.push_back(dose);
        }
    }
    return p;
}

std::vector<double> make_trait(const Panel& panel, const std::vector<std::pair<int, double>>& causal,
                               std::mt19937_64& rng) {
    std::normal_distribution<double> normal(0, 1);
    std::vector<double> y(panel.individuals);
    for (double& v : y) v = normal(rng);
    for (const auto& [s, effect] : causal) {
        const std::vector<double>& g = panel.dosage[s];
        double mean = 0, var = 0;
        for (double d : g) mean += d;
        mean /= panel.individuals;
        for (double d : g) var += (d - mean) * (d - mean);
        // Dividing by n gives the standardised dosage variance 1, so effect is in units of the
        // noise's standard deviation. A causal SNP must vary in the panel, or sd is 0.
        const double sd = std::sqrt(var / panel.individuals);
        for (int i = 0; i < panel.individuals; ++i) y[i] += effect * (g[i] - mean) / sd;
    }
    return y;
}

void marginal_stats(const Panel& panel, const std::vector<double>& y, std::vector<double>& b, std::vector<double>& se) {
    const double n = panel.individuals;
    double my = 0;
    for (double v : y) my += v;
    my /= n;
    // assign discards old contents, so callers can reuse the same vectors for another trait.
    b.assign(panel.size(), 0);
    se.assign(panel.size(), 0);
    for (size_t s = 0; s < panel.size(); ++s) {
        const std::vector<double>& g = panel.dosage[s];
        double mg = 0;
        for (double d : g) mg += d;
        mg /= n;
        double sxx = 0, sxy = 0, syy = 0;
        for (int i = 0; i < panel.individuals; ++i) {
            sxx += (g[i] - mg) * (g[i] - mg);
            sxy += (g[i] - mg) * (y[i] - my);
            syy += (y[i] - my) * (y[i] - my);
        }
        b[s] = sxy / sxx;
        // The residual sum of squares is syy - b * sxy, with n - 2 degrees of freedom. For dosages
        // 0, 1, 2 and trait 1, 2, 4, sxx = 2 and sxy = 3 give b = 1.5; syy = 4.667 leaves 0.167,
        // so se is about 0.289. This needs more than two people and a SNP that varies.
        se[s] = std::sqrt((syy - b[s] * sxy) / (n - 2) / sxx);
    }
}

void write_plink(const std::string& prefix, const Panel& panel) {
    sim::Reference ref;
    for (int i = 0; i < panel.individuals; ++i)
        ref.people.push_back({"F" + std::to_string(i), "I" + std::to_string(i), 1 + i % 2});
    for (size_t s = 0; s < panel.size(); ++s) {
        ref.snps.push_back({panel.chr[s], panel.snp[s], panel.bp[s], panel.a1[s], panel.a2[s]});
        ref.geno.emplace_back();
        // Dosages are whole numbers from 0 to 2, so the cast loses nothing, and the writer can use
        // them as indexes into its code table.
        for (double d : panel.dosage[s]) ref.geno.back().push_back(static_cast<uint8_t>(d));
    }
    sim::write_plink(ref, prefix);
}

void write_gwas(const std::string& path, const Panel& panel, const std::vector<double>& b,
                const std::vector<double>& se, const std::vector<double>& p) {
    std::string text = "SNP A1 A2 freq b se p n\n";
    char buf[256];
    for (size_t s = 0; s < panel.size(); ++s) {
        std::snprintf(buf, sizeof buf, "%s %s %s %.6f %.9g %.9g %.9g %d\n", panel.snp[s].c_str(), panel.a1[s].c_str(),
                      panel.a2[s].c_str(), panel.freq(s), b[s], se[s], p[s], panel.individuals);
        text += buf;
    }
    write_file(path, text);
}

TestQtlData qtl_data_over(const Panel& panel) {
    TestQtlData d;
    d.snp_chr = panel.chr;
    d.snp_bp = panel.bp;
    d.snp_name = panel.snp;
    d.snp_a1 = panel.a1;
    d.snp_a2 = panel.a2;
    for (size_t s = 0; s < panel.size(); ++s) d.snp_freq.push_back(static_cast<float>(panel.freq(s)));
    return d;
}

void add_probe(TestQtlData& d, const std::string& name, int chr, int bp, const std::vector<double>& b,
               const std::vector<double>& se, const std::vector<int>& rows) {
    d.probe_name.push_back(name);
    d.probe_chr.push_back(chr);
    d.probe_bp.push_back(bp);
    d.probe_gene.push_back("gene_" + name);
    d.probe_orientation.push_back('+');
    // -9 in both columns marks a SNP as missing, and rows not listed keep it.
    d.beta.emplace_back(d.snp_name.size(), -9.0f);
    d.se.emplace_back(d.snp_name.size(), -9.0f);
    // b and se are read by SNP row, not by position in rows: rows {5} takes b[5], so both must
    // reach the largest row listed.
    for (int s : rows) {
        d.beta.back()[s] = static_cast<float>(b[s]);
        d.se.back()[s] = static_cast<float>(se[s]);
    }
}

// The 1-df tail at z^2 is the two-sided normal tail, so the sign of z drops out and 1.96 gives
// about 0.05. Using erfc keeps very small tails accurate where 1 - erf would round to 0.
double chi1_tail_of_z(double z) { return std::erfc(std::fabs(z) / std::sqrt(2.0)); }

std::vector<std::string> tab_cells(const std::string& line) {
    // Starting with one cell keeps empty ones: "a", two tabs and "b" give three cells, and an
    // empty line gives one.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else if (c != '\n' && c != '\r')
            out.back() += c;
    }
    return out;
}
