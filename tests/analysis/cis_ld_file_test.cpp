// End-to-end tests of the cis analysis with an LD file: the same generated
// data analysed with the PLINK reference and with the LD file made from it
// give the same table, also where the reference's alleles are the QTL alleles
// in swapped order; damaged LD files stop the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>

#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Writes a copy of the PLINK set at from with the alleles of every third SNP
// exchanged in the .bim and their genotype codes turned over in the .bed, so
// that it describes the same genotypes coded on the other allele.
std::set<std::string> write_swapped_reference(const std::string& from, const std::string& to) {
    std::set<std::string> swapped;
    std::string bim;
    int i = 0;
    for (const std::string& line : split_lines(read_file(from + ".bim"))) {
        std::vector<std::string> w = words_of(line);
        if (w.size() < 6) continue;
        if (i % 3 == 0) {
            std::swap(w[4], w[5]);
            swapped.insert(w[1]);
        }
        bim += w[0] + "\t" + w[1] + "\t" + w[2] + "\t" + w[3] + "\t" + w[4] + "\t" + w[5] + "\n";
        ++i;
    }
    const std::string fam = read_file(from + ".fam");
    const size_t individuals = split_lines(fam).size();
    const size_t bytes = (individuals + 3) / 4;
    std::string bed = read_file(from + ".bed");
    for (int s = 0; s < i; s += 3)
        for (size_t b = 0; b < bytes; ++b) {
            unsigned char& x = reinterpret_cast<unsigned char&>(bed[3 + static_cast<size_t>(s) * bytes + b]);
            unsigned char y = 0;
            for (int k = 0; k < 4; ++k) {
                int code = (x >> (2 * k)) & 3;
                if (code == 0 || code == 3) code = 3 - code;  // homozygotes change sides
                y = static_cast<unsigned char>(y | (code << (2 * k)));
            }
            x = y;
        }
    write_file(to + ".bim", bim);
    write_file(to + ".fam", fam);
    write_file(to + ".bed", bed);
    return swapped;
}

struct Fixture {
    TempDir dir;
    std::string data;    // the generated QTL and GWAS data
    std::string bfile;   // its reference with swapped alleles
    std::string bld;     // the LD file of bfile (r)
    std::string bld_r2;  // the same with r squared
    std::set<std::string> swapped;
};

Fixture& fixture() {
    static std::unique_ptr<Fixture> f;
    if (!f) {
        f = std::make_unique<Fixture>();
        f->data = make_example(f->dir, "ex",
                               {"--chromosomes", "2", "--snps-per-chr", "800", "--probes", "16", "--cis-kb", "200",
                                "--individuals", "300"});
        f->bfile = f->dir.file("swapped");
        f->swapped = write_swapped_reference(f->data, f->bfile);
        f->bld = f->dir.file("ld");
        f->bld_r2 = f->dir.file("ld2");
        // The LD window covers every pair of SNPs of one region (2 x 200 Kb).
        for (auto [out, kind] : {std::pair{f->bld, "--r"}, std::pair{f->bld_r2, "--r2"}}) {
            RunResult r = run_zox({"--bfile", f->bfile, "--make-bld", kind, "--ld-wind", "450", "--out", out});
            if (r.status != 0) ADD_FAILURE() << r.out << r.err;
        }
    }
    return *f;
}

using Table = std::map<std::string, std::vector<std::string>>;

Table run_cis(const std::vector<std::string>& reference, const std::vector<std::string>& extra, const std::string& out,
              RunResult* run) {
    Fixture& f = fixture();
    std::vector<std::string> args = reference;
    args.insert(args.end(), {"--gwas-summary", f.data + ".ma", "--beqtl-summary", f.data, "--cis-wind", "200", "--out",
                             f.dir.file(out)});
    args.insert(args.end(), extra.begin(), extra.end());
    *run = run_zox(args);
    if (run->status != 0) return {};
    return read_zox(f.dir.file(out) + ".zox", nullptr);
}

// Every cell equal as text, except p_HEIDI: the file stores r in single
// precision, so the HEIDI p-value may differ in its last printed digits.
void expect_same_tables(const Table& plink, const Table& file, const std::string& what) {
    ASSERT_EQ(plink.size(), file.size()) << what;
    for (const auto& [probe, a] : plink) {
        auto it = file.find(probe);
        ASSERT_NE(it, file.end()) << what << " " << probe;
        const std::vector<std::string>& b = it->second;
        ASSERT_EQ(a.size(), b.size());
        for (size_t c = 0; c < a.size(); ++c) {
            if (c == 19 && a[c] != "NA" && b[c] != "NA") {
                double x = std::stod(a[c]), y = std::stod(b[c]);
                EXPECT_LE(std::fabs(x - y), 1e-4 * std::fabs(x)) << what << " " << probe << " p_HEIDI";
            } else {
                EXPECT_EQ(a[c], b[c]) << what << " " << probe << " cell " << c;
            }
        }
    }
}

std::string pair_file(const std::string& name, const Table& top, int every) {
    std::string text;
    int i = 0;
    for (const auto& [probe, c] : top)
        if (i++ % every == 0) text += c[4] + "\t" + probe + "\n";
    std::string path = fixture().dir.file(name);
    write_file(path, text);
    return path;
}

}  // namespace

TEST(CisLdFile, SameTableAsThePlinkReferenceInEveryMode) {
    Fixture& f = fixture();
    RunResult run;
    const std::vector<std::string> plink = {"--bfile", f.bfile}, file = {"--bld", f.bld};
    Table top = run_cis(plink, {}, "top_plink", &run);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_GT(top.size(), 8u);
    // The fixture reaches the sign rule: instruments whose reference alleles are swapped.
    int swapped_instruments = 0, heidi_values = 0;
    for (const auto& [probe, c] : top) {
        swapped_instruments += f.swapped.count(c[4]) > 0;
        heidi_values += c[19] != "NA";
    }
    EXPECT_GT(swapped_instruments, 0);
    EXPECT_GT(heidi_values, 8);

    // A target that is the top SNP of one probe but lies in the region of others too.
    const std::string target = top.begin()->second[4];
    struct Case {
        std::string name;
        std::vector<std::string> extra;
    } cases[] = {
        {"top", {}},
        {"target", {"--target-snp", target}},
        {"pairs_target", {"--extract-target-snp-probe", pair_file("pairs1", top, 1)}},
        {"pairs", {"--extract-snp-probe", pair_file("pairs2", top, 2)}},
        {"overlap", {"--sample-overlap", "--pmecs", "0.2"}},
    };
    for (const Case& c : cases) {
        RunResult a, b;
        Table ta = run_cis(plink, c.extra, c.name + "_plink", &a);
        Table tb = run_cis(file, c.extra, c.name + "_bld", &b);
        ASSERT_EQ(a.status, 0) << c.name << a.out;
        ASSERT_EQ(b.status, 0) << c.name << b.out;
        EXPECT_FALSE(ta.empty()) << c.name;
        expect_same_tables(ta, tb, c.name);
        EXPECT_NE(b.out.find("Reading ld r from binary file " + f.bld + ".bld..."), std::string::npos);
    }
}

TEST(CisLdFile, WarnsWhenTheCisRegionOutgrowsTheFilesWindow) {
    Fixture& f = fixture();
    const std::string warning = "WARNING: the LD file stores the LD of SNPs within 450 Kb of each other only";
    RunResult run;
    run_cis({"--bld", f.bld}, {}, "wind_ok", &run);  // 2 x 200 Kb fit in 450 Kb
    EXPECT_EQ(run.out.find(warning), std::string::npos);
    run_cis({"--bld", f.bld}, {"--cis-wind", "300"}, "wind_wide", &run);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
}

TEST(CisLdFile, HeidiMethodOptionDoesNotChangeTheLdFileTable) {
    Fixture& f = fixture();
    RunResult a, b;
    Table t1 = run_cis({"--bld", f.bld}, {}, "mtd1", &a);
    Table t0 = run_cis({"--bld", f.bld}, {"--heidi-mtd", "0"}, "mtd0", &b);
    ASSERT_EQ(b.status, 0) << b.out;
    ASSERT_FALSE(t1.empty());
    EXPECT_EQ(t1, t0);
}

TEST(CisLdFile, RSquaredFileNotesOnceThatSignsAreTakenAsPositive) {
    Fixture& f = fixture();
    RunResult run;
    Table t = run_cis({"--bld", f.bld_r2}, {}, "r2", &run);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Reading ld r-squared from binary file " + f.bld_r2 + ".bld..."), std::string::npos);
    const std::string note = "NOTE: the LD file holds r-squared values";
    size_t first = run.out.find(note);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(run.out.find(note, first + 1), std::string::npos);
    EXPECT_FALSE(t.empty());
    // An r file prints no such note.
    RunResult r;
    run_cis({"--bld", f.bld}, {}, "r_note", &r);
    EXPECT_EQ(r.out.find(note), std::string::npos);
}

TEST(CisLdFile, HeidiOffReadsNoLdFile) {
    Fixture& f = fixture();
    RunResult a, b;
    Table plain = run_cis({"--bfile", f.bfile}, {"--heidi-off"}, "off_plink", &a);
    // The LD file named here does not exist: it is never opened.
    Table none = run_cis({"--bld", f.dir.file("absent")}, {"--heidi-off"}, "off_bld", &b);
    ASSERT_EQ(b.status, 0) << b.out;
    ASSERT_FALSE(none.empty());
    EXPECT_EQ(plain, none);
    for (const auto& [probe, c] : none) {
        EXPECT_EQ(c[19], "NA");
        EXPECT_EQ(c[20], "NA");
    }
}

TEST(CisLdFile, DamagedLdFilesStopTheRun) {
    Fixture& f = fixture();
    const std::string bytes = read_file(f.bld + ".bld");
    uint64_t total = 0;
    std::memcpy(&total, bytes.data() + 64, 8);
    auto with_u64 = [&](size_t at, uint64_t v) {
        std::string b = bytes;
        std::memcpy(&b[at], &v, 8);
        return b;
    };
    auto with_word = [&](size_t at, int32_t v) {
        std::string b = bytes;
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    struct Case {
        std::string name, content, message;
    } cases[] = {
        {"extra_byte", bytes + "x", "is broken!"},
        {"short_value", bytes.substr(0, bytes.size() - 4), "is broken!"},
        {"pair_count", with_u64(64, total + 1), "is broken!"},
        {"first_offset", with_u64(72, 1), "is broken!"},
        {"falling_offset", with_u64(72 + 8 * 2, 0), "is broken!"},
        {"last_offset", with_u64(bytes.size() - 4 * total - 8, total - 1), "is broken!"},
        {"header_only", bytes.substr(0, 40), "read failed!"},
        // Header words: a value kind other than r (0) or r squared (1), and a
        // SNP count other than the .esi's.
        {"value_kind", with_word(0, 7), "is broken!\nIts value-kind word (byte 0) is 7"},
        {"snp_count", with_word(8, 3), "is broken!\nIts header counts 3 SNPs (byte 8)"},
    };
    for (const Case& c : cases) {
        const std::string prefix = f.dir.file("bad_" + c.name);
        write_file(prefix + ".bld", c.content);
        write_file(prefix + ".esi", read_file(f.bld + ".esi"));
        RunResult run;
        run_cis({"--bld", prefix}, {}, "bad_" + c.name, &run);
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_NE(run.out.find("ERROR: File " + prefix + ".bld " + c.message), std::string::npos) << c.name << "\n"
                                                                                                  << run.out;
        EXPECT_FALSE(file_exists(f.dir.file("bad_" + c.name) + ".zox")) << c.name;
    }
    RunResult run;
    write_file(f.dir.file("missing.esi"), read_file(f.bld + ".esi"));
    run_cis({"--bld", f.dir.file("missing")}, {}, "missing", &run);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error: can't open file " + f.dir.file("missing") + ".bld."), std::string::npos) << run.out;
}
