// End-to-end tests of --make-bld and --query --bld on a simulated reference
// with real LD, checked against plink1.9 and an independent .bld reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

#include "support/reference_sim.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// An absolute path, so the comparisons do not depend on the search path. When the program cannot
// be started, run_plink returns a nonzero status and the ASSERT at its call ends that test instead
// of letting it compare against nothing.
const char* const kPlink = "/usr/bin/plink1.9";

// The .bld as its layout defines it, read without the program's code.
struct Bld {
    // Sixteen 32-bit words in the first 64 bytes. The tests below expect word 0 to be the value
    // kind (0 for r, 1 for r squared), word 1 the individuals, word 2 the SNPs, word 3 the window
    // in kb, and -9 in the rest.
    int32_t header[16];
    uint64_t total = 0;
    // One offset per SNP plus an end mark, counted in values and not in bytes. The values of SNP a
    // run from off[a] up to but not including off[a + 1], and the j-th of them belongs to the pair
    // of a with SNP a + 1 + j.
    std::vector<uint64_t> off;
    std::vector<float> values;
};

// The SNP count n comes from the caller and not from the header, so a file made for another number
// of SNPs shows up in the size rule. The fixed part is 64 header bytes, 8 for the total and 8 * (n
// + 1) for the offsets, that is 80 + 8n. With 4 SNPs and one pair the file has 112 + 4 = 116
// bytes.
Bld read_bld(const std::string& path, size_t n) {
    const std::string bytes = read_file(path);
    Bld b;
    EXPECT_GE(bytes.size(), 80 + 8 * n);
    // EXPECT_GE records a failure but lets the function go on, so this return keeps the copies
    // below from reading past the end of a short file. The result then has no offsets, and loops
    // of the form a + 1 < off.size() do nothing with it.
    if (bytes.size() < 80 + 8 * n) return b;
    std::memcpy(b.header, bytes.data(), 64);
    std::memcpy(&b.total, bytes.data() + 64, 8);
    b.off.resize(n + 1);
    std::memcpy(b.off.data(), bytes.data() + 72, 8 * (n + 1));
    EXPECT_EQ(bytes.size(), 80 + 8 * n + 4 * b.total) << "size rule";
    // The number of values follows from the file's size and not from the stored total. If the two
    // disagree, the size rule above reports it and the copy still stays within the bytes that were
    // read.
    b.values.resize((bytes.size() - 80 - 8 * n) / 4);
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // length of zero. A file without any pair gets here with no values.
    if (!b.values.empty()) std::memcpy(b.values.data(), bytes.data() + 80 + 8 * n, 4 * b.values.size());
    return b;
}

// Fields are split at any run of blanks, so plink's space-padded columns and the program's
// tab-separated ones read alike. Lines without a field are dropped, and a header line stays in as
// row 0. Tests that must check the separators themselves compare the raw lines instead.
std::vector<std::vector<std::string>> read_table(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : split_lines(read_file(path))) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        if (!f.empty()) rows.push_back(f);
    }
    return rows;
}

using PairMap = std::map<std::pair<std::string, std::string>, double>;

// Pairs of a plink --r/--r2 table keyed by (SNP_A, SNP_B).
PairMap plink_pairs(const std::string& path, std::map<std::pair<std::string, std::string>, int>* chr = nullptr) {
    PairMap out;
    auto rows = read_table(path);
    // Row 0 holds the column names. In the others, fields 2 and 5 are the two SNP names and field
    // 6 is r or r squared, whichever plink was asked for.
    for (size_t i = 1; i < rows.size(); ++i) {
        out[{rows[i][2], rows[i][5]}] = std::stod(rows[i][6]);
        if (chr) (*chr)[{rows[i][2], rows[i][5]}] = std::stoi(rows[i][0]);
    }
    return out;
}

// Each argument goes into single quotes, so blanks in a path survive the shell, but an argument
// must not contain a single quote itself. The result is the raw status from std::system, which is
// good for a comparison with 0 and is not the plain exit code.
int run_plink(const std::vector<std::string>& args) {
    std::string cmd = kPlink;
    for (const auto& a : args) cmd += " '" + a + "'";
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// A fixture reference: two autosomes and X, both sexes, no missing genotypes.
struct Fixture {
    TempDir dir;
    sim::Reference ref;
    std::string bfile;
    Fixture() {
        sim::Settings set;
        set.people = 300;
        // Several tests write these numbers out: 300 individuals, 350 SNPs in all, 150 on
        // chromosome 1, 120 on chromosome 2 and 80 on X. A change here must be carried into their
        // expected messages and counts.
        set.chromosomes = {{1, 150}, {2, 120}, {23, 80}};
        set.seed = 11;
        ref = sim::simulate(set);
        bfile = dir.file("ref");
        sim::write_plink(ref, bfile);
    }
    // Writes one line of family and individual ID for each person of sex 2, the form --keep is
    // given, and returns the path. The file lies in the fixture's own directory, and another call
    // writes the same text again.
    std::string females_file() const {
        std::string text;
        for (const auto& p : ref.people)
            if (p.sex == 2) text += p.fid + " " + p.iid + "\n";
        write_file(dir.file("females.txt"), text);
        return dir.file("females.txt");
    }
};

// The stored pairs of a .bld, keyed by SNP names taken from the fixture order.
PairMap stored_pairs(const Bld& b, const std::vector<std::string>& names) {
    // Offsets {0, 2, 3, 3} would give SNP 0 the partners 1 and 2 from values 0 and 1, SNP 1 the
    // partner 2 from value 2, and SNP 2 none. The names must be in the order of the file's SNPs
    // and must be unique, since a repeated pair of names would overwrite the earlier entry.
    PairMap out;
    for (size_t a = 0; a + 1 < b.off.size(); ++a)
        for (uint64_t j = 0; j < b.off[a + 1] - b.off[a]; ++j)
            out[{names[a], names[a + 1 + j]}] = b.values[b.off[a] + j];
    return out;
}

// Expected offsets of SNPs sorted by chromosome and position: the following
// SNPs on the same chromosome at most wind_kb * 1000 bp away.
std::vector<uint64_t> expected_offsets(const std::vector<sim::Snp>& snps, int wind_kb) {
    std::vector<uint64_t> off(1, 0);
    for (size_t p = 0; p < snps.size(); ++p) {
        uint64_t k = 0;
        // The scan stops at the first SNP that is too far away or on another chromosome, which is
        // why the input must be sorted. The limit itself is included: with a window of 100 kb a
        // distance of 100000 bp is a pair and 100001 bp is not.
        for (size_t q = p + 1; q < snps.size() && snps[q].chr == snps[p].chr &&
                               snps[q].bp - snps[p].bp <= static_cast<int64_t>(wind_kb) * 1000;
             ++q)
            ++k;
        // Offsets are running totals. A SNP without a partner repeats the previous offset, as the
        // last SNP of a chromosome does, and the final entry is the number of pairs in the whole
        // file.
        off.push_back(off.back() + k);
    }
    return off;
}

// r centred on the sex-weighted mean count (chromosome X weights), as the
// reference's standardised genotypes define it.
double weighted_centre_r(const sim::Reference& ref, size_t p, size_t q) {
    // The weights enter only through this centre; the sums of products further down count each
    // individual once. The centre can therefore differ from the plain mean of the column, and the
    // result from an ordinary correlation.
    auto centre = [&](size_t s) {
        double sum = 0, total = 0;
        for (size_t i = 0; i < ref.people.size(); ++i) {
            const int sex = ref.people[i].sex;
            // Males carry one X but are coded 0 or 2, so half weight makes a male with count 2 add
            // one allele out of one. A male with 2 and a female with 1 give (0.5 * 2 + 1) / 1.5 =
            // 1.333, which is twice the frequency 2/3 of two alleles among three X copies. Unknown
            // sex has weight 0.
            const double w = ref.snps[s].chr != 23 ? 1.0 : sex == 1 ? 0.5 : sex == 2 ? 1.0 : 0.0;
            sum += w * ref.geno[s][i];
            total += w;
        }
        return sum / total;
    };
    const double mp = centre(p), mq = centre(q);
    // There is no test for missing genotypes or for a SNP without variance, so this suits only
    // data such as the fixture's. A missing code would enter as a count, and a zero sum of squares
    // would make the final division undefined.
    double spq = 0, spp = 0, sqq = 0;
    for (size_t i = 0; i < ref.people.size(); ++i) {
        const double a = ref.geno[p][i] - mp, b = ref.geno[q][i] - mq;
        spq += a * b;
        spp += a * a;
        sqq += b * b;
    }
    return spq / std::sqrt(spp * sqq);
}

// z = (x - mean of the genotyped) scaled to a sum of squares of n - 1 over
// all n individuals, missing ones at 0: r is the mean product over n - 1.
std::vector<std::vector<double>> standard_columns(const sim::Reference& ref) {
    // Worked example: counts 0, 1, 2 and one missing genotype give n = 4, a mean of 1 and a sum of
    // squares of 2. The scale is sqrt(2 / 3) = 0.816, and the column becomes -1.225, 0, 1.225, 0,
    // whose squares add up to n - 1 = 3.
    const size_t n = ref.people.size();
    std::vector<std::vector<double>> z(ref.snps.size(), std::vector<double>(n, 0));
    for (size_t s = 0; s < ref.snps.size(); ++s) {
        double sum = 0, count = 0, ss = 0;
        for (uint8_t g : ref.geno[s])
            if (g != sim::kMissing) sum += g, ++count;
        // Needs at least one genotyped individual per SNP. When all genotyped counts are equal
        // this mean is exactly that count, so every deviation is exactly 0 and the flat SNP is
        // recognised by ss > 0 without a tolerance.
        const double mu = sum / count;
        for (size_t i = 0; i < n; ++i)
            if (ref.geno[s][i] != sim::kMissing) z[s][i] = ref.geno[s][i] - mu, ss += z[s][i] * z[s][i];
        // A flat SNP becomes a column of zeros instead of a division by zero, so its product with
        // any partner is 0, the value the program is expected to store for it.
        for (double& v : z[s]) v = ss > 0 ? v / std::sqrt(ss / (n - 1)) : 0;
    }
    return z;
}

// Both columns must come from standard_columns and have the same length of at least two. The
// divisor is the same n - 1 that scaled them, so a column that is not flat gives 1 with itself.
double mean_product(const std::vector<double>& a, const std::vector<double>& b) {
    double r = 0;
    for (size_t i = 0; i < a.size(); ++i) r += a[i] * b[i];
    return r / static_cast<double>(a.size() - 1);
}

std::vector<std::string> names_of(const std::vector<sim::Snp>& snps) {
    std::vector<std::string> out;
    for (const auto& s : snps) out.push_back(s.name);
    return out;
}

}  // namespace

// The offsets are compared with the window rule worked out from the simulated positions, and the
// values with plink, so an error in which pairs are stored and an error in their r show up
// separately. Both windows write to the same output name, so the second run replaces the first
// run's files.
TEST(MakeBldEndToEnd, RMatchesPlinkAndTheLayoutHolds) {
    Fixture fx;
    // A narrow window, and the default one that holds whole chromosomes.
    for (int wind : {100, 4000}) {
        const std::string out = fx.dir.file("ld");
        std::vector<std::string> args = {"--bfile", fx.bfile, "--make-bld", "--r", "--out", out};
        // The wide case leaves the option out on purpose. The header check below then also proves
        // that 4000 kb is the default and that it is recorded in the file.
        if (wind != 4000) args.insert(args.end(), {"--ld-wind", std::to_string(wind)});
        RunResult run = run_zox(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("LD information is saved in the binary file " + out + ".bld."), std::string::npos);
        const size_t n = fx.ref.snps.size();
        const Bld b = read_bld(out + ".bld", n);
        EXPECT_EQ(b.header[0], 0);
        EXPECT_EQ(b.header[1], 300);
        EXPECT_EQ(b.header[2], static_cast<int32_t>(n));
        EXPECT_EQ(b.header[3], wind);
        for (int i = 4; i < 16; ++i) EXPECT_EQ(b.header[i], -9);
        EXPECT_EQ(b.off, expected_offsets(fx.ref.snps, wind));
        EXPECT_EQ(b.total, b.off.back());

        // The extra options make plink list the same pairs with the same sign. --keep-allele-order
        // stops it from swapping alleles by frequency, which would flip the sign of r; --ld-window
        // 99999 lifts the limit on the number of variants between two SNPs; --ld-window-r2 0 keeps
        // weak pairs.
        ASSERT_EQ(run_plink({"--bfile", fx.bfile, "--r", "--keep-allele-order", "--ld-window-kb", std::to_string(wind),
                             "--ld-window", "99999", "--ld-window-r2", "0", "--out", fx.dir.file("pl")}),
                  0);
        std::map<std::pair<std::string, std::string>, int> chr;
        const PairMap plink = plink_pairs(fx.dir.file("pl.ld"), &chr);
        const PairMap ours = stored_pairs(b, names_of(fx.ref.snps));
        // Equal sizes, together with each plink key being found in the .bld below, prove that the
        // two sets of pairs are the same. Either check alone would let an extra or a lost pair
        // through.
        ASSERT_EQ(ours.size(), plink.size());  // the same pairs, X included
        std::map<std::string, size_t> index;
        // Pairs are keyed by name, while the direct computation for X needs rows of the reference,
        // so names are mapped back to their positions here.
        for (size_t s = 0; s < n; ++s) index[fx.ref.snps[s].name] = s;
        size_t x_pairs = 0;
        for (const auto& [key, r] : plink) {
            ASSERT_TRUE(ours.count(key)) << key.first << " " << key.second;
            if (chr[key] != 23) {
                EXPECT_NEAR(ours.at(key), r, 1e-5) << key.first << " " << key.second;
            } else {
                // plink codes males 0/1 on X; the reference keeps 0/2 centred on
                // the sex-weighted mean, checked here by a direct computation.
                ++x_pairs;
                EXPECT_NEAR(ours.at(key), weighted_centre_r(fx.ref, index[key.first], index[key.second]), 1e-5);
            }
        }
        // Guards the test itself: without pairs on X the branch with the direct computation would
        // never run and the test would pass without checking it.
        EXPECT_GT(x_pairs, 100u);
    }
}

// Missing genotypes in every SNP, or in a few SNPs among complete ones (the
// pairs of a complete SNP are then taken apart: those with a SNP that has a
// missing genotype are counted again from their own sums).
TEST(MakeBldEndToEnd, MissingGenotypesSitAtTheCentreAndFlatSnpsGiveZero) {
    struct Case {
        const char* name;
        double missing;                               // share missing in every SNP
        std::vector<std::pair<size_t, size_t>> gaps;  // (SNP, individual) made missing
    };
    // The few-SNPs case puts gaps at the edges as well as inside: individuals 0 and 119 are the
    // first and last of 120, SNPs 58 and 59 are the last two of 60, and SNP 4 has two gaps. SNPs 3
    // and 4 as well as 58 and 59 are neighbours, so there are pairs in which both SNPs have gaps.
    const std::vector<Case> cases = {
        {"every SNP", 0.05, {}},
        {"a few SNPs", 0.0, {{3, 7}, {4, 0}, {4, 119}, {31, 50}, {58, 2}, {59, 60}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sim::Settings set;
        set.people = 120;
        set.chromosomes = {{1, 60}};
        set.missing = c.missing;
        set.seed = 5;
        sim::Reference ref = sim::simulate(set);
        for (const auto& [snp, person] : c.gaps) ref.geno[snp][person] = sim::kMissing;
        // Existing gaps are kept, so in the first case the flat SNP can have missing genotypes
        // too. Its variance is zero among the genotyped, although the stored codes then need not
        // all be equal.
        for (auto& g : ref.geno[10]) g = g == sim::kMissing ? g : 1;  // every genotyped one heterozygous
        sim::write_plink(ref, dir.file("r"));
        // Each thread count is held to the same independent values, so a pair lost or misplaced at
        // the border between two threads' work shows up as a wrong r.
        for (const char* threads : {"1", "3"}) {
            ASSERT_EQ(run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--ld-wind", "200", "--thread-num",
                               threads, "--out", dir.file("o")})
                          .status,
                      0);
            const Bld b = read_bld(dir.file("o.bld"), ref.snps.size());
            const std::vector<std::vector<double>> z = standard_columns(ref);
            size_t zeros = 0;
            for (size_t a = 0; a + 1 < b.off.size(); ++a)
                for (uint64_t j = 0; j < b.off[a + 1] - b.off[a]; ++j) {
                    const size_t q = a + 1 + j;
                    // This is the whole rule in one product: a missing genotype of either SNP is a
                    // zero factor, while the mean and the scale of each SNP come from all of its
                    // own genotyped individuals and not just from those genotyped in both.
                    const double r = mean_product(z[a], z[q]);
                    EXPECT_NEAR(b.values[b.off[a] + j], r, 1e-5) << c.name << ": " << a << " " << q;
                    // Pairs with the flat SNP must be exactly 0, on either side of the pair. The
                    // tolerance above would also accept a small remainder of a division by a
                    // variance near zero, so the value is compared once more without one.
                    if (a == 10 || q == 10) {
                        EXPECT_EQ(b.values[b.off[a] + j], 0.0f);
                        ++zeros;
                    }
                }
            // Makes sure that SNP 10 had partners inside the 200 kb window. Otherwise the exact
            // comparison with 0 would have been skipped without notice.
            EXPECT_GT(zeros, 5u) << c.name;
        }
    }
}

// A .bld of a few MiB: the values are written in spans that end at whole MiB
// of the file, across the ends of the blocks the threads compute (of other
// sizes for each thread count) and after a header of no round size.
TEST(MakeBldEndToEnd, ValuesOfSeveralMiBStayInTheirPlaceOnAnyThreadCount) {
    TempDir dir;
    sim::Settings set;
    // Few individuals and many SNPs make a large file from cheap sums: the size of a .bld depends
    // on the number of pairs, while the cost of the check by hand grows with the individuals too.
    set.people = 40;
    set.chromosomes = {{1, 2700}, {2, 2300}};
    set.missing = 0.002;
    set.seed = 23;
    const sim::Reference ref = sim::simulate(set);
    sim::write_plink(ref, dir.file("r"));
    const std::vector<std::vector<double>> z = standard_columns(ref);
    const std::vector<uint64_t> off = expected_offsets(ref.snps, 1000);
    // At 4 bytes a value, 2 MiB is 524288 pairs, or about 105 partners per SNP over the 5000 SNPs.
    // If a change to the simulation made the file smaller, the test would no longer cross the span
    // borders it is meant for, so it stops here.
    ASSERT_GT(off.back() * 4, uint64_t{2} << 20) << "the values should cover more than 2 MiB";
    std::string first;
    for (const char* threads : {"1", "2", "7"}) {
        ASSERT_EQ(run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--ld-wind", "1000", "--thread-num", threads,
                           "--out", dir.file("o")})
                      .status,
                  0)
            << threads;
        const Bld b = read_bld(dir.file("o.bld"), ref.snps.size());
        // These two are ASSERTs because the loop below takes its indexes from the expected
        // offsets. With equal offsets and a matching number of values each off[a] + j lies within
        // the values that were read.
        ASSERT_EQ(b.off, off) << threads;
        ASSERT_EQ(b.values.size(), off.back()) << threads;
        // Counts the deviating pairs but prints only the first five, since one misplaced span
        // could otherwise produce hundreds of thousands of messages. The comparison with 0 after
        // the loop still gives the full number.
        size_t wrong = 0;
        for (size_t a = 0; a + 1 < off.size(); ++a)
            for (uint64_t j = 0; j < off[a + 1] - off[a]; ++j)
                if (std::fabs(b.values[off[a] + j] - mean_product(z[a], z[a + 1 + j])) > 1e-5 && wrong++ < 5)
                    ADD_FAILURE() << threads << " threads: pair " << a << " " << a + 1 + j;
        EXPECT_EQ(wrong, 0u) << threads;
        const std::string bytes = read_file(dir.file("o.bld"));
        // The run with one thread comes first and becomes the reference for the others; its
        // comparison with itself is trivially true. Equal bytes are a stricter demand than the
        // tolerance above, as the last bit of each value must not depend on the thread count.
        if (first.empty()) first = bytes;
        // The two strings are compared inside EXPECT_TRUE so that a failure prints the short
        // message and not several MiB of binary data.
        EXPECT_TRUE(bytes == first) << threads << " threads: the .bld differs from one thread's";
    }
}

TEST(MakeBldEndToEnd, EsiFrequenciesMatchPlinkCounts) {
    Fixture fx;
    const std::string out = fx.dir.file("ld");
    ASSERT_EQ(run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--out", out}).status, 0);
    // plink counts a male once on X, so its C1 / (C1 + C2) is the same frequency as the program's
    // half weight for males coded 0 or 2. Without --keep-allele-order allele 1 could be the other
    // allele, and the frequency would become 1 - f.
    ASSERT_EQ(run_plink({"--bfile", fx.bfile, "--freq", "counts", "--keep-allele-order", "--out", fx.dir.file("pl")}),
              0);
    const auto counts = read_table(fx.dir.file("pl.frq.counts"));
    const auto esi = read_table(out + ".esi");
    ASSERT_EQ(esi.size(), fx.ref.snps.size());
    ASSERT_EQ(counts.size(), esi.size() + 1);
    // read_table drops the separators, so the untouched lines are kept next to the split ones to
    // check the tabs and the constant 0 in the third column.
    const std::vector<std::string> raw = split_lines(read_file(out + ".esi"));
    for (size_t s = 0; s < esi.size(); ++s) {
        const sim::Snp& snp = fx.ref.snps[s];
        const std::string chr = snp.chr == 23 ? "X" : std::to_string(snp.chr);
        // The last field is copied from the line under test, so this comparison fixes the layout
        // and the text fields only. The frequency is checked as a number further down.
        EXPECT_EQ(raw[s], chr + "\t" + snp.name + "\t0\t" + std::to_string(snp.bp) + "\t" + snp.a1 + "\t" + snp.a2 +
                              "\t" + esi[s][6]);
        ASSERT_EQ(counts[s + 1][1], snp.name);
        ASSERT_EQ(counts[s + 1][2], snp.a1);
        const double c1 = std::stod(counts[s + 1][4]), c2 = std::stod(counts[s + 1][5]);
        // The file holds six significant digits, which for a frequency below 1 leaves an error of
        // at most 5e-7: 1/3 written as 0.333333 is off by 3.3e-7. The extra 1e-12 allows for
        // rounding in the division and the parsing.
        EXPECT_NEAR(std::stod(esi[s][6]), c1 / (c1 + c2), 5e-7 + 1e-12) << snp.name;
    }
}

// With females alone each weight on X is 1, so the centre is the plain mean and plink's coding
// agrees with the program's. That is why this test needs no separate branch for chromosome 23,
// unlike the one for r over both sexes.
TEST(MakeBldEndToEnd, R2OfFemalesMatchesPlinkOnEveryChromosome) {
    Fixture fx;
    const std::string keep = fx.females_file();
    const std::string out = fx.dir.file("ld2");
    RunResult run =
        run_zox({"--bfile", fx.bfile, "--keep", keep, "--make-bld", "--r2", "--ld-wind", "60", "--out", out});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    size_t females = 0;
    for (const auto& p : fx.ref.people) females += p.sex == 2;
    EXPECT_NE(run.out.find(std::to_string(females) + " individuals are kept from [" + keep + "]."), std::string::npos);
    const Bld b = read_bld(out + ".bld", fx.ref.snps.size());
    // Kind 1 marks r squared. The number of individuals next to it must be the number kept, not
    // the 300 of the input files.
    EXPECT_EQ(b.header[0], 1);
    EXPECT_EQ(b.header[1], static_cast<int32_t>(females));
    EXPECT_EQ(b.off, expected_offsets(fx.ref.snps, 60));
    ASSERT_EQ(run_plink({"--bfile", fx.bfile, "--keep", keep, "--r2", "--keep-allele-order", "--ld-window-kb", "60",
                         "--ld-window", "99999", "--ld-window-r2", "0", "--out", fx.dir.file("pl")}),
              0);
    const PairMap plink = plink_pairs(fx.dir.file("pl.ld"));
    const PairMap ours = stored_pairs(b, names_of(fx.ref.snps));
    ASSERT_EQ(ours.size(), plink.size());
    for (const auto& [key, r2] : plink) {
        ASSERT_TRUE(ours.count(key));
        EXPECT_NEAR(ours.at(key), r2, 1e-5) << key.first << " " << key.second;
    }
    // --r with --r2 stores r squared too.
    ASSERT_EQ(run_zox({"--bfile", fx.bfile, "--keep", keep, "--make-bld", "--r", "--r2", "--ld-wind", "60", "--out",
                       fx.dir.file("both")})
                  .status,
              0);
    // Equality of the whole file covers the header as well, so the value kind must also say r
    // squared when both options are given.
    EXPECT_EQ(read_file(fx.dir.file("both.bld")), read_file(out + ".bld"));
}

TEST(QueryBldEndToEnd, ReproducesTheStoredPairs) {
    Fixture fx;
    const std::string out = fx.dir.file("ld");
    ASSERT_EQ(run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--ld-wind", "80", "--out", out}).status, 0);
    const Bld b = read_bld(out + ".bld", fx.ref.snps.size());
    const std::string table = fx.dir.file("pairs.txt");
    RunResult run = run_zox({"--bld", out, "--query", "--out", table});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = split_lines(read_file(table));
    // One line for each stored pair and one for the column names. It is an ASSERT because the loop
    // below indexes the lines without a further check.
    ASSERT_EQ(lines.size(), b.total + 1);
    EXPECT_EQ(lines[0], "CHR_A\tBP_A\tSNP_A\tCHR_B\tBP_B\tSNP_B\tR");
    EXPECT_NE(run.out.find(std::to_string(b.total) + " pairs of ld value are saved in the file " + table + "."),
              std::string::npos);
    // Starts behind the header line and is advanced by the inner loop, so it runs on across SNPs.
    // The table must therefore list the pairs in exactly the order in which the .bld stores them.
    size_t line = 1;
    for (size_t a = 0; a + 1 < b.off.size(); ++a)
        for (uint64_t j = 0; j < b.off[a + 1] - b.off[a]; ++j, ++line) {
            const sim::Snp& sa = fx.ref.snps[a];
            const sim::Snp& sb = fx.ref.snps[a + 1 + j];
            char value[32];
            // The table holds six significant digits, so the expected text is formatted from the
            // stored float instead of parsing the table and comparing with a tolerance. Chromosome
            // X appears as 23 in this table, whereas the .esi writes it as X.
            std::snprintf(value, sizeof value, "%g", static_cast<double>(b.values[b.off[a] + j]));
            ASSERT_EQ(lines[line], std::to_string(sa.chr) + "\t" + std::to_string(sa.bp) + "\t" + sa.name + "\t" +
                                       std::to_string(sb.chr) + "\t" + std::to_string(sb.bp) + "\t" + sb.name + "\t" +
                                       value);
        }

    // One SNP: the earlier SNPs closer than min(file window, --ld-wind), then its own partners.
    const size_t t = 60;
    // Smaller than the 80 kb the file was made with, so 30 is the limit that decides for the
    // earlier SNPs.
    const int wind = 30;
    RunResult one = run_zox(
        {"--bld", out, "--query", "--snp", fx.ref.snps[t].name, "--ld-wind", std::to_string(wind), "--out", table});
    ASSERT_EQ(one.status, 0) << one.out << one.err;
    std::vector<std::string> expected;
    // SNP k holds the pair with t only if it has at least t - k partners: for t = 60 and k = 57
    // that means three or more, the pair being its third value. The distance must be strictly
    // below the window here, while the making of the file includes the limit.
    for (size_t k = 0; k < t; ++k)
        if (fx.ref.snps[k].chr == fx.ref.snps[t].chr && fx.ref.snps[t].bp - fx.ref.snps[k].bp < wind * 1000 &&
            t - k <= b.off[k + 1] - b.off[k])
            expected.push_back(fx.ref.snps[k].name + "\t" + fx.ref.snps[t].name);
    // The queried SNP's own partners are all expected, up to the 80 kb of the file. The narrower
    // window of the query does not shorten this part.
    for (uint64_t j = 0; j < b.off[t + 1] - b.off[t]; ++j)
        expected.push_back(fx.ref.snps[t].name + "\t" + fx.ref.snps[t + 1 + j].name);
    const auto rows = read_table(table);
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rows[i + 1][2] + "\t" + rows[i + 1][5], expected[i]);

    // --snp-rm takes its SNP out of use: its own rows go, its pairs as the partner of another SNP stay.
    RunResult rm = run_zox({"--bld", out, "--query", "--snp-rm", fx.ref.snps[t].name, "--out", table});
    ASSERT_EQ(rm.status, 0) << rm.out << rm.err;
    EXPECT_NE(rm.out.find("SNP " + fx.ref.snps[t].name + " are excluded and there are " +
                          std::to_string(fx.ref.snps.size() - 1) + " probe remaining.\n"),
              std::string::npos);
    // The condition a != t leaves out only the rows in which the removed SNP comes first. Rows
    // that reach it as a + 1 + j stay in the expected list.
    std::vector<std::string> kept;
    for (size_t a = 0; a + 1 < b.off.size(); ++a)
        for (uint64_t j = 0; a != t && j < b.off[a + 1] - b.off[a]; ++j)
            kept.push_back(fx.ref.snps[a].name + "\t" + fx.ref.snps[a + 1 + j].name);
    const auto rm_rows = read_table(table);
    ASSERT_EQ(rm_rows.size(), kept.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(rm_rows[i + 1][2] + "\t" + rm_rows[i + 1][5], kept[i]);
}

TEST(MakeBldEndToEnd, FiltersReportWhatTheyKeep) {
    Fixture fx;
    // One of the four people does not exist, so 3 are kept. The lists below mix in unknown entries
    // in the same way: removing F999 has no effect and 298 remain, and the SNP list names rs2_5
    // twice and one unknown SNP, which leaves 3 of its 5 lines.
    write_file(fx.dir.file("keep.txt"), "F1 I1\nF2 I2\nF3 I3\nnobody here\n");
    write_file(fx.dir.file("remove.txt"), "F1 I1\nF9 I9\nF999 I999\n");
    write_file(fx.dir.file("extract.txt"), "rs1_3\nrs2_5\nrs23_7\nrs2_5\nrs_none\n");
    write_file(fx.dir.file("exclude.txt"), "rs1_3\nrs_none\n");
    const std::string snp = fx.ref.snps[40].name;
    // The count includes SNP 40 itself, at distance 0, and SNPs exactly 50000 bp away. It is taken
    // from the simulated positions, so the expected messages follow the fixture if its spacing
    // changes.
    size_t around = 0;
    for (const auto& s : fx.ref.snps)
        around += s.chr == fx.ref.snps[40].chr && std::abs(s.bp - fx.ref.snps[40].bp) <= 50000;
    // The messages report each filter at its own step, while snp_count is what is left at the end.
    // In the last case the message still gives the full number around the SNP, and snp_count is
    // one less if rs1_3, row 2 of the reference, lies within 50 kb of it.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> messages;
        int people;
        std::vector<std::string> snps;  // empty: not checked
        size_t snp_count;
    } cases[] = {
        {{"--keep", fx.dir.file("keep.txt")},
         {"3 individuals are kept from [" + fx.dir.file("keep.txt") + "]."},
         3,
         {},
         350},
        {{"--remove", fx.dir.file("remove.txt")},
         {"2 individuals are removed from [" + fx.dir.file("remove.txt") +
          "] and there are 298 individuals remaining."},
         298,
         {},
         350},
        {{"--extract-snp", fx.dir.file("extract.txt")},
         {"Reading a list of SNPs from [" + fx.dir.file("extract.txt") + "].",
          "3 SNPs are extracted from [" + fx.dir.file("extract.txt") + "]."},
         300,
         {"rs1_3", "rs2_5", "rs23_7"},
         3},
        {{"--extract-snp", fx.dir.file("extract.txt"), "--exclude-snp", fx.dir.file("exclude.txt")},
         {"1 SNPs are excluded from [" + fx.dir.file("exclude.txt") + "] and there are 2 SNPs remaining."},
         300,
         {"rs2_5", "rs23_7"},
         2},
        {{"--chr", "2"}, {"120 SNPs are extracted from chromosome 2."}, 300, {}, 120},
        {{"--chr", "X"}, {"80 SNPs are extracted from chromosome 23."}, 300, {}, 80},
        {{"--snp", snp, "--ld-wind", "50"},
         {std::to_string(around) + " SNPs including " + snp + " are extracted."},
         300,
         {},
         around},
        {{"--chr", "1", "--snp", snp, "--ld-wind", "50", "--exclude-snp", fx.dir.file("exclude.txt")},
         {"150 SNPs are extracted from chromosome 1.",
          std::to_string(around) + " SNPs including " + snp + " are extracted."},
         300,
         {},
         around - (std::abs(fx.ref.snps[2].bp - fx.ref.snps[40].bp) <= 50000)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--bfile", fx.bfile, "--make-bld", "--r", "--out", fx.dir.file("f")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = run_zox(args);
        ASSERT_EQ(run.status, 0) << c.args[0] << run.out << run.err;
        for (const std::string& m : c.messages) EXPECT_NE(run.out.find(m + "\n"), std::string::npos) << m << run.out;
        const auto esi = read_table(fx.dir.file("f.esi"));
        // The size check does not stop the test, so the loop after it is bounded by both lists and
        // a short .esi gives a failure instead of a read past the end.
        EXPECT_EQ(esi.size(), c.snp_count) << c.args[0];
        for (size_t i = 0; i < c.snps.size() && i < esi.size(); ++i) EXPECT_EQ(esi[i][1], c.snps[i]);
        // Taking the SNP count from the .esi makes the size rule in read_bld also check that the
        // two output files describe the same number of SNPs.
        const Bld b = read_bld(fx.dir.file("f.bld"), esi.size());
        EXPECT_EQ(b.header[1], c.people) << c.args[0];
    }
}

TEST(MakeBldEndToEnd, MafPrunesAgainstPlinkFrequencies) {
    Fixture fx;
    ASSERT_EQ(run_plink({"--bfile", fx.bfile, "--freq", "counts", "--keep-allele-order", "--out", fx.dir.file("pl")}),
              0);
    const auto counts = read_table(fx.dir.file("pl.frq.counts"));
    std::vector<std::string> kept;
    for (size_t s = 1; s < counts.size(); ++s) {
        const double c1 = std::stod(counts[s][4]), c2 = std::stod(counts[s][5]);
        // This is the frequency of allele 1, which need not be the rarer one, hence the smaller of
        // f and 1 - f. A SNP with f = 0.85 has a minor frequency of 0.15 and goes. The comparison
        // is strict, so a frequency of exactly 0.2 would go too.
        const double f = c1 / (c1 + c2);
        if (std::min(f, 1 - f) > 0.2) kept.push_back(counts[s][1]);
    }
    // The two bounds make sure that the threshold really divides the fixture: more than 50 SNPs
    // stay and more than 20 of the 350 go. A filter that kept all or nothing could not pass.
    ASSERT_GT(kept.size(), 50u);
    ASSERT_LT(kept.size(), 330u);
    RunResult run = run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--maf", "0.2", "--out", fx.dir.file("m")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Pruning SNPs with MAF > 0.2 ...\nAfter pruning SNPs with MAF > 0.2, there are " +
                           std::to_string(kept.size()) + " SNPs (" + std::to_string(350 - kept.size()) +
                           " SNPs with MAF < 0.2).\n"),
              std::string::npos)
        << run.out;
    const auto esi = read_table(fx.dir.file("m.esi"));
    ASSERT_EQ(esi.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(esi[i][1], kept[i]);
}

TEST(MakeBldEndToEnd, ChromosomeXFrequenciesByHand) {
    TempDir dir;
    sim::Reference ref;
    // Male, female, female, unknown sex, male.
    const int sexes[] = {1, 2, 2, 0, 1};
    // The order of the people matters, because each row of genotypes below is read against the
    // sexes by position.
    for (int i = 0; i < 5; ++i) ref.people.push_back({"F" + std::to_string(i), "I" + std::to_string(i), sexes[i]});
    // Chromosome 22 stands after 23 here and the run still succeeds: a chromosome's SNPs must
    // stand together, but the chromosomes need not ascend. The row on 24 shows that the weights by
    // sex apply to X and not to each code above 22.
    ref.snps = {
        {23, "x1", 1000, "A", "G"}, {23, "x2", 2000, "C", "T"}, {22, "a1", 1000, "A", "G"}, {24, "y1", 1000, "A", "T"}};
    ref.geno = {{2, 1, 0, 2, 0}, {0, 2, sim::kMissing, 2, 2}, {2, 1, 0, 2, 0}, {2, 0, 0, 0, 2}};
    sim::write_plink(ref, dir.file("r"));
    RunResult run = run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--out", dir.file("o")});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // x1: (0.5*2 + 1 + 0 + 0.5*0) / (0.5 + 1 + 1 + 0.5) / 2 = 1/3; the unknown sex does not count.
    // x2: (0 + 2 + 0.5*2) / (0.5 + 1 + 0.5) / 2 = 0.75; the missing genotype does not count.
    // a1: plain mean 5/5/2 = 0.5; y1 above X: plain mean 4/5/2 = 0.4.
    EXPECT_EQ(read_file(dir.file("o.esi")),
              "X\tx1\t0\t1000\tA\tG\t0.333333\n"
              "X\tx2\t0\t2000\tC\tT\t0.75\n"
              "22\ta1\t0\t1000\tA\tG\t0.5\n"
              "Y\ty1\t0\t1000\tA\tT\t0.4\n");
    const Bld b = read_bld(dir.file("o.bld"), 4);
    // x1 and x2 are the only two SNPs that share a chromosome, so there is one pair, stored with
    // SNP 0. The offset stays at 1 for the other three SNPs.
    EXPECT_EQ(b.off, (std::vector<uint64_t>{0, 1, 1, 1, 1}));
}

// Chromosome and position codes the .esi writes as text, the largest
// position, and names and alleles longer than a short string holds.
TEST(MakeBldEndToEnd, EsiLinesWriteCodesAndLongTextsWhole) {
    TempDir dir;
    sim::Reference ref;
    // All are female, so the sex weights change nothing and each expected frequency is the sum of
    // the four counts over 8.
    for (int i = 0; i < 4; ++i) ref.people.push_back({"F" + std::to_string(i), "I" + std::to_string(i), 2});
    const std::string long_name = "snp_with_a_name_longer_than_thirty_two_characters";
    const std::string long_a1 = "ACGTACGTACGTACGTACGTAC", long_a2 = "TTTTTTTTTTTTTTTTTTTTTTTTT";
    // The code -9 for chromosome and position must come out as NA, and 24 as Y. The position
    // 2147483647 is the largest a signed 32-bit integer holds, so an addition to it in that type
    // would overflow.
    ref.snps = {{-9, "u1", -9, "A", "G"},
                {1, long_name, 5, long_a1, long_a2},
                {1, "big", 2147483647, "C", "T"},
                {24, "y1", 1000, "A", "T"}};
    ref.geno = {{2, 0, 1, 1}, {2, 2, 2, 1}, {0, 0, 0, 1}, {2, 2, 2, 2}};
    sim::write_plink(ref, dir.file("r"));
    // The expected text is the same for both thread counts, so the lines must keep their order and
    // their full length however the work on them is divided.
    for (const char* threads : {"1", "3"}) {
        RunResult run =
            run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--thread-num", threads, "--out", dir.file("o")});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        // Frequencies of allele1: 4/8, 7/8, 1/8, 8/8.
        EXPECT_EQ(read_file(dir.file("o.esi")),
                  "NA\tu1\t0\tNA\tA\tG\t0.5\n1\t" + long_name + "\t0\t5\t" + long_a1 + "\t" + long_a2 +
                      "\t0.875\n1\tbig\t0\t2147483647\tC\tT\t0.125\nY\ty1\t0\t1000\tA\tT\t1\n")
            << threads;
    }
}

TEST(MakeBldEndToEnd, RefusesBrokenInputsWithoutLeavingOutput) {
    // The damage function gets the path prefix of the input files and changes them in place. The
    // truncated .bed keeps 3 leading bytes and 349 of the 350 SNPs: 300 individuals at four to a
    // byte take 75 bytes per SNP, so exactly one whole SNP is cut off.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> damage;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"truncated .bed",
         [](const std::string& p) { write_file(p + ".bed", read_file(p + ".bed").substr(0, 3 + 75 * 349)); },
         {},
         "Error: problem with the BED file ... has the FAM/BIM file been changed?"},
        {"wrong magic",
         [](const std::string& p) { write_file(p + ".bed", "\x6C\x1B\x02" + read_file(p + ".bed").substr(3)); },
         {},
         "Error: problem with the BED file ... has the FAM/BIM file been changed?"},
        {"letter chromosome",
         [](const std::string& p) {
             std::string bim = read_file(p + ".bim");
             // The line break in the search text ties the match to the first column, so a 23
             // within a name or a position is not hit. The replacement starts one character later
             // to keep that line break, and it changes the first such row only.
             const size_t at = bim.find("\n23\t");
             bim.replace(at + 1, 2, "X");
             write_file(p + ".bim", bim);
         },
         {},
         "is not an integer code."},
        {"no --r", [](const std::string&) {}, {"--no-r"}, "Please specify --r or --r2 \n"},
        {"one individual",
         [](const std::string& p) { write_file(p + ".keep", "F1 I1\n"); },
         {"--keep"},
         "Error: LD needs at least two individuals"},
        {"unknown --snp", [](const std::string&) {}, {"--snp", "rs_none"}, "ERROR: Can't find SNP rs_none.\n"},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since the damage stays in the files and would otherwise
        // carry over into the next case.
        Fixture fx;
        c.damage(fx.bfile);
        const std::string out = fx.dir.file("o");
        std::vector<std::string> args = {"--bfile", fx.bfile, "--make-bld", "--out", out};
        // The entries in extra are partly instructions to this loop. The word --no-r is never
        // passed on and just leaves --r out, and --keep gets its file name here because the path
        // is unknown until the fixture exists.
        if (c.extra.empty() || c.extra[0] != "--no-r") args.push_back("--r");
        if (!c.extra.empty() && c.extra[0] == "--keep") args.insert(args.end(), {"--keep", fx.bfile + ".keep"});
        if (!c.extra.empty() && c.extra[0] == "--snp") args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult run = run_zox(args);
        EXPECT_EQ(run.status, 1) << c.what;
        // Both streams are searched together, so the test fixes the text of the message but not
        // the stream it is written to.
        EXPECT_NE((run.out + run.err).find(c.message), std::string::npos) << c.what << "\n" << run.out << run.err;
        EXPECT_FALSE(file_exists(out + ".bld")) << c.what;
        EXPECT_FALSE(file_exists(out + ".esi")) << c.what;
    }
}

TEST(QueryBldEndToEnd, RefusesBrokenLdFilesWithoutLeavingATable) {
    Fixture fx;
    const std::string ld = fx.dir.file("ld");
    ASSERT_EQ(run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--ld-wind", "50", "--out", ld}).status, 0);
    // The intact file serves as the pattern: each broken version below is a copy with one thing
    // changed, so a refusal can be traced to that change.
    const std::string good = read_file(ld + ".bld");
    // off[1] set above off[2]: the offsets decrease.
    std::string decreasing = good;
    // Offset i starts at byte 72 + 8 * i, so off[2] is at byte 88 and off[1] at byte 80. Setting
    // off[1] to off[2] + 1 leaves the size and the total as they were, so the size rule cannot
    // catch this case and the order of the offsets has to be checked.
    uint64_t off2 = 0;
    std::memcpy(&off2, &good[72 + 16], 8);
    const uint64_t above = off2 + 1;
    std::memcpy(&decreasing[72 + 8], &above, 8);
    // The last stored value replaced by NaN.
    std::string not_a_number = good;
    // The size, the header and the offsets all stay valid here, so nothing but a look at the
    // values can find it. NaN compares false with both bounds, so a test that asks only whether a
    // value is below -1 or above 1 would let it through.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&not_a_number[not_a_number.size() - 4], &nan, 4);
    // Header words changed: the value kind, then the SNP count.
    auto with_word = [&](int word, int32_t value) {
        // Works on a copy, so the cases can be built in any order and the good bytes stay
        // available for the end of the test. Word w starts at byte 4 * w.
        std::string b = good;
        std::memcpy(&b[4 * word], &value, 4);
        return b;
    };
    int32_t snps = 0;
    std::memcpy(&snps, &good[8], 4);
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"value kind 2", with_word(0, 2), "ERROR: File " + ld + ".bld is broken!\nIts value-kind word (byte 0) is 2"},
        {"value kind -1", with_word(0, -1), "ERROR: File " + ld + ".bld is broken!"},
        {"a SNP count other than the .esi's", with_word(2, snps + 1),
         "ERROR: File " + ld + ".bld is broken!\nIts header counts " + std::to_string(snps + 1) + " SNPs"},
        {"one byte short", good.substr(0, good.size() - 1), "ERROR: File " + ld + ".bld is broken!"},
        {"one byte long", good + std::string(1, '\0'), "ERROR: File " + ld + ".bld is broken!"},
        {"decreasing offsets", decreasing, "ERROR: File " + ld + ".bld is broken!"},
        {"empty", "", "ERROR: File " + ld + ".bld read failed!"},
        {"a value that is not a number", not_a_number, "outside [-1, 1]. The file is broken."},
    };
    for (const Case& c : cases) {
        // Only the .bld is replaced, while the .esi stays as it was made. That is what sets the
        // header's SNP count against the .esi in the case with one SNP too many.
        write_file(ld + ".bld", c.bytes);
        const std::string table = fx.dir.file("t.txt");
        RunResult run = run_zox({"--bld", ld, "--query", "--out", table});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.what << "\n" << run.out;
        EXPECT_FALSE(file_exists(table)) << c.what;
    }
    // The good file has to be put back first. With the last broken one still in place the run
    // could stop at its contents, and the check of the output name would not be what the message
    // shows.
    write_file(ld + ".bld", good);
    for (const std::string& own : {ld + ".bld", ld + ".esi"}) {
        // The bytes are taken before the run and compared after it, since a refusal that came
        // after the output had been opened would already have emptied the input.
        const std::string before = read_file(own);
        RunResult run = run_zox({"--bld", ld, "--query", "--out", own});
        EXPECT_EQ(run.status, 1) << own;
        EXPECT_NE(run.out.find("is one of the input files"), std::string::npos) << run.out;
        EXPECT_EQ(read_file(own), before);
    }
}

TEST(MakeBldEndToEnd, SnpsOutOfChromosomeAndPositionOrderAreRefused) {
    // Pairs across two blocks of one chromosome would be missing from the file.
    struct Case {
        const char* what;
        std::function<void(sim::Reference&)> change;
        // Rows count from 1 as in the .bim, hence the - 1 wherever they index the SNPs. Moving row
        // 3 forward by 1 Mb makes row 4 the first that lies before its predecessor, so the message
        // names 4 although 3 is the cause. With the stray chromosome, row 10 is both.
        int row;      // the .bim row the message names
        int culprit;  // the row whose removal restores the order
    } cases[] = {
        {"a SNP moved 1 Mb on", [](sim::Reference& r) { r.snps[2].bp += 1000000; }, 4, 3},
        {"a chromosome in two blocks", [](sim::Reference& r) { r.snps[9].chr = 1; }, 10, 10},
    };
    for (const Case& c : cases) {
        TempDir dir;
        sim::Settings set;
        set.people = 50;
        set.chromosomes = {{1, 6}, {2, 4}};
        sim::Reference ref = sim::simulate(set);
        c.change(ref);
        sim::write_plink(ref, dir.file("r"));
        RunResult run =
            run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--ld-wind", "50", "--out", dir.file("o")});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(
            run.out.find("ERROR: the SNPs of " + dir.file("r.bim") + " are not in chromosome and position order: row " +
                         std::to_string(c.row) + " (" + ref.snps[c.row - 1].name + ", "),
            std::string::npos)
            << c.what << "\n"
            << run.out;
        EXPECT_FALSE(file_exists(dir.file("o.bld"))) << c.what;
        EXPECT_FALSE(file_exists(dir.file("o.esi"))) << c.what;
        // Without the SNP out of order the same data make their LD file.
        write_file(dir.file("ex"), ref.snps[c.culprit - 1].name + "\n");
        // The success shows that the order is judged on the SNPs left after the filters, so
        // --exclude-snp is a way out for the user without editing the .bim.
        run = run_zox({"--bfile", dir.file("r"), "--make-bld", "--r", "--ld-wind", "50", "--exclude-snp",
                       dir.file("ex"), "--out", dir.file("o")});
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.out;
    }
}

TEST(LdTasksEndToEnd, MakeBldWinsOverTheLdQuery) {
    Fixture fx;
    const std::string ld = fx.dir.file("ld");
    ASSERT_EQ(run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--ld-wind", "50", "--out", ld}).status, 0);
    // Kept to show at the end that neither the query nor the refused command touched the LD file
    // they were given.
    const std::string before = read_file(ld + ".bld");
    // The QTL summary named in the case is never created by this test. A status of 0 together with
    // the pair table therefore shows that the LD query was the task that ran.
    struct Case {
        std::vector<std::string> args;
        std::string written;      // the file the task writes
        std::string not_written;  // a file it must not write
    } cases[] = {
        // --query with --bld wins over the QTL query, whatever the threshold.
        {{"--query", "1e-3", "--bld", ld, "--beqtl-summary", fx.dir.file("absent"), "--out", fx.dir.file("t.txt")},
         fx.dir.file("t.txt"),
         fx.dir.file("t.txt.txt")},
    };
    for (const Case& c : cases) {
        RunResult run = run_zox(c.args);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(file_exists(c.written)) << c.written;
        EXPECT_FALSE(file_exists(c.not_written)) << c.not_written;
    }
    // Two LD references on one line are refused rather than one silently chosen.
    RunResult run = run_zox({"--bfile", fx.bfile, "--make-bld", "--r", "--ld-wind", "50", "--query", "--bld", ld,
                             "--out", fx.dir.file("again")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: --bfile and --bld both found in your command. Please give one LD reference."),
              std::string::npos)
        << run.err;
    // Both possible outputs are checked, the .bld of the making task and the table of the query,
    // so the refusal must come before either of them is left behind.
    EXPECT_FALSE(file_exists(fx.dir.file("again.bld")));
    EXPECT_FALSE(file_exists(fx.dir.file("again")));
    EXPECT_EQ(read_file(ld + ".bld"), before);
    // The table must hold each stored pair and its header line, so the threshold 1e-3 given with
    // --query has not filtered the pairs.
    EXPECT_EQ(split_lines(read_file(fx.dir.file("t.txt"))).size(), read_bld(ld + ".bld", fx.ref.snps.size()).total + 1);
}
