/*
 * Checks how the readers of .besd files refuse bad input. The tests write good data sets to a
 * temporary directory, damage chosen bytes in many of them, read them back with process endings
 * caught by capture, and compare the exact message and how the run ended. The tables beside the
 * binary are read first, because their SNP and probe counts are what the binary is checked
 * against. The later tests cover failures of the include lists, a sparse read that retains no
 * value, and a probe reader that takes only row ids and SEs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "common/file_checks.h"
#include "data/besd_format.h"
#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
TestQtlData fixture() {
    TestQtlData d = make_test_qtl_data(4, 6, 11, 0.7);
    // An SE other than -9 marks a stored value. Without this one the last probe could be empty,
    // and the patches of its offsets below need it to hold something.
    d.se[3][5] = 0.02f;  // the last probe stores SNP 5
    return d;
}

// Reads the whole data set at prefix (tables first) and reports how it ended.
Captured read_all(const std::string& prefix, bool verbose = true, int threads = 1) {
    EqtlData e;
    // Failure in the tables would be a fault of the setup, so it is checked here and only the
    // ending of the binary read is returned.
    Captured t = capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
    });
    EXPECT_FALSE(t.ended) << t.message;
    return capture([&] { read_besd_file(e, prefix + ".besd", verbose, threads); });
}

uint64_t stored_values(const TestQtlData& d) {
    uint64_t v = 0;
    for (const auto& row : d.se)
        for (float s : row) v += s != -9.0f ? 2 : 0;
    return v;
}

std::string u64_bytes(uint64_t v) { return std::string(reinterpret_cast<char*>(&v), 8); }

// For endings that carry ErrorKind::Exit: status 1 and a message meant for standard output, not
// standard error.
void expect_exit(const Captured& r, const std::string& message, const std::string& what) {
    EXPECT_TRUE(r.ended) << what;
    EXPECT_EQ(r.kind, ErrorKind::Exit) << what;
    EXPECT_FALSE(r.to_stderr) << what;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.message, message) << what;
}
}  // namespace

TEST(BesdChecks, FileSizeMustMatchEveryWord) {
    const TestQtlData d = fixture();
    const uint64_t v = stored_values(d);
    TempDir dir;
    struct Case {
        TestBesdWord word;
        int extra;          // bytes added (+) or cut (-)
        std::string parts;  // the expected-size parts after the actual size
        bool new_sparse;    // "ruined" message, else the old-format check message
    };
    // Four probes have 2 * 4 + 1 = 9 column offsets, of 8 bytes (72) or, in the old formats, 4
    // bytes (36).
    const std::string o64 = std::to_string(8 * 9), o32 = std::to_string(4 * 9);
    const std::string vv = std::to_string(4 * v);
    // The parts are header, value count, offsets, row ids and values. A dense file has only the
    // header and 2 * 4 * 6 floats, 192 bytes: cut by one byte, it is 255 bytes against 64 + 192 =
    // 256.
    const std::vector<Case> cases = {
        {TestBesdWord::Dense, -1, " 64 + 192 \n", true},
        {TestBesdWord::Dense, 1, " 64 + 192 \n", true},
        {TestBesdWord::LegacyDense, -4, " 4 + 192 \n", true},
        {TestBesdWord::Sparse, 1, " 64 + 8 + " + o64 + " + " + vv + " + " + vv + " \n", true},
        {TestBesdWord::LegacySparse, -1, " 4 + 8 + " + o64 + " + " + vv + " + " + vv + " \n", true},
        {TestBesdWord::OldSparseInt, 1, " 4 + 8 + " + o32 + " + " + vv + " + " + vv + " \n", false},
        {TestBesdWord::OldSparseFloat, -2, " 4 + 4 + " + o32 + " + " + vv + " + " + vv + " \n", false},
    };
    for (const auto& c : cases) {
        const std::string prefix = dir.file(test_word_name(c.word));
        write_test_besd_set(prefix, d, c.word);
        std::string bytes = test_besd_bytes(d, c.word);
        if (c.extra > 0)
            bytes += std::string(c.extra, '\0');
        else
            bytes.resize(bytes.size() - static_cast<size_t>(-c.extra));
        // The tables stay good; only the .besd is replaced by the damaged bytes.
        write_file(prefix + ".besd", bytes);
        Captured r = read_all(prefix);
        const std::string file = prefix + ".besd";
        EXPECT_NE(r.out.find("The file size is " + std::to_string(bytes.size()) + c.parts), std::string::npos)
            << test_word_name(c.word) << "\n"
            << r.out;
        expect_exit(r,
                    c.new_sparse ? "ERROR: wrong value number. File " + file + " is ruined.\n"
                                 : "ERROR: failed in binary file check.\n",
                    test_word_name(c.word));
    }
}

TEST(BesdChecks, SparseStructureIsCheckedBeforeUse) {
    const TestQtlData d = fixture();
    const uint64_t v = stored_values(d);
    // Word 3 layout for S = 6, P = 4: V at 64, offsets[9] at 72, rows at 144.
    const uint64_t off = 72, rows = 144;
    // Probe p keeps its effects at o[2p] to o[2p + 1] and its SEs from there to o[2p + 2], counted
    // in values, not bytes.
    uint64_t o[9];
    std::string good = test_besd_bytes(d, TestBesdWord::Sparse);
    std::memcpy(o, good.data() + off, sizeof o);
    ASSERT_GT(o[1], o[0]);
    ASSERT_GT(o[8], o[7]);
    struct Patch {
        std::string name;
        uint64_t at;
        std::string bytes;
        std::string problem;
        // Damage to one half alone would make the halves differ, so reaching another check can
        // take the same change in both.
        uint64_t at2 = 0;  // a second patch when bytes2 is not empty
        std::string bytes2 = "";
    };
    uint32_t s_bad = 6, other_row = 0;
    uint32_t first_row;
    std::memcpy(&first_row, good.data() + rows, 4);
    // A valid id that differs from the first row, so that the range check passes and the
    // comparison of the halves fails.
    other_row = first_row == 0 ? 1 : 0;
    // Each patch targets one rule. For the last offset, lowering o[7] by 1 and o[8] by 2 leaves
    // both halves of probe 3 one shorter but equal, so only the total is wrong. For unequal
    // halves, lowering o[1] alone makes the effects one shorter and the SEs one longer.
    const std::vector<Patch> patches = {
        {"first offset", off, u64_bytes(1), "The first column offset of the file is not 0."},
        {"decreasing", off + 8, u64_bytes(o[2] + 1), "The column offsets of probe 0 decrease."},
        {"unequal halves", off + 8, u64_bytes(o[1] - 1), "The effect and SE halves of probe 0 differ in length."},
        {"last offset", off + 7 * 8, u64_bytes(o[7] - 1) + u64_bytes(o[8] - 2),
         "The last column offset of the file differs from its value count."},
        {"row beyond S", rows, std::string(reinterpret_cast<char*>(&s_bad), 4),
         "Probe 0 stores row id 6, beyond the 6 SNPs."},
        // Probe 0's last SNP, in both halves: a rising list is checked at its end.
        {"last row beyond S", rows + 4 * (o[1] - 1), std::string(reinterpret_cast<char*>(&s_bad), 4),
         "Probe 0 stores row id 6, beyond the 6 SNPs.", rows + 4 * (o[2] - 1),
         std::string(reinterpret_cast<char*>(&s_bad), 4)},
        {"SE half rows differ", rows + 4 * o[1], std::string(reinterpret_cast<char*>(&other_row), 4),
         "The SE half of probe 0 lists other SNPs than its effects."},
        // Probe 0's second SNP made its first in both halves.
        {"a SNP stored twice", rows + 4, std::string(reinterpret_cast<char*>(&first_row), 4),
         "Probe 0 stores row id " + std::to_string(first_row) + " (line " + std::to_string(first_row + 1) +
             " of the .esi) twice.",
         rows + 4 * o[1] + 4, std::string(reinterpret_cast<char*>(&first_row), 4)},
    };
    ASSERT_GE(o[1] - o[0], 2u);
    // Probe 0 stores its rows rising, as the writers do, so the patches meet the readers' quick check.
    std::vector<uint32_t> rows0(o[1] - o[0]);
    std::memcpy(rows0.data(), good.data() + rows, 4 * rows0.size());
    ASSERT_EQ(std::adjacent_find(rows0.begin(), rows0.end(), std::greater_equal<uint32_t>()), rows0.end());
    TempDir dir;
    const std::string prefix = dir.file("s");
    write_test_besd_set(prefix, d, TestBesdWord::Sparse);
    const std::string file = prefix + ".besd";
    for (const auto& p : patches) {
        std::string bytes = good;
        // Replacing as many bytes as are written keeps the file length, so the size check passes
        // and the structure checks are reached.
        bytes.replace(p.at, p.bytes.size(), p.bytes);
        if (!p.bytes2.empty()) bytes.replace(p.at2, p.bytes2.size(), p.bytes2);
        write_file(file, bytes);
        const std::string ruined = p.problem + "\nERROR: wrong value number. File " + file + " is ruined.\n";
        // The message must be the same at each thread count; 7 is more than the 4 probes.
        for (int threads : {1, 2, 7})
            expect_exit(read_all(prefix, true, threads), ruined,
                        p.name + " (whole read on " + std::to_string(threads) + " threads)");
        // A partial read that touches the damaged probe refuses it too.
        EqtlData e;
        capture([&] {
            read_esi_file(e, prefix + ".esi", false);
            read_epi_file(e, prefix + ".epi", false);
        });
        // Probes 0 and 3 are where the patched entries lie, and leaving out 1 and 2 makes the read
        // partial.
        e.probe_include = {0, 3};
        e.snp_include = {0, 1, 2, 3, 4, 5};
        expect_exit(capture([&] { read_besd_file(e, file, true); }), ruined, p.name + " (partial)");
    }
    (void)v;
}

TEST(BesdChecks, FloatWordCountsBeyond24BitsAreRefused) {
    const TestQtlData d = fixture();
    TempDir dir;
    const std::string prefix = dir.file("f");
    write_test_besd_set(prefix, d, TestBesdWord::OldSparseFloat);
    const std::string good = test_besd_bytes(d, TestBesdWord::OldSparseFloat);
    struct Case {
        std::string name;
        uint64_t at;
        float value;
        std::string problem;
    };
    // The count is at byte 4, after the format word, and the float offsets start at byte 8. A
    // float cannot hold 2^24 + 1, so 2^24 + 2 = 16777218 is the first value beyond the limit that
    // can be stored.
    const std::vector<Case> cases = {
        {"count 2^24 + 2", 4, 16777218.0f, "The value count of the file is not a whole number up to 2^24."},
        {"count not whole", 4, 2.5f, "The value count of the file is not a whole number up to 2^24."},
        {"negative offset", 8, -1.0f, "Column offset 0 of the file is not a whole number up to 2^24."},
        {"offset NaN", 12, std::nanf(""), "Column offset 1 of the file is not a whole number up to 2^24."},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        std::memcpy(&bytes[c.at], &c.value, 4);
        write_file(prefix + ".besd", bytes);
        expect_exit(read_all(prefix), c.problem + "\nERROR: wrong value number. File " + prefix + ".besd is ruined.\n",
                    c.name);
    }
}

TEST(BesdChecks, WordsHeadersAndOpening) {
    const TestQtlData d = fixture();
    TempDir dir;
    const std::string prefix = dir.file("h");
    const std::string file = prefix + ".besd";
    write_test_besd_set(prefix, d, TestBesdWord::Dense, 500);
    const std::string good = test_besd_bytes(d, TestBesdWord::Dense, 500);
    const std::string snp_msg =
        "ERROR: The SNPs in your .esi file are not in consistency with the one in .besd file " + file + ".\n";
    const std::string probe_msg =
        "ERROR: The probes in your .epi file are not in consistency with the one in .besd file " + file + ".\n";
    struct Case {
        std::string name;
        std::vector<std::pair<uint64_t, int32_t>> patches;
        std::string error;
    };
    // Byte 0 holds the format word, byte 8 the SNP count (6) and byte 12 the probe count (4). With
    // both counts wrong the SNP message wins, so that check comes first.
    const std::vector<Case> cases = {
        {"integer 1 is no word",
         {{0, 1}},
         "ZOX doesn't support this format. Please use NEBO to transform it to ZOX format.\n"},
        {"SNP count", {{8, 7}}, snp_msg},
        {"probe count", {{12, 3}}, probe_msg},
        {"both counts", {{8, -1}, {12, 0}}, snp_msg},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        for (auto [at, value] : c.patches) std::memcpy(&bytes[at], &value, 4);
        write_file(file, bytes);
        Captured r = read_all(prefix);
        expect_exit(r, c.error, c.name);
        EXPECT_EQ(r.out.find("to be included"), std::string::npos) << c.name;
    }
    // The explicit length keeps the zero byte, which would otherwise end the string.
    write_file(file, std::string("\x05\x00", 2));
    expect_exit(read_all(prefix),
                "The file is shorter than its format word.\nERROR: wrong value number. File " + file + " is ruined.\n",
                "two-byte file");
    // Forty bytes hold the format word and both counts but not the whole header.
    write_file(file, good.substr(0, 40));
    expect_exit(
        read_all(prefix),
        "The file is shorter than its 64-byte header.\nERROR: wrong value number. File " + file + " is ruined.\n",
        "cut header");
    // The tables remain, so the reads before it succeed and opening the binary is what fails.
    // Unlike the refusals above, this goes to standard error, so expect_exit does not fit.
    std::remove(file.c_str());
    Captured r = read_all(prefix);
    EXPECT_TRUE(r.ended && r.to_stderr && r.status == 1);
    EXPECT_EQ(r.message, file + ": Couldn't open file No such file or directory\n");
}

TEST(BesdChecks, IncludeListFailuresAreThrownMessages) {
    const TestQtlData d = fixture();
    TempDir dir;
    const std::string prefix = dir.file("i");
    write_test_besd_set(prefix, d, TestBesdWord::Sparse);
    struct Case {
        std::vector<int> probes, snps;
        std::string message;
    };
    // These failures are of kind Message, not Exit. In the last case index 2 is listed twice,
    // which is reported by the SNP's name.
    const std::vector<Case> cases = {
        {{}, {0}, "Error: No probe is retained for analysis."},
        {{0}, {}, "Error: No SNP is retained for analysis."},
        {{0, 1}, {2, 0, 2}, "Error: Duplicated SNP IDs found: \"rs2\"."},
    };
    for (const auto& c : cases) {
        EqtlData e;
        capture([&] {
            read_esi_file(e, prefix + ".esi", false);
            read_epi_file(e, prefix + ".epi", false);
        });
        e.probe_include = c.probes;
        e.snp_include = c.snps;
        Captured r = capture([&] { read_besd_file(e, prefix + ".besd", true); });
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.kind, ErrorKind::Message);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(BesdChecks, SparseReadWithoutValuesStaysSparse) {
    TestQtlData d = make_test_qtl_data(3, 4, 5, 1.0);
    for (int p = 0; p < 3; ++p) d.se[p][3] = -9.0f;  // nobody stores SNP 3
    TempDir dir;
    const std::string prefix = dir.file("e");
    write_test_besd_set(prefix, d, TestBesdWord::Sparse);
    EqtlData e;
    capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
    });
    e.snp_include = {3};
    Captured r = capture([&] { read_besd_file(e, prefix + ".besd", false); });
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_TRUE(e.is_sparse());
    EXPECT_EQ(e.value_num, 0u);
    // Three probes need 2 * 3 + 1 = 7 offsets; all stay 0 because nothing is stored.
    EXPECT_EQ(e.sparse_offsets, std::vector<uint64_t>(7, 0));
    EXPECT_TRUE(e.dense_se.empty());
    // The null-probe filter sees a sparse record and removes every probe.
    TempDir cwd;
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The log goes to the working directory, so the test moves to a temporary one, and back before
    // it checks the results.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    r = capture([&] { filter_null_probes(e); });
    EXPECT_EQ(chdir(old), 0);
    EXPECT_TRUE(e.probe_include.empty());
    EXPECT_EQ(read_file(cwd.file("chr1.nullprobes.log")), "prb0\nprb1\nprb2\n");
    EXPECT_EQ(r.out, "\nfiltering out the probes with no value...\n0 probes to be included.\n");
}

TEST(BesdChecks, TheRowsAndSesOfAProbeAreTheFullReadsAndCheckedToo) {
    const TestQtlData d = fixture();
    TempDir dir;
    const std::string file = dir.file("s.besd");
    for (TestBesdWord w : all_test_besd_words()) {
        if (!test_word_is_sparse(w)) continue;
        SCOPED_TRACE(test_word_name(w));
        write_file(file, test_besd_bytes(d, w));
        BinaryReader r;
        ASSERT_TRUE(r.open(file));
        BesdLayout l;
        ASSERT_FALSE(capture([&] { check_besd(r, 6, 4, l, false); }).ended);
        std::vector<uint32_t> rows, some_rows;
        std::vector<float> values, ses;
        for (uint64_t p = 0; p < 4; ++p) {
            read_sparse_probe(r, l, p, rows, values);
            read_sparse_probe_rows_and_ses(r, l, p, some_rows, ses);
            // rows and values hold the effects' half and then the SEs' half, each of n entries;
            // the second reader returns the ids once, and the SEs alone.
            const size_t n = rows.size() / 2;
            EXPECT_EQ(some_rows, std::vector<uint32_t>(rows.begin(), rows.begin() + static_cast<long>(n)));
            EXPECT_EQ(ses, std::vector<float>(values.begin() + static_cast<long>(n), values.end()));
        }
    }
    // A row beyond S in the effects' half.
    std::string bytes = test_besd_bytes(d, TestBesdWord::Sparse);
    const uint32_t bad = 6;
    // The row ids start at 64 + 8 + 72 = 144, so this is the first id of probe 0.
    bytes.replace(144, 4, std::string(reinterpret_cast<const char*>(&bad), 4));
    write_file(file, bytes);
    BinaryReader r;
    ASSERT_TRUE(r.open(file));
    BesdLayout l;
    // The bad row is expected to pass here, as the call is not captured; it is found when the
    // probe is read.
    check_besd(r, 6, 4, l, false);
    std::vector<uint32_t> rows;
    std::vector<float> ses;
    expect_exit(
        capture([&] { read_sparse_probe_rows_and_ses(r, l, 0, rows, ses); }),
        "Probe 0 stores row id 6, beyond the 6 SNPs.\nERROR: wrong value number. File " + file + " is ruined.\n",
        "row beyond S");
}
