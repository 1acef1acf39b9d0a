/*
 * Checks the writers of the .besd body and of the text tables beside it, mostly by writing a small
 * data set and taking it apart again. The binary files are read back by a separate test reader,
 * which exposes the raw header and offsets, and some of them also by the program's own loader.
 * Within a body the order of calls is fixed: fill a probe, end or write it, and finish once all
 * announced probes are done. Calls that break this order, or counts that do not fit, must end the
 * run with a message. The text tests compare whole files character by character.
 */
#include "data/besd_write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "data/summary_io.h"
#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/read_data_set.h"
#include "support/temp_files.h"

namespace {

// SNP 1 gets the missing frequency -9, so each data set has one "NA" in its .esi file for the
// loader to turn back into -9.
void write_tables(const std::string& prefix, int snps, int probes) {
    FileWriter esi, epi;
    ASSERT_TRUE(esi.open(prefix + ".esi"));
    ASSERT_TRUE(epi.open(prefix + ".epi"));
    for (int j = 0; j < snps; ++j) {
        const std::string name = "rs" + std::to_string(j);
        write_esi_line(esi, {1, name, 0, 1000 * (j + 1), "A", "G", j == 1 ? -9.0f : 0.25f});
    }
    for (int i = 0; i < probes; ++i) {
        const std::string name = "prb" + std::to_string(i);
        write_epi_line(epi, {2, name, 0, 500 + i, "GENE" + std::to_string(i), "+"});
    }
    close_together({&esi, &epi});
}

// Writes the gathered body as PREFIX.besd.
void write_sparse(const SparseBesdWriter& w, const std::string& prefix, int32_t sample_size) {
    // A failing ASSERT leaves only this helper, which is why its callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that they would go on to read a file that was never
    // written.
    FileWriter besd;
    ASSERT_TRUE(besd.open(prefix + ".besd", true));
    w.write(besd, sample_size);
    close_together({&besd});
}

// A dense body stores every pair of every probe, so an absent value must be written as a missing
// pair and not left out.
TEST(BesdWrite, DenseFileHasHeaderBlocksAndMissingPairs) {
    TempDir dir;
    const std::string prefix = dir.file("d");
    write_tables(prefix, 3, 2);
    FileWriter besd;
    ASSERT_TRUE(besd.open(prefix + ".besd", true));
    DenseBesdWriter w(besd, 3, 2, 500);
    // The writer reuses one probe's room. Clearing it before each probe marks all pairs missing,
    // so that values of the probe before do not carry over.
    w.clear_probe();
    w.set(0, 0.5f, 0.1f);
    w.set(2, -0.25f, 0.2f);
    EXPECT_TRUE(w.has_value(0));
    EXPECT_FALSE(w.has_value(1));
    w.write_probe();
    w.clear_probe();
    // SNP 0 had a value in the first probe, which was written just above; after the clearing it
    // must be gone.
    EXPECT_FALSE(w.has_value(0));
    w.set(1, 1.5f, 0.3f);
    w.write_probe();
    w.finish();
    close_together({&besd});

    ReadBackBesd r = read_back_besd(prefix);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.format_word, 5);
    EXPECT_EQ(r.sample_size, 500);
    // 64 bytes of header, then a beta and an SE of 4 bytes each for 3 SNPs in 2 probes: 64 + 48 =
    // 112.
    EXPECT_EQ(r.file_size, 64u + 8 * 3 * 2);
    EXPECT_EQ(r.reserved, std::vector<int32_t>(12, -9));
    // The test reader lists present pairs only, so SNP 1 is skipped and entry 1 is SNP 2.
    ASSERT_EQ(r.probes[0].size(), 2u);
    EXPECT_EQ(r.probes[0][1].snp, 2u);
    EXPECT_EQ(r.probes[0][1].beta, -0.25f);
    EXPECT_EQ(r.probes[0][1].se, 0.2f);
    ASSERT_EQ(r.probes[1].size(), 1u);
    EXPECT_EQ(r.probes[1][0].snp, 1u);

    // The loader keeps the full rows, so here the missing pair shows as an SE of -9.
    EqtlData e = read_data_set(prefix);
    ASSERT_TRUE(e.is_dense());
    EXPECT_EQ(e.dense_beta[0][0], 0.5f);
    EXPECT_EQ(e.dense_se[0][1], -9.0f);
    EXPECT_EQ(e.dense_beta[1][1], 1.5f);
    EXPECT_EQ(e.dense_se[1][1], 0.3f);
    EXPECT_EQ(e.snp_freq[1], -9.0f);  // written "NA"
}

// A sparse body holds only the pairs added, and the offsets alone tell which probe they belong to.
// An empty probe must therefore still be ended, or the later ones would move up by one.
TEST(BesdWrite, SparseFileKeepsEntryOrderAndEmptyProbes) {
    TempDir dir;
    const std::string prefix = dir.file("s");
    write_tables(prefix, 10, 3);
    SparseBesdWriter w(10, 3);
    w.add(7, 0.7f, 0.07f);  // rows stay in the order given: 7 before 3
    w.add(3, 0.3f, 0.03f);
    w.end_probe();
    w.end_probe();  // probe 1 stores nothing
    w.add(9, -0.9f, 0.09f);
    w.end_probe();
    EXPECT_EQ(w.value_count(), 6u);
    ASSERT_NO_FATAL_FAILURE(write_sparse(w, prefix, -9));

    ReadBackBesd r = read_back_besd(prefix);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.format_word, 3);
    EXPECT_EQ(r.sample_size, -9);
    EXPECT_EQ(r.value_count, 6u);
    // Two ends for each probe after the leading 0: probe 0 has betas up to 2 and SEs up to 4,
    // probe 1 repeats 4, and probe 2 ends at 5 and 6.
    EXPECT_EQ(r.offsets, (std::vector<uint64_t>{0, 2, 4, 4, 4, 5, 6}));
    // 72 bytes before the offsets, 7 offsets of 8 bytes, and 6 values that each take a 4-byte row
    // and a 4-byte float: 176 in all.
    EXPECT_EQ(r.file_size, 72u + 8 * 7 + 8 * 6);
    ASSERT_EQ(r.probes[0].size(), 2u);
    EXPECT_EQ(r.probes[0][0].snp, 7u);
    EXPECT_EQ(r.probes[0][0].beta, 0.7f);
    EXPECT_EQ(r.probes[0][0].se, 0.07f);
    EXPECT_EQ(r.probes[0][1].snp, 3u);
    EXPECT_TRUE(r.probes[1].empty());
    EXPECT_EQ(r.probes[2][0].beta, -0.9f);

    EqtlData e = read_data_set(prefix);
    ASSERT_TRUE(e.is_sparse());
    EXPECT_EQ(e.sparse_offsets, r.offsets);
    // The rows of a probe appear twice, once beside its betas and once beside its SEs.
    EXPECT_EQ(e.sparse_snp_index, (UnsetVector<uint32_t>{7, 3, 7, 3, 9, 9}));
    EXPECT_EQ(e.sparse_values, (UnsetVector<float>{0.7f, 0.3f, 0.07f, 0.03f, -0.9f, 0.09f}));
}

// Even without probes the offsets keep their leading 0, so the file has 72 + 8 = 80 bytes.
TEST(BesdWrite, SparseFileWithoutProbesOrValues) {
    TempDir dir;
    const std::string prefix = dir.file("z");
    write_tables(prefix, 2, 0);
    SparseBesdWriter w(2, 0);
    ASSERT_NO_FATAL_FAILURE(write_sparse(w, prefix, 42));
    ReadBackBesd r = read_back_besd(prefix);
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.value_count, 0u);
    EXPECT_EQ(r.offsets, std::vector<uint64_t>{0});
    EXPECT_EQ(r.file_size, 80u);
}

// Enough pairs to cross the storage chunks, in two probes whose halves both
// straddle a chunk end.
TEST(BesdWrite, SparseValuesAcrossStorageChunks) {
    TempDir dir;
    const std::string prefix = dir.file("big");
    // The first probe stores 700,000 pairs and the second every other SNP, 350,000. Whole numbers
    // of this size are exact in a float, so the values can be compared with ==.
    const uint32_t S = 700000;
    write_tables(prefix, static_cast<int>(S), 2);
    SparseBesdWriter w(S, 2);
    // Rows run downwards while the betas run upwards, so pairs that were shifted or put in order
    // at a chunk end would show.
    for (uint32_t j = 0; j < S; ++j) w.add(S - 1 - j, static_cast<float>(j), 1.0f + j);
    w.end_probe();
    for (uint32_t j = 0; j < S; j += 2) w.add(j, -static_cast<float>(j), 2.0f + j);
    w.end_probe();
    ASSERT_NO_FATAL_FAILURE(write_sparse(w, prefix, -9));
    ReadBackBesd r = read_back_besd(prefix);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.probes[0].size(), S);
    ASSERT_EQ(r.probes[1].size(), S / 2);
    // One flag gathers all comparisons, so a fault gives one failed check and not hundreds of
    // thousands.
    bool ok = true;
    for (uint32_t j = 0; j < S; ++j)
        ok &= r.probes[0][j].snp == S - 1 - j && r.probes[0][j].beta == static_cast<float>(j) &&
              r.probes[0][j].se == 1.0f + j;
    // Only even rows were added, so pair k of this probe is SNP 2k.
    for (uint32_t k = 0; k < S / 2; ++k)
        ok &= r.probes[1][k].snp == 2 * k && r.probes[1][k].beta == -static_cast<float>(2 * k) &&
              r.probes[1][k].se == 2.0f + 2 * k;
    EXPECT_TRUE(ok);
}

// Discarding drops the open pairs but does not end the probe: the single probe announced can still
// be filled and ended, and the two dropped pairs do not count.
TEST(BesdWrite, DiscardedProbeLeavesNothing) {
    SparseBesdWriter w(5, 1);
    w.add(1, 1, 1);
    w.add(2, 2, 2);
    EXPECT_EQ(w.open_pairs(), 2u);
    w.discard_probe();
    EXPECT_EQ(w.open_pairs(), 0u);
    w.add(4, 4, 4);
    w.end_probe();
    EXPECT_EQ(w.pair_count(), 1u);
}

// Each case runs under capture, which turns the end of the run into a status and a message to
// check. The expected text is only a part of the message.
TEST(BesdWrite, MisuseEndsTheRunWithAMessage) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void()> run;
        const char* message;
    };
    const std::string path = dir.file("x.besd");
    const std::vector<Case> cases = {
        {"snp beyond S", [] { SparseBesdWriter(3, 1).add(3, 0, 1); }, "SNP index 3 is not below the 3 SNPs"},
        {"open probe at write",
         [&] {
             // The probe is neither filled nor ended, so no probe counts as completed when write()
             // is called.
             SparseBesdWriter w(3, 1);
             FileWriter f;
             f.open(path, true);
             w.write(f, -9);
         },
         "0 of 1 probes completed"},
        {"too many probes",
         [] {
             SparseBesdWriter w(3, 1);
             w.end_probe();
             // Only one probe was announced, so the second end is the one refused.
             w.end_probe();
         },
         "more probes than the 1"},
        {"dense short",
         [&] {
             FileWriter f;
             f.open(path, true);
             // Both announced probes are still to be written when finish() is called.
             DenseBesdWriter(f, 2, 2, -9).finish();
         },
         "0 of 2 probes written"},
        {"header count",
         [&] {
             FileWriter f;
             f.open(path, true);
             // 2147483648 is one more than the largest signed 32-bit number, 2147483647, so the
             // count is refused and not wrapped to a negative one.
             write_besd_header(f, 3, -9, uint64_t{1} << 31, 1);
         },
         "cannot hold 2147483648 SNPs"},
    };
    for (const Case& c : cases) {
        Captured r = capture(c.run);
        EXPECT_TRUE(r.ended) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.name << ": " << r.message;
    }
}

// One style governs both tables, and it decides only how chromosomes, positions and frequencies
// that are missing or special are spelled.
TEST(BesdWrite, TextLinesFollowTheirStyle) {
    TempDir dir;
    struct Case {
        EsiLine esi;
        EpiLine epi;
        BesdTextStyle style;
        const char* esi_text;
        const char* epi_text;
    };
    // The default style keeps chromosome 23 as a number and writes a frequency of -9 as "NA"; the
    // letter style gives X, Y and "NA" for -9. The frequency -9.000001f is a different float from
    // -9 but prints as "-9" in six digits: NaMissing still takes it as missing, while
    // NaExactMissing writes the number.
    const std::vector<Case> cases = {
        {{23, "rs1", 0, 100, "A", "G", 0.25f},
         {24, "p1", 0, 200, "G1", "+"},
         {},
         "23\trs1\t0\t100\tA\tG\t0.25\n",
         "24\tp1\t0\t200\tG1\t+\n"},
        {{1, "rs2", 3, 5, "A", "C", -9.0f},
         {1, "p2", 0, 7, "G2", "-"},
         {},
         "1\trs2\t3\t5\tA\tC\tNA\n",
         "1\tp2\t0\t7\tG2\t-\n"},
        {{0, "rs3", 0, 0, "NA", "NA", -9.000001f},
         {0, "p3", 0, 0, "NA", "NA"},
         {ChrText::NaBelowOne, PositionText::NaBelowOne, FreqText::NaMissing},
         "NA\trs3\t0\tNA\tNA\tNA\tNA\n",
         "NA\tp3\t0\tNA\tNA\tNA\n"},
        {{23, "rs4", 0, -9, "T", "C", -9.000001f},
         {-9, "p4", 0, -9, "G4", "NA"},
         {ChrText::LettersNaMissing, PositionText::NaMissing, FreqText::NaExactMissing},
         "X\trs4\t0\tNA\tT\tC\t-9\n",
         "NA\tp4\t0\tNA\tG4\tNA\n"},
        {{24, "rs5", 0, 10, "T", "C", -9.0f},
         {2, "p5", 0, 0, "G5", "+"},
         {ChrText::LettersNaMissing, PositionText::Number, FreqText::Number},
         "Y\trs5\t0\t10\tT\tC\t-9\n",
         "2\tp5\t0\t0\tG5\t+\n"},
        {{1, "rs6", 0, 1, "A", "T", 1.0f / 3},
         {1, "p6", 0, 1, "G6", "+"},
         {},
         "1\trs6\t0\t1\tA\tT\t0.333333\n",
         "1\tp6\t0\t1\tG6\t+\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string p = dir.file("t" + std::to_string(i));
        FileWriter esi, epi;
        ASSERT_TRUE(esi.open(p + ".esi"));
        ASSERT_TRUE(epi.open(p + ".epi"));
        write_esi_line(esi, cases[i].esi, cases[i].style);
        write_epi_line(epi, cases[i].epi, cases[i].style);
        close_together({&esi, &epi});
        EXPECT_EQ(read_file(p + ".esi"), cases[i].esi_text) << i;
        EXPECT_EQ(read_file(p + ".epi"), cases[i].epi_text) << i;
    }
}

// The table lines must match printf character for character, with %g for the frequency, so the
// same line is built with snprintf and whole files are compared.
TEST(BesdWrite, FrequenciesAndNumbersAreWrittenAsPrintfWritesThem) {
    TempDir dir;
    std::mt19937 rng(11);
    // The fixed values sit where %g changes form: 123456 stays plain, 1234567 becomes 1.23457e+06,
    // small values take an exponent, and 1e-45f is the smallest float above zero.
    std::vector<float> freqs = {1e-5f, 1.234567e6f, 0.1f, 1.0f, 0.0f, 123456.0f, 1234567.0f, 9.9999999e-5f, 1e-45f};
    // Scaling by powers of two from -40 to 19 spreads the random values over many magnitudes. None
    // is negative, so none can be taken for a missing frequency.
    for (int i = 0; i < 2000; ++i)
        freqs.push_back(std::ldexp(static_cast<float>(rng() % 100000) / 7.0f, static_cast<int>(rng() % 60) - 40));
    std::string want;
    FileWriter esi;
    ASSERT_TRUE(esi.open(dir.file("f.esi")));
    for (size_t i = 0; i < freqs.size(); ++i) {
        // The chromosome may come out negative and must then be written as it is, because the
        // default style does not treat it as missing. The shift keeps the position at zero or
        // above.
        const int chr = static_cast<int>(rng()), bp = static_cast<int>(rng() >> 1);
        write_esi_line(esi, {chr, "s", -static_cast<int>(i), bp, "A", "C", freqs[i]}, {});
        char line[128];
        std::snprintf(line, sizeof line, "%d\ts\t%d\t%d\tA\tC\t%g\n", chr, -static_cast<int>(i), bp,
                      static_cast<double>(freqs[i]));
        want += line;
    }
    esi.close();
    EXPECT_EQ(read_file(dir.file("f.esi")), want);
}

// The three lines cover a probe with all parts, one with none, and one with two trans regions but
// no other SNPs.
TEST(BesdWrite, SummaryHeaderAndLines) {
    TempDir dir;
    FileWriter f;
    ASSERT_TRUE(f.open(dir.file("o.summary")));
    // The threshold is a float widened to double; at six decimals its rounding error does not
    // show, and it prints as 5.000000e-08.
    write_selection_summary_header(f, 2000, 1000, static_cast<double>(5e-8f), 1e-5);
    const std::vector<SummaryRegion> regions = {{2, 100, 900, 7}};
    // The cis part has no chromosome of its own: the writer repeats the probe's, here 1.
    write_selection_summary_line(f, {"P1", 1, 500, 2, 450, 550, &regions, 1});
    // A cis count of 0, a null region list and a count of 0 others each leave their brackets
    // empty; the brackets are still written, so the columns stay in place.
    write_selection_summary_line(f, {"P2", 3, 7, 0, 0, 0, nullptr, 0});
    const std::vector<SummaryRegion> two = {{4, 0, 10, 1}, {5, 20, 30, 0}};
    // Each trans region gets its own angle brackets and tab, and one with 0 SNPs is still listed.
    write_selection_summary_line(f, {"P3", 23, 9, 1, 9, 9, &two, 0});
    close_together({&f});
    EXPECT_EQ(read_file(dir.file("o.summary")),
              "cis-window:\t2000Kb\ntrans-window:\t1000Kb\np-value threshold of trans:\t5.000000e-08\n"
              "p-value threshold of others:\t1.000000e-05\n"
              "\ncis region is indicated by [Chr, Start bp, End bp, nsnp];\n"
              "trans region is indicated by <Chr, Start bp, End bp, nsnp>;\n"
              "the number of other SNPs selected is indicated by (NumSNPs beyond cis and trans).\n"
              "\n{ProbeID, ProbeChr, ProbeBP}\t[Chr,cis_startBP,cis_endBP,NumSNPs]\t"
              "<Chr,trans_startBP,trans_endBP,NumSNPs>\t(NumSNPs)\n"
              "{P1,1,500}\t[1,450,550,2]\t<2,100,900,7>\t(1)\n"
              "{P2,3,7}\t[]\t<>\t()\n"
              "{P3,23,9}\t[23,9,9,1]\t<4,0,10,1>\t<5,20,30,0>\t()\n");
}

}  // namespace
