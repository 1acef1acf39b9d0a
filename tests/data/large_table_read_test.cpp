// Tables of tens of thousands of rows, plain and compressed: the name map is
// filled beside the reading, in batches, while the lists grow (compressed files
// give no size to reserve for).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "data/summary_io.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
constexpr int kRows = 60000;

void write_gz(const std::string& path, const std::string& content) {
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, content.data(), static_cast<unsigned>(content.size())), static_cast<int>(content.size()));
    ASSERT_EQ(gzclose(f), Z_OK);
}

// Row i's SNP id: every 997th row repeats the id of row i - 500, and row 30000
// holds literally the name that the repeat in row 19940 is renamed to.
std::string snp_id(int i) {
    if (i == 30000) return "rs19440_19941";
    if (i % 997 == 0 && i >= 500) return "rs" + std::to_string(i - 500);
    return "rs" + std::to_string(i);
}

// The ids after renaming, the map, and the warnings, worked out row by row.
struct Expected {
    std::vector<std::string> names;
    std::unordered_map<std::string, int> map;
    std::string warnings;
};
Expected expected_names(int rows = kRows) {
    Expected x;
    for (int i = 0; i < rows; ++i) {
        std::string name = snp_id(i);
        if (!x.map.emplace(name, i).second) {
            std::string renamed = name + "_" + std::to_string(i + 1);
            x.warnings += "WARNING: Duplicated SNP ID \"" + name + "\" has been changed to \"" + renamed + "\".\n";
            name = renamed;
            x.map.emplace(name, i);
        }
        x.names.push_back(name);
    }
    return x;
}

template <class Record>
void expect_map(const Record& rec, const Expected& x, const std::string& what) {
    ASSERT_EQ(rec.snp_map.size(), x.map.size()) << what;
    for (const auto& [name, row] : x.map) ASSERT_EQ(rec.snp_row(name), row) << what << " " << name;
}
}  // namespace

TEST(LargeTableRead, GwasPlainAndCompressed) {
    std::string text = "SNP A1 A2 freq b se p n\n";
    for (int i = 0; i < kRows; ++i) {
        char row[160];
        std::snprintf(row, sizeof row, "%s\t%c\tg\t0.%03d\t%d.%02de-2\t0.0%d\t%de-%d\t%d\n", snp_id(i).c_str(),
                      "acgt"[i % 4], i % 1000, -(i % 7), i % 100, 1 + i % 9, 1 + i % 9, 1 + i % 30, 1000 + i);
        text += row;
    }
    const Expected x = expected_names();
    TempDir dir;
    write_file(dir.file("g.txt"), text);
    write_gz(dir.file("g.txt.gz"), text);
    for (const std::string name : {"g.txt", "g.txt.gz", "g.txt@2", "g.txt@3", "g.txt.gz@3", "g.txt@7", "g.txt.gz@7"}) {
        // NAME@N: the file read on N threads (in more than one block of rows).
        const size_t at = name.find('@');
        const int threads = at == std::string::npos ? 1 : std::stoi(name.substr(at + 1));
        GwasData g;
        const Captured r = capture([&] { read_gwas_summary(g, dir.file(name.substr(0, at)), threads); });
        ASSERT_FALSE(r.ended) << name << ": " << r.message;
        ASSERT_EQ(g.snp_num, static_cast<uint32_t>(kRows)) << name;
        EXPECT_EQ(g.snp_name, x.names) << name;
        expect_map(g, x, name);
        EXPECT_NE(r.out.find(x.warnings), std::string::npos) << name;
        for (int i = 0; i < kRows; i += 777) {
            char b[32], p[32];
            std::snprintf(b, sizeof b, "%d.%02de-2", -(i % 7), i % 100);
            std::snprintf(p, sizeof p, "%de-%d", 1 + i % 9, 1 + i % 30);
            EXPECT_EQ(g.allele1[i], std::string(1, "ACGT"[i % 4]));
            EXPECT_EQ(g.allele2[i], "G");
            EXPECT_EQ(g.freq[i], (i % 1000) / 1000.0) << i;
            EXPECT_EQ(g.beta[i], std::strtod(b, nullptr)) << i;
            EXPECT_EQ(g.se[i], (1 + i % 9) / 100.0) << i;
            EXPECT_EQ(g.p[i], std::strtod(p, nullptr)) << i;
            EXPECT_EQ(g.n[i], 1000 + i);
            EXPECT_EQ(g.snp_include[i], i);
        }
    }
}

TEST(LargeTableRead, EsiPlainAndCompressed) {
    std::string text;
    for (int i = 0; i < kRows; ++i) {
        char row[160];
        std::snprintf(row, sizeof row, "%d %s %d %d a %c 0.%04d\n", 1 + i % 22, snp_id(i).c_str(), i % 3, 100 + 7 * i,
                      "cgta"[i % 4], i % 10000);
        text += row;
        if (i % 5000 == 0) text += "\n";  // blank lines are no rows
    }
    const Expected x = expected_names();
    TempDir dir;
    write_file(dir.file("s.esi"), text);
    write_gz(dir.file("s.esi.gz"), text);
    for (const std::string name : {"s.esi", "s.esi.gz", "s.esi@2", "s.esi@3", "s.esi.gz@3", "s.esi@7", "s.esi.gz@7"}) {
        // NAME@N: the file read on N threads (in more than one block of rows).
        const size_t at = name.find('@');
        const int threads = at == std::string::npos ? 1 : std::stoi(name.substr(at + 1));
        EqtlData e;
        const Captured r = capture([&] { read_esi_file(e, dir.file(name.substr(0, at)), false, threads); });
        ASSERT_FALSE(r.ended) << name << ": " << r.message;
        ASSERT_EQ(e.snp_num, static_cast<uint64_t>(kRows)) << name;
        EXPECT_EQ(e.snp_name, x.names) << name;
        expect_map(e, x, name);
        EXPECT_EQ(r.out, x.warnings) << name;
        for (int i = 0; i < kRows; i += 777) {
            EXPECT_EQ(e.snp_chr[i], 1 + i % 22);
            EXPECT_EQ(e.snp_gd[i], i % 3);
            EXPECT_EQ(e.snp_bp[i], 100 + 7 * i);
            EXPECT_EQ(e.snp_allele1[i], "A");
            EXPECT_EQ(e.snp_allele2[i], std::string(1, "CGTA"[i % 4]));
            EXPECT_EQ(e.snp_freq[i], static_cast<float>((i % 10000) / 10000.0)) << i;
            EXPECT_EQ(e.snp_include[i], i);
        }
    }
}

// A bad row late in a long file, after rows of every block: the warnings of
// the repeats before it, none after, then its error with its row number.
TEST(LargeTableRead, BadRowLateInFile) {
    constexpr int kBad = 58000;
    std::string gwas = "SNP A1 A2 freq b se p n\n", esi;
    for (int i = 0; i < kRows; ++i) {
        const std::string id = snp_id(i);
        gwas += i == kBad ? id + " A G 0.5 0.1 0.1\n" : id + " A G 0.5 0.1 0.1 0.01 100\n";
        esi += i == kBad ? "1 " + id + " 0 100 NA\n" : "1 " + id + " 0 100 A G 0.5\n";
        if (i % 4000 == 0) esi += "\n";  // blank lines are no rows
    }
    TempDir dir;
    write_file(dir.file("g.txt"), gwas);
    write_gz(dir.file("g.txt.gz"), gwas);
    write_file(dir.file("s.esi"), esi);
    write_gz(dir.file("s.esi.gz"), esi);
    const std::string warnings = expected_names(kBad).warnings;
    for (const std::string file : {"g.txt", "g.txt.gz", "s.esi", "s.esi.gz"}) {
        const bool is_gwas = file[0] == 'g';
        for (const int threads : {1, 2, 7}) {
            GwasData g;
            EqtlData e;
            const Captured r = capture([&] {
                if (is_gwas)
                    read_gwas_summary(g, dir.file(file), threads);
                else
                    read_esi_file(e, dir.file(file), false, threads);
            });
            const std::string what = file + " on " + std::to_string(threads) + " threads";
            ASSERT_TRUE(r.ended) << what;
            EXPECT_EQ(r.message, is_gwas ? "ERROR: column number is not correct in row 58002!\n"
                                         : "ERROR: the number of columns is incorrect in row 58001!\n")
                << what;
            const std::string head = is_gwas ? "Reading GWAS summary data from [" + dir.file(file) + "].\n" : "";
            EXPECT_EQ(r.out, head + warnings) << what;
        }
    }
}
