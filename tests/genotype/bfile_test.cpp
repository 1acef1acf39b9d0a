// Unit tests of the PLINK readers, the filters, allele frequencies and the
// genotype matrices, on small hand-made filesets.
#include "genotype/bfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <functional>
#include <thread>

#include "common/error.h"
#include "support/capture.h"
#include "support/reference_sim.h"
#include "support/temp_files.h"

namespace {

// A fileset from a table of genotypes: rows are SNPs, entries copies of a1
// (sim::kMissing for missing).
sim::Reference hand_reference(const std::vector<int>& sexes, const std::vector<sim::Snp>& snps,
                              const std::vector<std::vector<uint8_t>>& geno) {
    // Individuals are named F1 I1, F2 I2 and so on, counted from 1, so column j of a genotype row
    // belongs to "F(j+1) I(j+1)". The keep lists of the tests rely on this shift. Each row of geno
    // needs one entry per element of sexes.
    sim::Reference ref;
    for (size_t i = 0; i < sexes.size(); ++i)
        ref.people.push_back({"F" + std::to_string(i + 1), "I" + std::to_string(i + 1), sexes[i]});
    ref.snps = snps;
    ref.geno = geno;
    return ref;
}

// Names carry the chromosome and a number from 1: snps_on(1, 3) gives s1_1, s1_2 and s1_3 at 1000,
// 2000 and 3000. Tests that turn a name back into a row with substr(3) depend on a one-digit
// chromosome.
std::vector<sim::Snp> snps_on(int chr, int count, int start = 1000, int gap = 1000) {
    std::vector<sim::Snp> out;
    for (int i = 0; i < count; ++i)
        out.push_back({chr, "s" + std::to_string(chr) + "_" + std::to_string(i + 1), start + i * gap, "A", "G"});
    return out;
}

// The order matters: the keep list filters the individuals of the .fam, and the .bed holds no
// counts of its own, so both tables must be settled before its genotypes are decoded. Errors of
// the readers pass through to the caller, which is how the tests of broken files catch them.
BfileData load(const std::string& prefix, const std::string& keep = "") {
    BfileData b;
    read_plink_fam(b, prefix + ".fam");
    if (!keep.empty()) keep_bfile_individuals(b, keep);
    read_plink_bim(b, prefix + ".bim");
    read_plink_bed(b, prefix + ".bed");
    return b;
}

// Copies of allele1 held for SNP s and individual j: -1 when missing.
int held(const BfileData& b, int s, int j) {
    // The two planes hold a genotype as a pair of bits: (0,0) is no copy, one copy sets bit 2
    // alone and (1,1) is two copies. Bit 1 alone marks a missing genotype and has to be tested
    // first, as the sum would count it as one copy.
    const bool b1 = b.geno_bit1[s][j], b2 = b.geno_bit2[s][j];
    if (b1 && !b2) return -1;
    return int(b1) + int(b2);
}

}  // namespace

TEST(PlinkBed, DecodesEveryCodeForAllAndForKeptIndividuals) {
    // 5 and 70 individuals: a partial last byte, and more than one plane word.
    for (int people : {5, 70}) {
        TempDir dir;
        std::vector<int> sexes(people, 2);
        std::vector<std::vector<uint8_t>> geno(3, std::vector<uint8_t>(people));
        // Going from one individual to the next changes the value by 7 mod 4 = 3, so four
        // neighbours, which share a .bed byte, have four different codes. The s * 3 term shifts
        // the pattern from SNP to SNP.
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < people; ++j) geno[s][j] = static_cast<uint8_t>((j * 7 + s * 3) % 4);
        sim::write_plink(hand_reference(sexes, snps_on(1, 3), geno), dir.file("r"));
        const BfileData all = load(dir.file("r"));
        for (int s = 0; s < 3; ++s)
            for (int j = 0; j < people; ++j)
                EXPECT_EQ(held(all, s, j), geno[s][j] == sim::kMissing ? -1 : geno[s][j]) << s << " " << j;
        // Keep every third individual: kept ones renumbered in .fam order.
        std::string keep;
        for (int j = 0; j < people; j += 3) keep += "F" + std::to_string(j + 1) + " I" + std::to_string(j + 1) + "\n";
        write_file(dir.file("keep"), keep);
        const BfileData some = load(dir.file("r"), dir.file("keep"));
        // Rounded up, since individual 0 is kept: 5 people keep 0 and 3, which is 7 / 3 = 2, and
        // 70 people keep 0, 3, ..., 69, which is 72 / 3 = 24.
        ASSERT_EQ(some.indi_num, (people + 2) / 3);
        for (int s = 0; s < 3; ++s)
            for (int k = 0; k < some.indi_num; ++k)
                EXPECT_EQ(held(some, s, k), geno[s][3 * k] == sim::kMissing ? -1 : geno[s][3 * k]);
        // The second person kept is the fourth of the .fam. Both the ID table and the map, keyed
        // "family:individual", must use the new index 1 and not the old index 3.
        EXPECT_EQ(some.iid[1], "I4");
        EXPECT_EQ(some.indi_map.at("F4:I4"), 1);
    }
}

TEST(PlinkBed, ReadsOnlyTheSnpsInUseAndCompacts) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> geno = {{0, 1, 2}, {2, 2, 2}, {1, 0, 1}, {2, 1, 0}};
    sim::write_plink(hand_reference({1, 2, 2}, snps_on(1, 4), geno), dir.file("r"));
    BfileData b;
    read_plink_fam(b, dir.file("r.fam"));
    read_plink_bim(b, dir.file("r.bim"));
    write_file(dir.file("ex"), "s1_2\ns1_3\n");
    // Excluding before the .bed is read is what makes the reader skip rows: SNPs 2 and 3 are out
    // of use by then, and their blocks lie between the two that are wanted.
    exclude_bfile_snps_by_list(b, dir.file("ex"));
    read_plink_bed(b, dir.file("r.bed"));
    // Reading the .bed drops the unused rows from the tables and renumbers the rest, so s1_4 moves
    // from row 3 to row 1. An index taken before this call no longer fits; the name map is rebuilt
    // to match.
    ASSERT_EQ(b.snp_num, 2);
    EXPECT_EQ(b.snp_name, (std::vector<std::string>{"s1_1", "s1_4"}));
    EXPECT_EQ(b.snp_include, (std::vector<int>{0, 1}));
    EXPECT_EQ(b.snp_map.at("s1_4"), 1);
    // Row 1 must now hold the genotypes of the fourth SNP, {2, 1, 0}. A reader that compacted the
    // names but took the blocks in file order would give 2 and 2 here, from the second SNP.
    EXPECT_EQ(held(b, 1, 0), 2);
    EXPECT_EQ(held(b, 1, 2), 0);
}

TEST(PlinkBed, RejectsBrokenFiles) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> geno = {{0, 1, 2, 1, 0}, {2, 2, 2, 0, 1}};
    sim::write_plink(hand_reference({1, 2, 2, 1, 1}, snps_on(1, 2), geno), dir.file("r"));
    const std::string good = read_file(dir.file("r.bed"));
    // Three header bytes, then two blocks of two bytes: five individuals at two bits each need ten
    // bits. The cases below cut or extend exactly this size.
    ASSERT_EQ(good.size(), 3u + 2 * 2);
    // The altered headers are built with an explicit length because they contain a NUL byte, at
    // which a plain C string would end. The third header byte tells SNP-major (1) from
    // individual-major (0) order.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 1)},
        {"one byte too many", good + "x"},
        {"wrong magic", std::string("\x00\x1B\x01", 3) + good.substr(3)},
        {"individual-major", std::string("\x6C\x1B\x00", 3) + good.substr(3)},
        {"only the magic", good.substr(0, 3)},
        {"empty", ""},
    };
    // The .fam and .bim stay as written, so a failure can come from the .bed bytes alone. All the
    // cases share one message, which must also name the .bed.
    for (const Case& c : cases) {
        write_file(dir.file("r.bed"), c.bytes);
        const std::string err = thrown_text([&] { load(dir.file("r")); });
        EXPECT_NE(err.find("Error: problem with the BED file ... has the FAM/BIM file been changed?"),
                  std::string::npos)
            << c.what << ": " << err;
        EXPECT_NE(err.find(dir.file("r.bed")), std::string::npos) << c.what;
    }
}

TEST(PlinkBed, AFamShorterThanTheBedWasWrittenForIsRefused) {
    // 8 individuals: two whole bytes per SNP; the last ones are heterozygous.
    TempDir dir;
    // Heterozygous people are needed at the end because their code has a set bit. Two copies of A1
    // are coded as 00, just like padding: with five rows left, the sixth person (2 copies) goes
    // unnoticed and the seventh gives the mismatch away.
    std::vector<std::vector<uint8_t>> geno = {{0, 1, 2, 1, 0, 2, 1, 1}, {2, 2, 2, 0, 1, 0, 1, 1}};
    sim::write_plink(hand_reference(std::vector<int>(8, 1), snps_on(1, 2), geno), dir.file("r"));
    EXPECT_EQ(load(dir.file("r")).indi_num, 8);
    // Read once, before the loop overwrites the .fam. The cut stops at five rows because four
    // would make blocks of one byte, and the file's size would then disagree before the padding is
    // looked at.
    const std::vector<std::string> fam = split_lines(read_file(dir.file("r.fam")));
    // Six or five rows still make blocks of two bytes, so the size agrees.
    for (size_t rows : {6u, 5u}) {
        std::string shorter;
        for (size_t i = 0; i < rows; ++i) shorter += fam[i] + "\n";
        write_file(dir.file("r.fam"), shorter);
        EXPECT_EQ(thrown_text([&] { load(dir.file("r")); }),
                  "ERROR: " + dir.file("r.bed") + " and " + dir.file("r.fam") +
                      " disagree: the genotypes of the SNP in row 1 of the .bim go on past the last of the " +
                      std::to_string(rows) + " individuals.\n")
            << rows;
    }
    // A .bed written for 5 individuals pads with zero bits: accepted.
    sim::write_plink(hand_reference(std::vector<int>(5, 1), snps_on(1, 2), {{0, 1, 2, 1, 0}, {2, 2, 2, 0, 1}}),
                     dir.file("p"));
    // The fifth person takes two bits of the second byte and the other six are zero, so a partly
    // filled last byte must not be refused as such.
    EXPECT_EQ(load(dir.file("p")).indi_num, 5);
}

// A .bed large enough that a piece of the SNPs takes several reads on every
// thread count: each SNP decodes to its own genotypes, for all individuals and
// for some, with every SNP or with gaps in the SNPs read.
TEST(PlinkBed, SnpsReadInSeveralRunsPerPieceDecodeInPlace) {
    constexpr int kPeople = 2001, kSnps = 6000;  // 501 bytes per SNP, 3 MB
    // Without the product of s / 5 and j / 11 a row would depend on s mod 4 alone, and a block
    // decoded four SNPs off its place would look right.
    auto code = [](int s, int j) { return static_cast<uint8_t>((s * 7 + j * 3 + (s / 5) * (j / 11)) % 4); };
    std::vector<std::vector<uint8_t>> geno(kSnps, std::vector<uint8_t>(kPeople));
    for (int s = 0; s < kSnps; ++s)
        for (int j = 0; j < kPeople; ++j) geno[s][j] = code(s, j);
    TempDir dir;
    sim::write_plink(hand_reference(std::vector<int>(kPeople, 1), snps_on(1, kSnps), geno), dir.file("r"));
    std::string keep;
    // Keeps individuals 1, 5, ..., 1997 counted from 0, which makes 500, or kPeople / 4. Starting
    // at 1 puts them in the second slot of their bytes, so a decoder that took the first slot
    // would be caught.
    for (int j = 1; j < kPeople; j += 4) keep += "F" + std::to_string(j + 1) + " I" + std::to_string(j + 1) + "\n";
    write_file(dir.file("keep"), keep);
    std::string exclude;  // SNP 1 and a gap every 1,000 SNPs
    for (int s = 0; s < kSnps; s += 1000) exclude += "s1_" + std::to_string(s + 1) + "\n";
    write_file(dir.file("exclude"), exclude);
    for (bool some_people : {false, true})
        for (bool some_snps : {false, true})
            for (int threads : {1, 2, 7}) {
                BfileData b;
                read_plink_fam(b, dir.file("r.fam"));
                if (some_people) keep_bfile_individuals(b, dir.file("keep"));
                read_plink_bim(b, dir.file("r.bim"), threads);
                if (some_snps) exclude_bfile_snps_by_list(b, dir.file("exclude"));
                read_plink_bed(b, dir.file("r.bed"), threads);
                const std::string where = std::to_string(threads) + " threads, some people " +
                                          std::to_string(some_people) + ", some SNPs " + std::to_string(some_snps);
                // Six SNPs are excluded (s1_1, s1_1001, ..., s1_5001), which leaves 5,994. The
                // sizes are asserted first because the loops below index the planes by them.
                ASSERT_EQ(b.snp_num, some_snps ? kSnps - kSnps / 1000 : kSnps) << where;
                ASSERT_EQ(b.indi_num, some_people ? kPeople / 4 : kPeople) << where;
                int wrong = 0;
                for (int r = 0; r < b.snp_num; ++r) {
                    // After compaction row r is no longer the row of the file, so the source SNP
                    // is recovered from the name: "s1_1002" gives 1002 - 1 = 1001.
                    const int s = std::stoi(b.snp_name[r].substr(3)) - 1;
                    for (int k = 0; k < b.indi_num; ++k) {
                        const int j = some_people ? 1 + 4 * k : k;
                        const int want = code(s, j) == sim::kMissing ? -1 : code(s, j);
                        // Mismatches are counted and checked once per combination; an expectation
                        // per genotype would mean up to twelve million of them, and as many
                        // failure messages.
                        wrong += held(b, r, k) != want;
                    }
                }
                EXPECT_EQ(wrong, 0) << where;
            }
}

TEST(PlinkBim, StopsAtANonNumericFieldNamingTheRow) {
    // The third row is the bad one, between good rows, so the message has to find the right line.
    // X and MT are refused like other words: the chromosome must be a number in this reader.
    struct Case {
        std::string row3;
        std::string expected;
    } cases[] = {
        {"X\ts3\t0\t300\tA\tG", "line 3 of the file"},       {"MT\ts3\t0\t300\tA\tG", "chromosome \"MT\""},
        {"1\ts3\t0\t3e2x\tA\tG", "position \"3e2x\""},       {"1\ts3\t0\t1.5\tA\tG", "position \"1.5\""},
        {"1\ts3\tcM\t300\tA\tG", "genetic distance \"cM\""}, {"1\ts3\t0\t300\tA", "expected 6 fields, found 5"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("r.bim"),
                   "1\ts1\t0\t100\tA\tG\n1\ts2\t0\t200\tA\tG\n" + c.row3 + "\n1\ts4\t0\t400\tA\tG\n");
        BfileData b;
        const std::string err = thrown_text([&] { read_plink_bim(b, dir.file("r.bim")); });
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
        EXPECT_NE(err.find(dir.file("r.bim")), std::string::npos) << err;
    }
}

// Positions are whole 32-bit words; distances any finite real, kept exactly.
TEST(PlinkBim, NumberWordsTakenOrRefused) {
    // The two values are compared for accepted rows only; in the refused cases they are fillers.
    // The positions include both ends of the 32-bit range and the first number beyond each.
    struct Case {
        std::string cm, bp;
        bool ok;
        double cm_value;
        int bp_value;
    } cases[] = {
        {"0", "+300", true, 0, 300},
        {"12", "00300", true, 12, 300},
        {"1e-3", "2147483647", true, 0.001, 2147483647},
        {"-0", "-2147483648", true, -0.0, INT32_MIN},
        {"+2.5", "-5", true, 2.5, -5},
        {"0", "2147483648", false, 0, 0},
        {"0", "-2147483649", false, 0, 0},
        {"0", "0000000000000001", false, 0, 0},  // longer than any 32-bit number needs
        {"0", "-", false, 0, 0},
        {"0", "+", false, 0, 0},
        {"1x", "300", false, 0, 0},
        {"inf", "300", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cm + " " + c.bp);
        TempDir dir;
        write_file(dir.file("r.bim"), "1\ts1\t" + c.cm + "\t" + c.bp + "\tA\tG\n");
        BfileData b;
        const std::string err = thrown_text([&] { read_plink_bim(b, dir.file("r.bim")); });
        // An empty text means that nothing was thrown, so this one check covers both directions: a
        // good row refused and a bad row accepted.
        EXPECT_EQ(err.empty(), c.ok) << err;
        if (!c.ok) continue;
        EXPECT_EQ(b.snp_bp[0], c.bp_value);
        EXPECT_EQ(b.snp_cm[0], c.cm_value);
        // The sign is checked apart because -0.0 == 0.0 is true: the comparison above would pass
        // even if the minus of "-0" were lost.
        EXPECT_EQ(std::signbit(b.snp_cm[0]), std::signbit(c.cm_value));
    }
}

TEST(PlinkBim, RenamesRepeatedIdsAndUpperCasesAlleles) {
    TempDir dir;
    write_file(dir.file("r.bim"), "1 rs1 0 100 a c\r\n1 rs2 0.5 200 g t\n\n1 rs1 0 300 A C\n");
    BfileData b;
    read_plink_bim(b, dir.file("r.bim"));
    ASSERT_EQ(b.snp_num, 3);
    EXPECT_EQ(b.snp_name[2], "rs1_3");
    EXPECT_EQ(b.snp_map.at("rs1_3"), 2);
    EXPECT_EQ(b.allele1[0], "A");
    // "C" also shows that the CR before the line break is not taken as part of the last field.
    EXPECT_EQ(b.allele2[0], "C");
    // No row starts out swapped, so the reference allele is allele1 and the other one allele2, as
    // the next two checks read them for the second row.
    EXPECT_EQ(b.ref_swapped, std::vector<uint8_t>(3, 0));
    EXPECT_EQ(ref_allele_of(b, 1), "G");
    EXPECT_EQ(other_allele_of(b, 1), "T");
    EXPECT_DOUBLE_EQ(b.snp_cm[1], 0.5);
}

// Without a name map the names are checked for repeats in pieces of the rows
// on the threads: a repeat is found wherever its two rows fall, and the names
// are then renamed and mapped as the one-thread reader does.
TEST(PlinkBim, RepeatsAreFoundAcrossPiecesOfTheRows) {
    constexpr int kRows = 9000;
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> copies;  // row takes the name of row (0-based)
        std::vector<int> blank_before;            // rows with blank lines before them
    };
    const std::vector<Case> cases = {
        {"distinct", {}, {}},
        {"first and last rows", {{kRows - 1, 0}}, {}},
        {"neighbours", {{4501, 4500}}, {}},
        {"far apart, twice", {{8000, 10}, {6000, 3000}}, {}},
        {"blank lines between", {{8000, 10}, {6000, 3000}}, {5, 5, 2000, 7999}},
        {"blank lines, names distinct", {}, {0, 4500, 8999}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names(kRows);
        for (int i = 0; i < kRows; ++i) names[static_cast<size_t>(i)] = "rs" + std::to_string(i + 1);
        // Source rows are not themselves repeats in these cases, so the name copied is still the
        // plain "rs" form and the suffix is added once.
        for (const auto& [row, from] : c.copies) names[static_cast<size_t>(row)] = names[static_cast<size_t>(from)];
        std::string bim;
        for (int i = 0; i < kRows; ++i) {
            // A row listed twice gets two blank lines before it, as row 5 does. The blank lines
            // make line numbers and row numbers differ, which pieces of the file have to
            // reconcile.
            for (int b : c.blank_before)
                if (b == i) bim += "\n";
            bim += "1\t" + names[static_cast<size_t>(i)] + "\t0\t" + std::to_string(100 * (i + 1)) + "\tA\tG\n";
        }
        TempDir dir;
        write_file(dir.file("r.bim"), bim);
        for (int threads : {1, 3, 8}) {
            BfileData b;
            // The last argument asks for no name map. The output is captured because the renaming
            // warnings are part of what is checked.
            const Captured got = capture([&] { read_plink_bim(b, dir.file("r.bim"), threads, false); });
            ASSERT_FALSE(got.ended) << c.name << ": " << got.message;
            ASSERT_EQ(b.snp_num, kRows);
            EXPECT_EQ(b.snp_include.size(), static_cast<size_t>(kRows)) << c.name;
            // The map stays empty when the names are distinct. One repeat is enough to have it
            // built for the whole table, and it then has an entry for each row because the renamed
            // rows are unique again.
            EXPECT_EQ(b.snp_map.size(), c.copies.empty() ? 0u : static_cast<size_t>(kRows))
                << c.name << ", " << threads;
            for (const auto& [row, from] : c.copies) {
                // For the pair {8000, 10} the name is rs11 and the new one rs11_8001. The suffix
                // must be the same in the case with blank lines, where the row lies further down
                // the file.
                const std::string renamed = names[static_cast<size_t>(from)] + "_" + std::to_string(row + 1);
                EXPECT_EQ(b.snp_name[static_cast<size_t>(row)], renamed) << c.name << ", " << threads << " threads";
                EXPECT_NE(got.out.find("has been changed to \"" + renamed + "\"."), std::string::npos) << c.name;
            }
        }
    }
}

// A plain .bim is parsed from its mapping, a gzip or piped one through the
// line reader: the same table (CR line ends, blank lines, a last line without
// a line break, a repeat) and the same first bad row, at every thread count.
TEST(PlinkBim, FilePipeAndGzipReadTheSameTable) {
    // Each stop at rows 7 and 2600 adds two lines, one empty and one of blanks. Row 4000 repeats
    // the name rs10, every fifth row ends in CR LF, and the last row has no line break.
    std::string good;
    for (int i = 0; i < 5000; ++i) {
        if (i == 7 || i == 2600) good += "\n \t\n";
        good += std::to_string(1 + i / 1000) + (i % 3 ? "\t" : " ") + (i == 4000 ? "rs10" : "rs" + std::to_string(i)) +
                "\t" + std::to_string(i % 7) + ".25\t" + std::to_string(100 + i) + "\t" + (i % 2 ? "a" : "TTG") +
                "\tc" + (i % 5 ? "\n" : "\r\n");
    }
    good += "1 last 0 9999 g t";
    // Position 3998 belongs to row 3898 counted from 0. The text is cut just before it, after the
    // genetic distance, and "x" takes its place; the complete good text follows, so the reader
    // must stop at the first bad row and not at the end.
    const std::string bad = good.substr(0, good.find("\t3998\t")) + "\tx\tA\tC\n" + good;
    const auto write_gz = [](const std::string& path, const std::string& text) {
        gzFile gz = gzopen(path.c_str(), "wb");
        gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
        gzclose(gz);
    };
    // Reads the text as the given kind of file, with the rows from the plain file.
    const auto read_as = [&](const std::string& kind, const std::string& text, int threads, BfileData& b) {
        TempDir dir;
        const std::string path = dir.file("r.bim");
        // The pipe needs its own thread: opening a FIFO for writing waits for a reader, so writing
        // from this thread would block before read_plink_bim is reached.
        std::thread writer;
        if (kind == "plain") write_file(path, text);
        if (kind == "gzip") write_gz(path, text);
        if (kind == "pipe") {
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
            writer = std::thread([&] {
                const int fd = open(path.c_str(), O_WRONLY);
                // A write to a pipe may take part of the text, so the loop goes on from where the
                // last write ended. A failed open skips it through the fd test.
                for (size_t at = 0; fd >= 0 && at < text.size();) {
                    const ssize_t n = write(fd, text.data() + at, text.size() - at);
                    if (n <= 0) break;
                    at += static_cast<size_t>(n);
                }
                // Closing the write end is what gives the reader its end of file; without it the
                // read would wait for more rows.
                if (fd >= 0) close(fd);
            });
        }
        Captured got = capture([&] { read_plink_bim(b, path, threads); });
        // Joined before the lambda returns, since the thread uses its local path by reference and
        // destroying a joinable std::thread terminates the program.
        if (writer.joinable()) writer.join();
        const std::string prefix = "[" + path + "]";
        // Each read has its own temporary folder, so the path is replaced by a fixed mark to make
        // messages comparable. The loop ends because the replacement does not contain the path.
        for (size_t at; (at = got.message.find(prefix)) != std::string::npos;)
            got.message.replace(at, prefix.size(), "[@]");
        for (size_t at; (at = got.out.find(prefix)) != std::string::npos;) got.out.replace(at, prefix.size(), "[@]");
        return got;
    };
    for (int threads : {1, 2, 7}) {
        BfileData plain;
        // The plain file's table is the standard for the other two kinds on the same thread count;
        // the checks after it pin that standard to known values, so that three equal but wrong
        // tables would not pass.
        const Captured want = read_as("plain", good, threads, plain);
        ASSERT_FALSE(want.ended) << want.message;
        ASSERT_EQ(plain.snp_num, 5001);
        // Row 4000 counted from 0 is data row 4001. The four blank lines before it do not count
        // towards the suffix.
        EXPECT_EQ(plain.snp_name[4000], "rs10_4001");
        EXPECT_EQ(plain.snp_name[5000], "last");
        EXPECT_EQ(plain.allele1[4999], "A");
        EXPECT_EQ(plain.allele2[5000], "T");
        EXPECT_EQ(plain.snp_cm[12], 5.25);
        for (const std::string kind : {"gzip", "pipe"}) {
            SCOPED_TRACE(kind + " " + std::to_string(threads));
            BfileData b;
            const Captured got = read_as(kind, good, threads, b);
            ASSERT_FALSE(got.ended) << got.message;
            // The printed text includes the warning about rs10, so the renaming must be reported
            // alike, whichever way the file was read.
            EXPECT_EQ(got.out, want.out);
            EXPECT_EQ(b.snp_chr, plain.snp_chr);
            EXPECT_EQ(b.snp_name, plain.snp_name);
            EXPECT_EQ(b.snp_cm, plain.snp_cm);
            EXPECT_EQ(b.snp_bp, plain.snp_bp);
            EXPECT_EQ(b.allele1, plain.allele1);
            EXPECT_EQ(b.allele2, plain.allele2);
            EXPECT_EQ(b.snp_include, plain.snp_include);
            EXPECT_EQ(b.snp_map.size(), plain.snp_map.size());
        }
        for (const std::string kind : {"plain", "gzip", "pipe"}) {
            SCOPED_TRACE(kind + " bad row, " + std::to_string(threads));
            BfileData b;
            const Captured got = read_as(kind, bad, threads, b);
            EXPECT_TRUE(got.ended);
            EXPECT_EQ(got.message, "Error: line 3903 of the file [@]: the position \"x\" is not an integer.");
        }
    }
}

TEST(PlinkFam, ReadsCodesAndRejectsRepeatsAndShortRows) {
    TempDir dir;
    write_file(dir.file("a.fam"), "f1 i1 0 0 1 -9\nf2 i2 p m F 1.5\nf3 i3 0 0 2 NA\n");
    BfileData b;
    read_plink_fam(b, dir.file("a.fam"));
    EXPECT_EQ(b.autosome_num, 22);
    // A sex that is not a number, such as F, is taken as 0, unknown. The phenotypes are read as
    // whole numbers in the same lenient way: 1.5 becomes 1 and NA becomes 0.
    EXPECT_EQ(b.sex, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(b.phenotype, (std::vector<double>{-9, 1, 0}));
    EXPECT_EQ(b.father_id[1], "p");
    // The two rows differ in both fields, but their joined keys are the same, "a:b:c". The
    // individual map could not tell them apart, so they are refused as a repeat.
    write_file(dir.file("b.fam"), "a:b c 0 0 1 1\na b:c 0 0 1 1\n");
    EXPECT_NE(thrown_text([&] { read_plink_fam(b, dir.file("b.fam")); }).find("Duplicate individual ID"),
              std::string::npos);
    write_file(dir.file("c.fam"), "f1 i1 0 0 1 1\nf2 i2 0 0\n");
    EXPECT_NE(thrown_text([&] { read_plink_fam(b, dir.file("c.fam")); }).find("line 2 of the file"), std::string::npos);
    EXPECT_EQ(thrown_text([&] { read_plink_fam(b, dir.file("none.fam")); }),
              "Error: can not open the file [" + dir.file("none.fam") + "] to read.");
}

TEST(BfileFilters, RangesAreInclusiveAndWindowsStartAtZero) {
    TempDir dir;
    // The positions lie exactly on the ends of the ranges used below, and d shares the position of
    // b on another chromosome, so a filter that ignored the chromosome would keep it.
    std::vector<sim::Snp> snps = {{1, "a", 300, "A", "G"},
                                  {1, "b", 1300, "A", "G"},
                                  {1, "c", 2300, "A", "G"},
                                  {2, "d", 1300, "A", "G"},
                                  {1, "e", 5000, "A", "G"}};
    sim::write_plink(hand_reference({1}, snps, std::vector<std::vector<uint8_t>>(5, {1})), dir.file("r"));
    struct Case {
        std::function<void(BfileData&)> filter;
        std::vector<int> kept;
    } cases[] = {
        {[](BfileData& b) { extract_bfile_snps_around_snp(b, "a", 1); }, {0, 1}},
        {[](BfileData& b) { extract_bfile_snps_around_snp(b, "b", 1); }, {0, 1, 2}},
        {[](BfileData& b) { extract_bfile_snps_by_kb_range(b, 1, 1, 5); }, {1, 2, 4}},
        {[](BfileData& b) { extract_bfile_snps_by_chromosome(b, 2); }, {3}},
    };
    // Worked for a 1 kb window: around a (300) it would begin at -700 and is cut at 0, so it holds
    // 300 and 1300; around b it is 300 to 2300, both ends included. The range 1 to 5 kb takes e at
    // exactly 5000 and leaves out a.
    for (const Case& c : cases) {
        BfileData b;
        read_plink_bim(b, dir.file("r.bim"));
        c.filter(b);
        // Filters shrink the list of SNPs in use and the name map together and leave the tables
        // alone, so the kept numbers are still rows of the .bim.
        EXPECT_EQ(b.snp_include, c.kept);
        EXPECT_EQ(b.snp_map.size(), c.kept.size());
    }
    BfileData b;
    read_plink_bim(b, dir.file("r.bim"));
    // A range whose start lies above its end is not turned round: it holds no SNP and ends with
    // the error for an empty region.
    EXPECT_EQ(thrown_text([&] { extract_bfile_snps_by_kb_range(b, 1, 5, 1); }), "Error: on SNP found in this region.");
    extract_bfile_snps_by_chromosome(b, 2);
    // SNP a is still a row of the table but was filtered out by the line before, so the search
    // must go by the SNPs in use.
    EXPECT_EQ(thrown_text([&] { extract_bfile_snps_around_snp(b, "a", 10); }), "ERROR: Can't find SNP a.\n");
}

TEST(AlleleFrequencies, WeightsChromosomeXBySex) {
    // People: male, female, female, unknown.
    const std::vector<int> sexes = {1, 2, 2, 0};
    // The mean mu is in copies of the reference allele, from 0 to 2, and is the weighted sum over
    // the summed weights of the people genotyped. In the third case that is (0.5 * 2 + 1 * 1 + 1 *
    // 0) / (0.5 + 1 + 1) = 0.8.
    struct Case {
        int chr;
        std::vector<uint8_t> geno;
        double mu;
    } cases[] = {
        {1, {2, 1, sim::kMissing, 2}, 5.0 / 3},     // plain mean over genotyped
        {23, {2, 0, sim::kMissing, 2}, 1.0 / 1.5},  // male weighs 0.5, unknown 0
        {23, {2, 1, 0, 2}, (0.5 * 2 + 1) / 2.5},
        {23, {sim::kMissing, sim::kMissing, sim::kMissing, 2}, 0},  // only an unknown sex: no weight
        {24, {2, 0, 0, 0}, 0.5},                                    // above X: equal weights
        {26, {2, 2, 0, 0}, 1.0},
        {1, {sim::kMissing, sim::kMissing, sim::kMissing, sim::kMissing}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<sim::Snp> snps = {{c.chr, "s", 100, "A", "G"}};
        sim::write_plink(hand_reference(sexes, snps, {c.geno}), dir.file("r"));
        BfileData b = load(dir.file("r"));
        calculate_allele_frequencies(b);
        EXPECT_DOUBLE_EQ(b.mu[0], c.mu) << "chr " << c.chr;
        // The per-individual weighted routine agrees with the bit-count path.
        const double fast = b.mu[0];
        std::vector<double> w(4);
        // The weights follow the chromosome: 1 up to 22, by sex on 23, and 0.5 for everyone above.
        // Equal weights cancel in the mean, so chromosome 24 with one carrier of two copies among
        // four gives 2 / 4 = 0.5.
        for (int k = 0; k < 4; ++k)
            w[k] = c.chr <= 22 ? 1.0 : c.chr == 23 ? (sexes[k] == 1 ? 0.5 : sexes[k] == 2 ? 1.0 : 0.0) : 0.5;
        // Cleared so that the value left by the first routine cannot pass for the result of the
        // second.
        b.mu[0] = 0;
        calculate_snp_allele_frequency(b, 0, w);
        EXPECT_DOUBLE_EQ(b.mu[0], fast);
        // Counting the other allele mirrors the mean.
        swap_ref_allele(b, 0);
        calculate_allele_frequencies(b);
        // The cases with a mean of 0 have no weight at all. Their mean stays 0 whichever allele is
        // counted, so the mirror 2 - mu does not hold for them.
        if (c.mu != 0) {
            EXPECT_DOUBLE_EQ(b.mu[0], 2 - c.mu);
        }
    }
}

TEST(MafFilter, DropsSnpsAtOrBelowTheThreshold) {
    TempDir dir;
    // Ten individuals; allele1 copies give frequencies 0.05, 0.1, 0.3, 0.5, 0.9.
    std::vector<std::vector<uint8_t>> geno(5, std::vector<uint8_t>(10, 0));
    const int copies[5] = {1, 2, 6, 10, 18};
    // Copies c and c + 1 of an even c go to the same person, so nobody gets more than two. Ten
    // people have 20 alleles, and 18 copies fill the first nine people.
    for (int s = 0; s < 5; ++s)
        for (int c = 0; c < copies[s]; ++c) geno[s][c / 2] += 1;
    sim::write_plink(hand_reference(std::vector<int>(10, 2), snps_on(1, 5), geno), dir.file("r"));
    BfileData b = load(dir.file("r"));
    filter_bfile_snps_by_maf(b, 0.1);
    // The rarer allele decides: SNP 4 at 0.9 has a minor frequency of 0.1 and goes, as does SNP 1
    // at exactly 0.1. The frequencies 0.3 and 0.5 remain.
    EXPECT_EQ(b.snp_include, (std::vector<int>{2, 3}));
    EXPECT_EQ(b.snp_map.size(), 2u);
    EXPECT_EQ(b.snp_num, 5);  // the table keeps its indices
    // The threshold is exclusive at the top too: SNP 3 at exactly 0.5 is dropped, and an empty
    // result is an error and not an empty list.
    EXPECT_EQ(thrown_text([&] { filter_bfile_snps_by_maf(b, 0.5); }), "Error: No SNP is retained for analysis.");
}

TEST(GenotypeMatrix, CountsTheReferenceAlleleAndFillsMissingWithMu) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> geno = {{2, 1, sim::kMissing, 0}, {0, 1, 2, 2}};
    sim::write_plink(hand_reference({1, 2, 2, 1}, snps_on(1, 2), geno), dir.file("r"));
    BfileData b = load(dir.file("r"));
    calculate_allele_frequencies(b);
    swap_ref_allele(b, 1);  // counts allele2
    // The mean has to count the same allele as the matrix: 5 / 4 copies of allele1 become 3 / 4 of
    // allele2.
    b.mu[1] = 2 - b.mu[1];
    Eigen::MatrixXd x;
    build_genotype_matrix(b, {1, 0}, x, false);
    ASSERT_EQ(x.rows(), 4);
    ASSERT_EQ(x.cols(), 2);
    // Columns follow the order of the list given, so column 0 is SNP 1. Its copies of allele1, 0,
    // 1, 2, 2, are counted from the other side as 2, 1, 0, 0.
    EXPECT_EQ(x.col(0), (Eigen::Vector4d(2, 1, 0, 0)));
    EXPECT_EQ(x.col(1), (Eigen::Vector4d(2, 1, 1, 0)));
    build_genotype_matrix(b, {0}, x, true);
    // With the last argument true the mean is subtracted: SNP 0 has mu = 3 / 3 = 1, so 2, 1, 0
    // become 1, 0, -1, and the missing entry, filled with mu, becomes 0.
    EXPECT_EQ(x.col(0), (Eigen::Vector4d(1, 0, 0, -1)));
    build_genotype_matrix(b, {}, x, false);
    // An empty list still sets the number of rows; the matrix is 4 by 0 and keeps nothing of the
    // earlier call.
    EXPECT_EQ(x.rows(), 4);
    EXPECT_EQ(x.cols(), 0);
}

namespace {
// The correlation from its definition, as an independent standard. A constant column makes it 0 /
// 0, so the caller must handle that case itself.
double pearson(const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
    const double ma = a.mean(), mb = b.mean();
    return ((a.array() - ma) * (b.array() - mb)).sum() /
           std::sqrt(((a.array() - ma).square().sum()) * ((b.array() - mb).square().sum()));
}
}  // namespace

TEST(LdCorrelation, MatchesPearsonAndGivesZeroForConstantColumns) {
    Eigen::MatrixXd x(6, 4);
    x << 0, 2, 1, 2,  //
        1, 1, 1, 1,   //
        2, 0, 1, 0,   //
        1, 2, 1, 2,   //
        0, 1, 1, 2,   //
        2, 2, 1, 1;
    Eigen::MatrixXd ld;
    calculate_ld_matrix(ld, x);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
            // Column 2 is constant and has no correlation by definition. The rule is 0 against the
            // others and 1 with itself, so that no NaN gets into the matrix.
            const double expected = (j == 2 || k == 2) ? (j == k ? 1.0 : 0.0) : pearson(x.col(j), x.col(k));
            EXPECT_NEAR(ld(j, k), expected, 1e-12) << j << " " << k;
            EXPECT_TRUE(std::isfinite(ld(j, k)));
        }
    // One row at a time: the matrix's values, the flat column included.
    const LdColumnScale scale = ld_column_scale(x);
    Eigen::VectorXd row;
    // The scale is computed once from x and shared by the rows, so it has to belong to the same
    // matrix that is passed with it.
    for (int t = 0; t < 4; ++t) {
        calculate_ld_row(row, t, x, scale);
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(row[e], ld(t, e), 1e-14) << t << " " << e;
    }
    Eigen::VectorXd v;
    for (int t = 0; t < 4; ++t) {
        calculate_ld_vector(v, t, x, false);
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(v[e], ld(t, e), 1e-6) << t << " " << e;  // 32-bit reference sums
    }
    // Centred columns with the centred-input form give the same correlations.
    const Eigen::MatrixXd centred = x.rowwise() - x.colwise().mean();
    // The last argument tells the routine that the columns already have mean 0. Subtracting the
    // means does not change a correlation, so the same values are expected.
    for (int t = 0; t < 4; ++t) {
        calculate_ld_vector(v, t, centred, true);
        for (int e = 0; e < 4; ++e) EXPECT_NEAR(v[e], ld(t, e), 1e-6) << t << " " << e;
    }
}

TEST(StandardisedGenotypes, CentreOnMuScaleToUnitVarianceAndZeroMissing) {
    TempDir dir;
    // One SNP for each situation: a missing entry with mean 4 / 4 = 1, a SNP without variance, and
    // a complete one with mean 0.8.
    std::vector<std::vector<uint8_t>> geno = {{2, 1, sim::kMissing, 0, 1}, {1, 1, 1, 1, 1}, {0, 2, 0, 2, 0}};
    sim::write_plink(hand_reference({2, 2, 2, 2, 2}, snps_on(1, 3), geno), dir.file("r"));
    BfileData b = load(dir.file("r"));
    Eigen::MatrixXf z;
    // An empty list of SNPs is reported by a false return, not by an exception, so callers have to
    // look at the result.
    EXPECT_FALSE(build_standardised_genotype_matrix(b, z, {}, true));
    ASSERT_TRUE(build_standardised_genotype_matrix(b, z, {0, 1, 2}, true));  // computes mu itself
    ASSERT_EQ(b.mu.size(), 3u);
    EXPECT_DOUBLE_EQ(b.mu[0], 1.0);
    // Column 0: deviations 1, 0, (missing) 0, -1, 0; sum of squares 2 over n - 1 = 4.
    const float f = static_cast<float>(std::sqrt(1.0 / (2.0 / 4)));
    // The scale is 1 / sqrt(0.5), about 1.414. The divisor counts all five individuals, the
    // missing one too, which sits at 0 and adds nothing to the sum of squares.
    EXPECT_FLOAT_EQ(z(0, 0), f);
    EXPECT_FLOAT_EQ(z(2, 0), 0.0f);
    EXPECT_FLOAT_EQ(z(3, 0), -f);
    // A SNP without variance gives a column of zeros instead of a division by zero.
    EXPECT_EQ(z.col(1), Eigen::VectorXf::Zero(5));  // no variance
    Eigen::VectorXf v;
    build_standardised_genotype_vector(b, 2, v, true, true);
    EXPECT_EQ(v, z.col(2));
    // Checks the unit variance: the deviations -0.8 (three times) and 1.2 (twice) have a sum of
    // squares of 4.8, or 1.2 over n - 1, and scaling brings that to 1.
    EXPECT_NEAR(z.col(2).squaredNorm() / 4, 1.0, 1e-6);
    build_standardised_genotype_vector(b, 0, v, false, false);
    // With both flags false the vector is still centred on mu, with missing at 0, but is not
    // scaled: 2 - 1 = 1 stays 1 and does not become 1.414.
    EXPECT_EQ(v, (Eigen::VectorXf(5) << 1, 0, 0, -1, 0).finished());
    Eigen::MatrixXf w;
    build_window_genotype_matrix(b, w, 2);
    // The window form takes the number of SNPs from the start of the data and must standardise
    // them as the list form does, the flat SNP included.
    EXPECT_EQ(w, z.leftCols(2));
}
