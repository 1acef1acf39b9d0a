// Unit tests of the LD file layout, its readers and the LD reference SNP table.
#include "genotype/ld_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "common/text_io.h"
#include "data/data_set_output.h"
#include "genotype/bfile.h"
#include "support/capture.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// Appends the object bytes of v as they lie in memory, so the type sets the field width. Callers
// name it outright, as in put<int32_t>, where the argument has another type: values.size() must
// take 8 bytes and the header words 4.
template <class T>
void put(std::string& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(v));
}

// An LD file written by hand from its offsets and values.
std::string bld_bytes(int kind, const std::vector<uint64_t>& off, const std::vector<float>& values) {
    std::string out;
    put<int32_t>(out, kind);
    put<int32_t>(out, 10);
    put<int32_t>(out, static_cast<int32_t>(off.size() - 1));
    put<int32_t>(out, 4000);
    // Twelve filler words bring the header to 64 bytes; the last of them is the header[15] that a
    // reader test expects to be -9.
    for (int i = 0; i < 12; ++i) put<int32_t>(out, -9);
    put<uint64_t>(out, values.size());
    for (uint64_t o : off) put(out, o);
    for (float v : values) put(out, v);
    return out;
}

// Row i is named r<i> and sits at 1000 + i * gap, so with the default gap r0 is at 1 Kb and r4 at
// 5 Kb. Names restart at r0 in each call, so the text of two calls can't be joined in one file
// without duplicate names.
std::string esi_lines(int n, int chr = 1, int gap = 1000) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::to_string(chr) + "\tr" + std::to_string(i) + "\t0\t" + std::to_string(1000 + i * gap) +
               "\tA\tG\t0.5\n";
    return out;
}

// Fills only the chromosome, position, row selection and SNP count, with every row included in the
// given order. Other fields keep their defaults, so the record suits the layout computation and
// not code that needs genotypes.
BfileData layout_record(const std::vector<std::pair<int, int>>& chr_bp) {
    BfileData b;
    for (size_t i = 0; i < chr_bp.size(); ++i) {
        b.snp_chr.push_back(chr_bp[i].first);
        b.snp_bp.push_back(chr_bp[i].second);
        b.snp_include.push_back(static_cast<int>(i));
    }
    b.snp_num = static_cast<int>(chr_bp.size());
    return b;
}

}  // namespace

// off[i + 1] - off[i] is the number of partners of SNP i. Three SNPs 1 Mb apart in a 4000 Kb
// window have 2, 1 and 0 partners, hence {0, 2, 3, 3}.
TEST(BldLayout, CountsFollowingSnpsWithinTheWindow) {
    struct Case {
        std::vector<std::pair<int, int>> snps;
        int wind_kb;
        std::vector<uint64_t> offsets;
        // In these cases the ring is the smallest power of two not below the largest partner count
        // plus 2: 0 partners give 2, 1 or 2 give 4, and 4 give 8.
        int ring;
    } cases[] = {
        {{{1, 1000000}, {1, 2000000}, {1, 3000000}}, 4000, {0, 2, 3, 3}, 4},
        {{{1, 1000000}, {1, 2000000}, {1, 3000000}}, 1000, {0, 1, 2, 2}, 4},  // bound included
        {{{1, 1000000}, {1, 2000000}, {1, 3000000}}, 999, {0, 0, 0, 0}, 2},
        {{{1, 100}, {2, 100}, {3, 100}}, 4000, {0, 0, 0, 0}, 2},  // own chromosome each
        {{{1, 100}}, 4000, {0, 0}, 2},
        {{}, 4000, {0}, 2},
        {{{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}, 4000, {0, 4, 7, 9, 10, 10}, 8},
        {{{1, 0}, {1, 500}, {1, 1000}, {1, 5000}, {2, 5000}}, 1, {0, 2, 3, 3, 3, 3}, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> off;
        EXPECT_EQ(compute_bld_pair_layout(layout_record(c.snps), c.wind_kb, off), c.ring);
        EXPECT_EQ(off, c.offsets);
    }
}

// The counts made in pieces on several threads are those of one thread: a
// piece that starts inside the window of the SNP before it, SNPs out of
// position order inside a piece and at the start of one, a chromosome that
// begins there.
TEST(BldLayout, PiecesOnThreadsCountAsOneThread) {
    constexpr int kSnps = 20000, kGap = 100, kWindKb = 1;  // about ten partners each
    constexpr int kEdge = kSnps / 2;                       // where a piece starts on 2 and on 7 threads
    struct Case {
        const char* name;
        // The moves out of order at the piece start land exactly on the window bound. Row kEdge -
        // 1 is at 999900, row kEdge goes to 1000900 and row kEdge + 1 to 998900, each 1000 bases
        // from it. Inside a piece, row 777 falls back from 77700 to 70000 and row 778 jumps from
        // 77800 to 90000.
        std::vector<std::pair<int, int>> moved;  // row, new position
        int new_chr_from;                        // rows from here on chromosome 2 (0: none)
        bool sorted;
    };
    const std::vector<Case> cases = {
        {"in order", {}, 0, true},
        {"chromosome 2 from a piece start", {}, kEdge, true},
        {"out of order at a piece start",
         {{kEdge, kGap * (kEdge - 1) + 1000}, {kEdge + 1, kGap * (kEdge - 1) - 1000}},
         0,
         false},
        {"out of order inside a piece", {{777, kGap * 700}, {778, kGap * 900}}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> snps;
        for (int i = 0; i < kSnps; ++i) snps.push_back({c.new_chr_from > 0 && i >= c.new_chr_from ? 2 : 1, kGap * i});
        // Positions are overwritten after the regular grid is built, so a moved row keeps its
        // index and chromosome and only the position order breaks.
        for (const auto& [row, bp] : c.moved) snps[static_cast<size_t>(row)].second = bp;
        const BfileData b = layout_record(snps);
        std::vector<uint64_t> one;
        // The run on one thread is the reference for both the offsets and the ring size; the runs
        // on 2 and 7 threads must reproduce it exactly.
        const int ring = compute_bld_pair_layout(b, kWindKb, one, 1);
        for (int threads : {2, 7}) {
            std::vector<uint64_t> many;
            EXPECT_EQ(compute_bld_pair_layout(b, kWindKb, many, threads), ring) << c.name;
            EXPECT_TRUE(many == one) << c.name << ", " << threads << " threads";
        }
        // The scan below stops at the first SNP outside the window, which gives the full count
        // only when positions ascend. Cases out of order are therefore compared with the single
        // thread alone.
        if (!c.sorted) continue;
        // In position order: each SNP pairs with the SNPs after it on its
        // chromosome up to the window's end.
        std::vector<uint64_t> want(kSnps + 1, 0);
        for (int p = 0; p < kSnps; ++p) {
            int q = p + 1;
            while (q < kSnps && snps[q].first == snps[p].first && snps[q].second - snps[p].second <= 1000 * kWindKb)
                ++q;
            // q is one past the last partner. For p = 0 the scan stops at q = 11, as 1100 exceeds
            // 1000, which leaves 10 partners; the last SNP has q = kSnps and gets 0.
            want[p + 1] = want[p] + static_cast<uint64_t>(q - p - 1);
        }
        EXPECT_TRUE(one == want) << c.name;
        EXPECT_EQ(ring, 16) << c.name;
    }
}

// Each pair is stored once, under its earlier row, so the readers must find it from either side.
// The four values are 0.5 for rows (0, 1), -0.25 for (0, 2), 0.75 for (1, 2) and 0.125 for (3, 4).
TEST(BldReaders, UnstoredPairsReadZeroAndTheSameSnpOne) {
    TempDir dir;
    // Five SNPs; row 0 stores 1, 2; row 1 stores 2; row 3 stores 4.
    const std::vector<uint64_t> off = {0, 2, 3, 3, 4, 4};
    write_file(dir.file("l.bld"), bld_bytes(0, off, {0.5f, -0.25f, 0.75f, 0.125f}));
    write_file(dir.file("l.esi"), esi_lines(5));
    LdSnpInfo info;
    read_ld_esi_file(info, dir.file("l.esi"));
    std::vector<int32_t> header;
    // The SNP table is read first because the LD file is opened against it. Opening also fills
    // info.pair_offsets, which the later reads use, and hands back a handle the caller closes.
    std::FILE* f = open_bld_file(info, dir.file("l.bld"), header);
    EXPECT_EQ(header[0], 0);
    EXPECT_EQ(header[15], -9);
    EXPECT_EQ(info.pair_offsets, off);
    std::vector<int32_t> words;
    read_bld_header(dir.file("l.bld"), words);
    EXPECT_EQ(words, header);
    std::vector<float> v;
    // The number after the list is the place in the list of the SNP whose LD is wanted, not a row.
    // Here place 1 is row 1: its 0.5 comes from row 0's values and its 0.75 from its own.
    read_bld_ld_vector(info, f, {0, 1, 2, 3, 4}, 1, v);
    EXPECT_EQ(v, (std::vector<float>{0.5f, 1.0f, 0.75f, 0.0f, 0.0f}));
    // Place 0 is now row 4, which stores nothing itself. The 0.125 is found under row 3, and the
    // pair with row 0 isn't stored and reads 0.
    read_bld_ld_vector(info, f, {4, 3, 0}, 0, v);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.125f, 0.0f}));
    read_bld_ld_vector(info, f, {}, 0, v);
    EXPECT_TRUE(v.empty());
    Eigen::MatrixXd m;
    // The list is out of order and names row 0 twice. The two copies are the same SNP, so entries
    // (0, 3) and (3, 0) must be 1 and their rows and columns equal.
    read_bld_ld_matrix(m, info, f, {0, 2, 1, 0}, false);
    Eigen::Matrix4d expected;
    expected << 1, -0.25, 0.5, 1,  //
        -0.25, 1, 0.75, -0.25,     //
        0.5, 0.75, 1, 0.5,         //
        1, -0.25, 0.5, 1;
    EXPECT_EQ(m, expected);
    read_bld_ld_matrix(m, info, f, {1, 2}, true);
    // The root is taken in single precision and then widened. A root taken in double would differ
    // by far more than EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(m(0, 1), static_cast<double>(std::sqrt(0.75f)));  // root of the stored float
    // These two readers return just the values stored under a row, without the 1 for the SNP
    // itself or partners from earlier rows. Row 2 has offsets 3 and 3, so its result is empty.
    read_bld_snp_values_by_name(info, f, "r0", v);
    EXPECT_EQ(v, (std::vector<float>{0.5f, -0.25f}));
    read_bld_snp_values_by_index(info, f, 2, v);
    EXPECT_TRUE(v.empty());
    // Positions address snp_include, not rows.
    extract_ld_snps_by_kb_range(info, 1, 2, 5);  // rows 1 .. 4
    // Positions 0 and 1 now mean rows 1 and 2, whose stored value is 0.75. Taken as rows 0 and 1
    // they would give 0.5.
    read_bld_ld_vector(info, f, {0, 1}, 0, v);
    EXPECT_EQ(v, (std::vector<float>{1.0f, 0.75f}));
    std::fclose(f);
}

// The bounds -1 and 1 themselves are accepted. NaN needs its own case because every ordered
// comparison with it is false, so a test for "below -1 or above 1" would let it through.
TEST(BldReaders, StoredValuesOutsideTheUnitRangeAreRefused) {
    TempDir dir;
    const std::vector<uint64_t> off = {0, 1, 2, 2};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        bool refused;
    } cases[] = {{1.0f, false}, {-1.0f, false}, {1.5f, true}, {-2.0f, true}, {nan, true}};
    for (const Case& c : cases) {
        // With offsets {0, 1, 2, 2} the tested value belongs to rows (0, 1) and 0.25 to rows (1,
        // 2), so a refusal can only come from the tested value.
        write_file(dir.file("l.bld"), bld_bytes(1, off, {c.value, 0.25f}));
        write_file(dir.file("l.esi"), esi_lines(3));
        LdSnpInfo info;
        read_ld_esi_file(info, dir.file("l.esi"));
        std::vector<int32_t> header;
        // Opening lies outside thrown_text because it must succeed for every case: the range is
        // checked when values are read.
        std::FILE* f = open_bld_file(info, dir.file("l.bld"), header);
        Eigen::MatrixXd m;
        const std::string err = thrown_text([&] { read_bld_ld_matrix(m, info, f, {0, 1, 2}, false); });
        std::fclose(f);
        if (c.refused)
            EXPECT_NE(err.find("outside [-1, 1]. The file is broken."), std::string::npos) << c.value;
        else
            EXPECT_EQ(err, "") << c.value;
    }
}

// Past the truncated and lengthened files, each case breaks one rule and keeps the file size in
// step with the stored count, so the intended check has to catch it. In {0, 0, 0, 2, 2}, for
// example, row 2 claims two partners though only row 3 follows it.
TEST(BldReaders, RejectBrokenFiles) {
    TempDir dir;
    write_file(dir.file("l.esi"), esi_lines(4));
    // This file is 124 bytes: 64 of header, 8 of count, 40 for five offsets and 12 for three
    // values. Cutting it at 64 thus leaves the header words without the count.
    const std::string good = bld_bytes(1, {0, 2, 3, 3, 3}, {0.1f, 0.2f, 0.3f});
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"one byte short", good.substr(0, good.size() - 1), "is broken!"},
        {"one byte long", good + "x", "is broken!"},
        {"header only", good.substr(0, 64), "is broken!"},
        {"short header", good.substr(0, 10), "read failed!"},
        {"decreasing offsets", bld_bytes(1, {0, 2, 1, 3, 3}, {0.1f, 0.2f, 0.3f}), "does not fit the layout"},
        {"partners beyond the end", bld_bytes(1, {0, 0, 0, 2, 2}, {0.1f, 0.2f}), "does not fit the layout"},
        {"first offset not 0", bld_bytes(1, {1, 2, 3, 3, 3}, {0.1f, 0.2f, 0.3f}), "first pair offset"},
        {"offsets disagree with the count", bld_bytes(1, {0, 2, 3, 3, 3}, {0.1f, 0.2f, 0.3f, 0.4f}),
         "last pair offset"},
    };
    for (const Case& c : cases) {
        write_file(dir.file("l.bld"), c.bytes);
        LdSnpInfo info;
        read_ld_esi_file(info, dir.file("l.esi"));
        std::vector<int32_t> header;
        // The fclose inside the lambda runs only if the file opens after all, so an unexpected
        // success shows up as an empty message and leaves no open handle.
        const std::string err = thrown_text([&] { std::fclose(open_bld_file(info, dir.file("l.bld"), header)); });
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(dir.file("l.bld")), std::string::npos) << c.what;
    }
}

TEST(BldReaders, ReadBeyondFourGibibytes) {
    // n SNPs that each store all later SNPs: T = n(n - 1)/2 values, so the
    // last ones sit past 4 GiB. The file is sparse: only its start and the
    // few values read are written.
    TempDir dir;
    const uint64_t n = 50000;
    std::vector<uint64_t> off(n + 1, 0);
    for (uint64_t i = 0; i < n; ++i) off[i + 1] = off[i] + (n - 1 - i);
    const uint64_t total = off[n];
    std::string head = bld_bytes(1, off, {});
    // bld_bytes wrote a count of 0 because it got no values. The true count goes over it at byte
    // 64, so that it agrees with the last offset and the final file size.
    std::memcpy(&head[64], &total, 8);
    write_file(dir.file("l.bld"), head);
    // With n = 50000 there are 1249975000 values and the file is 5000300080 bytes long, above the
    // 4294967296 that a 32-bit offset can reach.
    const uint64_t size = 80 + 8 * n + 4 * total;
    ASSERT_GT(size, uint64_t{1} << 32);
    ASSERT_EQ(truncate(dir.file("l.bld").c_str(), static_cast<off_t>(size)), 0);
    // Mode r+b keeps the contents and the extended length; a mode that truncates would discard
    // both.
    std::FILE* w = std::fopen(dir.file("l.bld").c_str(), "r+b");
    ASSERT_NE(w, nullptr);
    const float a = 0.625f, b = -0.375f;
    // Pairs (n - 3, n - 1) and (n - 2, n - 1): the last two value slots but one.
    ASSERT_EQ(fseeko(w, static_cast<off_t>(80 + 8 * n + 4 * (off[n - 3] + 1)), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(&a, 4, 1, w), 1u);
    ASSERT_EQ(fseeko(w, static_cast<off_t>(80 + 8 * n + 4 * off[n - 2]), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(&b, 4, 1, w), 1u);
    ASSERT_EQ(std::fclose(w), 0);
    write_file(dir.file("l.esi"), esi_lines(static_cast<int>(n), 1, 1));
    LdSnpInfo info;
    read_ld_esi_file(info, dir.file("l.esi"));
    std::vector<int32_t> header;
    std::FILE* f = open_bld_file(info, dir.file("l.bld"), header);
    std::vector<float> v;
    const int last = static_cast<int>(n) - 1;
    // The target is the last SNP, which stores nothing. Both values must come from the rows before
    // it: the second slot of row n - 3 and the only slot of row n - 2.
    read_bld_ld_vector(info, f, {last - 2, last - 1, last}, 2, v);
    EXPECT_EQ(v, (std::vector<float>{a, b, 1.0f}));
    std::fclose(f);
}

TEST(LdEsi, ReadsLenientlyAndStopsOnBadLines) {
    // A missing frequency is accepted, but a line with fewer than six items is not, even an empty
    // one at the end. The last text starts with a NUL byte, so its length of 14 is passed
    // explicitly; otherwise the string would end there.
    struct Case {
        std::string text;
        std::string message;  // empty: reads
    } cases[] = {
        {"1 a 0 100 A G 0.1\n1 b 0 200 A G\n", ""},
        {"1 a 0 100 A G 0.1\n1 b 0 200 A G 0.2\n1 c 0 300 A G 0.3\n1 d 0 400 A G 0.4\n\n",
         "ERROR: Line 5 has less than 6 items.\n"},
        {"1 a 0 100 A G 0.1\n1 a 0 200 A G 0.2\n", "ERROR: Duplicate SNP : a.\n"},
        {"1 NA 0 100 A G 0.1\n", "ERROR: NA SNP ID found:\n1 NA 0 100 A G 0.1\n"},
        {std::string("\0 a 0 100 A G\n", 14), "ERROR: Line 1 is blank.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("l.esi"), c.text);
        LdSnpInfo info;
        const std::string err = thrown_text([&] { read_ld_esi_file(info, dir.file("l.esi")); });
        EXPECT_EQ(err, c.message);
    }
    TempDir dir;
    // X and Y in either case become 23 and 24, NA becomes -9, and alleles are put in upper case.
    // Only the line with exactly seven items and a number gives a frequency: NA, an eighth item
    // and a missing column all leave -9.
    write_file(dir.file("l.esi"), "X a 0 NA a g NA\nna b 3 200 A G 0.25 extra\ny c 0 300 A G 0.5\nNA d 0 400 A G\n");
    LdSnpInfo info;
    read_ld_esi_file(info, dir.file("l.esi"));
    EXPECT_EQ(info.snp_num, 4u);
    EXPECT_EQ(info.snp_chr, (std::vector<int>{23, -9, 24, -9}));
    EXPECT_EQ(info.snp_bp, (std::vector<int>{-9, 200, 300, 400}));
    EXPECT_EQ(info.snp_gd[1], 3);
    EXPECT_EQ(info.snp_allele1[0], "A");
    EXPECT_EQ(info.snp_freq, (std::vector<float>{-9, -9, 0.5f, -9}));
    // Rows with an unknown chromosome or position are still included; reading doesn't filter.
    EXPECT_EQ(info.snp_include, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(info.snp_map.at("d"), 3);
}

// A list of names, a chromosome and the SNP options each narrow the table, and the exclusions
// apply on top. In the second case the list gives rows 1, 4 and 6, the exclude file drops r1 and
// the single name drops r4, leaving row 6. A name that isn't in the table is ignored in the list
// and in the single removal.
TEST(LdSnpSelection, AppliesOneChoiceInPriorityOrder) {
    TempDir dir;
    // Rows 0-4 on chromosome 1 at 1, 2, 3, 4, 5 Kb; rows 5-6 on chromosome 2.
    write_file(dir.file("l.esi"), esi_lines(5) + "2\tq0\t0\t1000\tA\tG\t0.5\n2\tq1\t0\t2000\tA\tG\t0.5\n");
    write_file(dir.file("ext"), "r4\nq1\nr1\nnone\n");
    write_file(dir.file("exc"), "r1\n");
    // Builds a selection from the defaults with only the fields set by f changed, so each case
    // shows just the options it uses.
    auto sel = [](auto f) {
        SnpSelection s;
        f(s);
        return s;
    };
    struct Case {
        std::string extract, exclude;
        int chr;
        SnpSelection sel;
        std::string rm;
        std::vector<int> rows;
    } cases[] = {
        {"ext", "", 0, SnpSelection(), "", {1, 4, 6}},
        {"ext", "exc", 0, SnpSelection(), "r4", {6}},
        {"", "", 2, SnpSelection(), "", {5, 6}},
        {"",
         "",
         0,
         sel([](SnpSelection& s) {
             // r2 is at 3 Kb, so a window of 1 Kb on each side takes 2 to 4 Kb, bounds included.
             s.snp = "r2";
             s.snp_wind = 1;
             s.snp_wind_given = true;
         }),
         "",
         {1, 2, 3}},
        {"",
         "",
         0,
         sel([](SnpSelection& s) {
             // A single SNP wins over a range given with it; the range alone would select rows 0
             // and 1.
             s.snp = "r2";
             s.from_snp = "r0";
             s.to_snp = "r1";
         }),
         "",
         {2}},
        {"",
         "",
         0,
         sel([](SnpSelection& s) {
             // The ends come in reverse order, and the range still runs from r1 to r3.
             s.from_snp = "r3";
             s.to_snp = "r1";
         }),
         "",
         {1, 2, 3}},
        {"",
         "",
         1,
         sel([](SnpSelection& s) {
             // Reversed Kb bounds are accepted as well: 4 and 2 select the SNPs at 2, 3 and 4 Kb.
             s.from_snp_kb = 4;
             s.to_snp_kb = 2;
         }),
         "",
         {1, 2, 3}},
        {"ext", "", 0, sel([](SnpSelection& s) { s.snp_wind_given = true; }), "", {1, 4, 6}},
        {"", "", 0, SnpSelection(), "none", {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        LdSnpInfo info;
        // The table is read anew for each case because a selection narrows snp_include and snp_map
        // in place.
        read_ld_esi_file(info, dir.file("l.esi"));
        apply_ld_snp_selection_flags(info, c.extract.empty() ? "" : dir.file(c.extract),
                                     c.exclude.empty() ? "" : dir.file(c.exclude), c.chr, c.sel, c.rm);
        EXPECT_EQ(info.snp_include, c.rows);
        // The name map shrinks with the selection, while snp_num stays at the 7 rows read, since
        // rows keep their numbers.
        EXPECT_EQ(info.snp_map.size(), c.rows.size());
        EXPECT_EQ(info.snp_num, 7u);
    }
    // A window without a SNP name fails here, yet the same flag passes above beside an extract
    // list, which takes priority. In the last case chromosome 1 is selected first, so q1 on
    // chromosome 2 can no longer be found.
    struct Failure {
        int chr;
        SnpSelection sel;
        std::string message;
    } failures[] = {
        {0, sel([](SnpSelection& s) { s.snp_wind_given = true; }),
         "ERROR: please specify the SNP name by --snp when using --snp-wind.\n"},
        {0, sel([](SnpSelection& s) { s.from_snp = "r1"; }), "ERROR: please specify the SNP name by --to-snp.\n"},
        {0, sel([](SnpSelection& s) {
             s.from_snp_kb = 1;
             s.to_snp_kb = 2;
         }),
         "ERROR: please specify the chromosome by --chr.\n"},
        {1, sel([](SnpSelection& s) { s.from_snp_kb = 1; }), "ERROR: SNP BP can't be negative.\n"},
        {0, sel([](SnpSelection& s) {
             s.from_snp = "r1";
             s.to_snp = "q1";
         }),
         "ERROR: SNP r1 and SNP q1 are not from the same chromosome.\n"},
        {1, sel([](SnpSelection& s) { s.snp = "q1"; }), "ERROR: Can't find SNP q1.\n"},
    };
    for (const Failure& c : failures) {
        LdSnpInfo info;
        read_ld_esi_file(info, dir.file("l.esi"));
        EXPECT_EQ(thrown_text([&] { apply_ld_snp_selection_flags(info, "", "", c.chr, c.sel, ""); }), c.message);
    }
}

// The same record is written three times: under a file size limit that must fail, without the
// limit, and with one SNP's allele swapped. The last two files are then compared value by value.
TEST(BldWriter, AFailedWriteRemovesTheFile) {
    TempDir dir;
    sim::Settings set;
    set.people = 40;
    set.chromosomes = {{1, 200}};
    sim::write_plink(sim::simulate(set), dir.file("r"));
    BfileData b;
    read_plink_fam(b, dir.file("r.fam"));
    read_plink_bim(b, dir.file("r.bim"));
    read_plink_bed(b, dir.file("r.bed"));
    calculate_allele_frequencies(b);
    // Files may grow to 4 KiB only: the values no longer fit.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error that the writer can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The 1680 bytes before the values fit within 4096, so the failure comes once values are being
    // written. Only the soft limit is lowered, which lets the test raise it again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string err = thrown_text([&] {
        // The output object lives inside the lambda, so it is already destroyed when the test
        // looks for the file.
        DataSetOutput w(dir.file("o"), DataSetTask::Ld);
        write_bld_file(w, b, false, 4000);
        w.commit();
    });
    // Limit and signal handler are put back before anything else is written, as both apply to the
    // whole process.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(err.find("ERROR: failed to write file " + dir.file("o.bld")), std::string::npos) << err;
    EXPECT_FALSE(file_exists(dir.file("o.bld")));
    // Without the limit the same call succeeds.
    DataSetOutput plain_out(dir.file("o"), DataSetTask::Ld);
    write_bld_file(plain_out, b, false, 4000);
    plain_out.commit();
    EXPECT_TRUE(file_exists(dir.file("o.bld")));
    // Counting the other allele of SNP 0 flips the sign of its pairs only.
    swap_ref_allele(b, 0);
    // The mean allele count must follow the swap: a mean of 0.6 copies of one allele is 1.4 copies
    // of the other.
    b.mu[0] = 2 - b.mu[0];
    DataSetOutput swapped_out(dir.file("s"), DataSetTask::Ld);
    write_bld_file(swapped_out, b, false, 4000);
    swapped_out.commit();
    const std::string plain = read_file(dir.file("o.bld")), swapped = read_file(dir.file("s.bld"));
    ASSERT_EQ(plain.size(), swapped.size());
    const size_t values = 80 + 8 * 200;  // 200 SNPs
    uint64_t first_row = 0;              // the number of SNP 0's partners: off[1]
    std::memcpy(&first_row, plain.data() + 80, 8);
    // Guards against an empty comparison: with few or no partners for SNP 0, the sign check below
    // would prove little.
    EXPECT_GT(first_row, 100u);
    for (size_t i = 0; values + 4 * i < plain.size(); ++i) {
        float a, s;
        std::memcpy(&a, plain.data() + values + 4 * i, 4);
        std::memcpy(&s, swapped.data() + values + 4 * i, 4);
        // Row 0 starts at offset 0, so its pairs are the first first_row values. As the earliest
        // row it is nobody's later partner, so no value after them involves it and those must
        // match exactly.
        EXPECT_EQ(s, i < first_row ? -a : a) << i;
    }
}
