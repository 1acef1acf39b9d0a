// The filtering re-make of a BESD data set, the query-file converter and the
// selected merge apply the same cis/trans/other selection: on the same pairs
// they write the same files, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>

#include "besd/qc/remake_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

std::string number(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
    return b;
}

// The pairs of d as a query file whose p column is "NA", so that the
// converter takes each effect and standard error exactly as stored.
void write_query_file(const std::string& path, const TestQtlData& d) {
    std::string text = "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";
    for (size_t i = 0; i < d.probe_name.size(); ++i)
        for (size_t j = 0; j < d.snp_name.size(); ++j) {
            if (d.se[i][j] == -9.0f) continue;
            text += d.snp_name[j] + "\t" + std::to_string(d.snp_chr[j]) + "\t" + std::to_string(d.snp_bp[j]) + "\t" +
                    d.snp_a1[j] + "\t" + d.snp_a2[j] + "\t" + number(d.snp_freq[j]) + "\t" + d.probe_name[i] + "\t" +
                    std::to_string(d.probe_chr[i]) + "\t" + std::to_string(d.probe_bp[i]) + "\t" + d.probe_gene[i] +
                    "\t" + d.probe_orientation[i] + "\t" + number(d.beta[i][j]) + "\t" + number(d.se[i][j]) + "\tNA\n";
        }
    write_file(path, text);
}

void expect_same_data_sets(const TempDir& dir, const std::string& a, const std::string& b) {
    for (const char* suffix : {".esi", ".epi", ".besd", ".summary"}) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(file_exists(dir.file(a + suffix)));
        EXPECT_EQ(read_file(dir.file(a + suffix)), read_file(dir.file(b + suffix)));
    }
}

TEST(RemakeAgreement, FilteringRemakeWritesWhatTheQueryConverterWrites) {
    // The fixture's SNPs and probes are in position order and each SNP has a
    // pair, so both tasks write the same tables; the chromosome 2 SNPs give
    // trans regions and other SNPs.
    const TestQtlData d = make_remake_data();
    struct Case {
        TestBesdWord word;
        std::vector<std::string> flags;
    };
    for (const Case& c : std::vector<Case>{{TestBesdWord::Dense, {}},
                                           {TestBesdWord::Sparse, {}},
                                           {TestBesdWord::Sparse, {"--peqtl-trans", "1e-9", "--trans-wind", "20000"}},
                                           {TestBesdWord::Dense, {"--cis-wind", "250", "--peqtl-other", "1e-3"}}}) {
        SCOPED_TRACE(test_word_name(c.word));
        TempDir dir;
        write_test_besd_set(dir.file("in"), d, c.word);
        write_query_file(dir.file("q.txt"), d);
        std::vector<std::string> remake = {"--beqtl-summary", dir.file("in"), "--make-besd", "--out", dir.file("r")};
        std::vector<std::string> convert = {"--qfile", dir.file("q.txt"), "--make-besd", "--out", dir.file("c")};
        remake.insert(remake.end(), c.flags.begin(), c.flags.end());
        convert.insert(convert.end(), c.flags.begin(), c.flags.end());
        RunResult r = run_zox(remake), q = run_zox(convert);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ASSERT_EQ(q.status, 0) << q.out << q.err;
        expect_same_data_sets(dir, "r", "c");
        // The data set merged alone: a dense one is selected, a sparse one with --geno-uni.
        write_file(dir.file("list"), dir.file("in") + "\n");
        std::vector<std::string> merge = {"--besd-flist", dir.file("list"), "--out", dir.file("m")};
        merge.insert(merge.end(), c.flags.begin(), c.flags.end());
        if (c.word == TestBesdWord::Sparse) merge.push_back("--geno-uni");
        RunResult m = run_zox(merge);
        ASSERT_EQ(m.status, 0) << m.out << m.err;
        for (const char* suffix : {".besd", ".summary"})
            EXPECT_EQ(read_file(dir.file(std::string("m") + suffix)), read_file(dir.file(std::string("r") + suffix)))
                << suffix;
        // The selection kept some pairs and left out others.
        const size_t kept = pairs_of(read_back_besd(dir.file("r"))).size();
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, pairs_of(d).size());
    }
}

}  // namespace
