// A BESD data set queried with --query 1, converted back with --qfile and
// queried again gives the same rows, in each of the three storages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/besd_read_back.h"
#include "support/besd_writer.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        f.push_back(line.substr(start, tab - start));
    f.push_back(line.substr(start));
    return f;
}

// The same rows: every field equal, except that the SE, which the conversion
// derives again from the p-value printed with six digits, and the p-value
// computed from it agree to that precision.
void expect_same_rows(const std::string& first, const std::string& second) {
    const std::vector<std::string> a = split_lines(first), b = split_lines(second);
    EXPECT_GT(a.size(), 15u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const std::vector<std::string> fa = fields_of(a[i]), fb = fields_of(b[i]);
        ASSERT_EQ(fa.size(), 14u) << a[i];
        ASSERT_EQ(fb.size(), 14u) << b[i];
        for (size_t k = 0; k < 12; ++k) EXPECT_EQ(fa[k], fb[k]) << a[i] << "\n" << b[i];
        if (i == 0) {
            EXPECT_EQ(a[i], b[i]);
            continue;
        }
        const double se_a = std::stod(fa[12]), se_b = std::stod(fb[12]);
        EXPECT_NEAR(se_b, se_a, 2e-5 * se_a) << a[i] << "\n" << b[i];
        // The effect re-read from its six digits moves a tiny p in relative
        // terms: the p-values agree on the log scale.
        if (fa[13] == fb[13]) continue;
        const double lp_a = std::log(std::stod(fa[13])), lp_b = std::log(std::stod(fb[13]));
        EXPECT_NEAR(lp_b, lp_a, 2e-5 * std::max(1.0, std::fabs(lp_a))) << a[i] << "\n" << b[i];
    }
}

struct Storage {
    const char* name;
    std::vector<std::string> flags;
    int format_word;
    double fill;  // share of pairs present in the source
};

TEST(QueryRoundTrip, QueryConvertQueryGivesTheSameRows) {
    const std::vector<Storage> storages = {
        {"dense", {"--make-besd-dense"}, 5, 0.9},
        {"sparse-all", {"--make-besd-dense"}, 3, 0.1},
        // The chromosome 1 SNPs lie within the 2 Mb cis window of every probe and
        // the X SNP passes the threshold of other SNPs: the selection keeps every pair.
        {"sparse-selected", {"--make-besd", "--peqtl-other", "1"}, 3, 0.6},
    };
    for (const Storage& s : storages) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        TestQtlData d = make_test_qtl_data(5, 40, 17, s.fill);
        d.snp_chr[39] = 23;  // chromosome X survives the trip
        d.snp_freq[4] = -9;  // and so does a missing frequency
        write_test_besd_set(dir.file("src"), d, TestBesdWord::Sparse, 250);
        RunResult q1 = run_zox({"--beqtl-summary", dir.file("src"), "--query", "1", "--out", dir.file("q1")});
        ASSERT_EQ(q1.status, 0) << q1.out << q1.err;
        std::vector<std::string> args = {"--qfile", dir.file("q1.txt"), "--out", dir.file("b"), "--add-n", "250"};
        args.insert(args.end(), s.flags.begin(), s.flags.end());
        RunResult conv = run_zox(args);
        ASSERT_EQ(conv.status, 0) << conv.out << conv.err;
        const ReadBackBesd b = read_back_besd(dir.file("b"));
        ASSERT_EQ(b.error, "");
        EXPECT_EQ(b.format_word, s.format_word);
        RunResult q2 = run_zox({"--beqtl-summary", dir.file("b"), "--query", "1", "--out", dir.file("q2")});
        ASSERT_EQ(q2.status, 0) << q2.out << q2.err;
        expect_same_rows(read_file(dir.file("q1.txt")), read_file(dir.file("q2.txt")));
    }
}

}  // namespace
