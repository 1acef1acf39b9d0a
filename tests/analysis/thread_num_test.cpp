// --thread-num end to end: the cis analysis (PLINK reference and LD file), the
// trans analyses, the multi-SNP analysis (probes, SNP sets, gene regions), the
// exposure-to-outcome analysis (single- and multi-SNP) and --make-bld write the
// same files and print the same console text with 1, 2 and 7 threads, also
// when the run fails part-way through the probes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_tasks.h"
#include "app/command_line.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/qtl_fixture.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

constexpr int kSnpsPerChr = 150;
constexpr int kSpacing = 10000;
const std::vector<int> kThreadCounts = {1, 2, 7};

int row_of(int chr, int k) { return (chr - 1) * kSnpsPerChr + k; }

struct ProbeSpec {
    std::string name;
    int chr, bp;
    std::vector<std::pair<int, double>> causal;
};

// Probes with cis signals (some shared with the GWAS trait), trans signals on
// other chromosomes and none at all; every pair stored.
TestQtlData make_qtl_set(const Panel& panel, const std::vector<ProbeSpec>& probes, std::mt19937_64& rng) {
    TestQtlData d = qtl_data_over(panel);
    std::vector<int> all(panel.size());
    for (size_t s = 0; s < all.size(); ++s) all[s] = static_cast<int>(s);
    for (const ProbeSpec& p : probes) {
        std::vector<double> b, se;
        marginal_stats(panel, make_trait(panel, p.causal, rng), b, se);
        add_probe(d, p.name, p.chr, p.bp, b, se, all);
    }
    return d;
}

struct Fixture {
    TempDir dir;
    Panel panel;
    std::string ref, gwas, qtl, outcome, technical;
};

Fixture* build_fixture() {
    Fixture* f = new Fixture;
    f->panel = make_panel(3, kSnpsPerChr, kSpacing, 300, 2026);
    std::mt19937_64 rng(26);
    std::vector<ProbeSpec> exposures;
    for (int j = 0; j < 18; ++j) {
        const int chr = 1 + j / 6, k = 10 + 22 * (j % 6);
        ProbeSpec p{"e" + std::to_string(j), chr, kSpacing * (k + 1) + 500, {}};
        if (j % 5 != 4) p.causal.push_back({row_of(chr, k), 0.45 + 0.05 * (j % 4)});
        if (j % 3 == 0) p.causal.push_back({row_of(1 + (chr % 3), 40 + 7 * j % 90), 0.6});  // trans
        exposures.push_back(p);
    }
    std::vector<double> b, se, p;
    std::vector<std::pair<int, double>> gwas_causal;
    for (int j = 0; j < 18; j += 2)
        gwas_causal.push_back({exposures[j].causal.empty() ? 0 : exposures[j].causal[0].first, 0.25});
    marginal_stats(f->panel, make_trait(f->panel, gwas_causal, rng), b, se);
    for (size_t s = 0; s < f->panel.size(); ++s) p.push_back(chi1_tail_of_z(b[s] / se[s]));
    std::vector<ProbeSpec> outcomes;
    for (int j = 0; j < 18; j += 3)
        outcomes.push_back({"o" + std::to_string(j),
                            exposures[j].chr,
                            exposures[j].bp + 2000,
                            {{exposures[j].causal.empty() ? 5 : exposures[j].causal[0].first, 0.5}}});
    f->ref = f->dir.file("ref");
    f->gwas = f->dir.file("gwas.ma");
    f->qtl = f->dir.file("qtl");
    f->outcome = f->dir.file("outcome");
    f->technical = f->dir.file("technical.txt");
    write_plink(f->ref, f->panel);
    write_gwas(f->gwas, f->panel, b, se, p);
    write_test_besd_set(f->qtl, make_qtl_set(f->panel, exposures, rng), TestBesdWord::Sparse);
    write_test_besd_set(f->outcome, make_qtl_set(f->panel, outcomes, rng), TestBesdWord::Dense);
    // Two probes show the technical eQTL of their hybridisation regions.
    write_file(f->technical, "1\te1\t300000\t340000\n2\te8\t500000\t520000\n");
    return f;
}

// What a run leaves: its status, its console text and the files named.
struct RunOutput {
    int status = -1;
    std::string console;
    std::vector<std::string> files;    // contents, or "(absent)"
    std::vector<std::string> entries;  // what the run's folder holds at the end
};

class ThreadNum : public testing::Test {
  protected:
    static void SetUpTestSuite() { fx = build_fixture(); }
    static void TearDownTestSuite() { delete fx; }

    // Runs args with --thread-num n in a folder of its own (outputs named
    // "out" there) and reads back the outputs listed.
    // before_exec runs in the run's folder just before zox starts.
    static RunOutput run_with(int n, std::vector<std::string> args, const std::vector<std::string>& outputs,
                              const std::function<void()>& before_exec = nullptr) {
        const std::string folder = fx->dir.file("run_" + std::to_string(counter++) + "_t" + std::to_string(n));
        EXPECT_EQ(system(("mkdir -p " + folder).c_str()), 0);
        args.insert(args.end(), {"--thread-num", std::to_string(n), "--out", "out"});
        RunResult r = run_zox(args, folder, before_exec);
        RunOutput o{r.status, console_without_run_lines(r.out) + "\n[stderr]\n" + r.err, {}, {}};
        for (const std::string& name : outputs) {
            const std::string path = folder + "/" + name;
            o.files.push_back(file_exists(path) ? read_file(path) : std::string("(absent)"));
        }
        o.entries = folder_entries(folder);
        return o;
    }

    // The runs with 1, 2 and 7 threads agree byte for byte; returns the one-thread run.
    static RunOutput expect_same_for_every_count(const std::vector<std::string>& args,
                                                 const std::vector<std::string>& outputs,
                                                 const std::function<void()>& before_exec = nullptr) {
        const RunOutput one = run_with(1, args, outputs, before_exec);
        for (int n : kThreadCounts) {
            if (n == 1) continue;
            const RunOutput many = run_with(n, args, outputs, before_exec);
            EXPECT_EQ(many.status, one.status) << n << " threads";
            EXPECT_EQ(many.console, one.console) << n << " threads";
            EXPECT_EQ(many.entries, one.entries) << n << " threads";
            for (size_t k = 0; k < outputs.size(); ++k)
                EXPECT_TRUE(many.files[k] == one.files[k]) << outputs[k] << " differs with " << n << " threads";
        }
        return one;
    }

    static std::vector<std::string> cis_args() {
        return {"--bfile", fx->ref, "--gwas-summary", fx->gwas, "--beqtl-summary", fx->qtl};
    }

    static Fixture* fx;
    static int counter;
};
Fixture* ThreadNum::fx = nullptr;
int ThreadNum::counter = 0;

size_t line_count(const std::string& text) { return split_lines(text).size(); }

TEST_F(ThreadNum, CisAnalysis) {
    const RunOutput one = expect_same_for_every_count(cis_args(), {"out.zox"});
    ASSERT_EQ(one.status, 0) << one.console;
    EXPECT_GE(line_count(one.files[0]), 10u);
}

TEST_F(ThreadNum, CisAnalysisWithMessagesPerProbe) {
    // The original HEIDI method with a high minimum prints a skip line per
    // probe; the hybridisation regions print technical eQTL.
    std::vector<std::string> args = cis_args();
    args.insert(args.end(),
                {"--heidi-mtd", "0", "--heidi-min-m", "40", "--heidi-max-m", "60", "--rm-technical", fx->technical});
    const RunOutput one = expect_same_for_every_count(args, {"out.zox"});
    ASSERT_EQ(one.status, 0) << one.console;
    EXPECT_NE(one.console.find("INFO: HEIDI test is skipped"), std::string::npos);
    EXPECT_NE(one.console.find("Shown below is the technical eQTL"), std::string::npos);
}

TEST_F(ThreadNum, MakeBld) {
    for (const char* kind : {"--r", "--r2"}) {
        const RunOutput one = expect_same_for_every_count({"--bfile", fx->ref, "--make-bld", kind, "--ld-wind", "400"},
                                                          {"out.bld", "out.esi"});
        ASSERT_EQ(one.status, 0) << one.console;
        // 450 SNPs with up to 40 partners each on their chromosome.
        EXPECT_GT(one.files[0].size(), 80u + 8u * 450u + 4u * 10000u);
    }
}

// The .esi is made on the threads that compute the first LD values and the
// .bld is opened once it is complete: a write that fails in either file gives
// the one-thread console text, its file named, and leaves no file behind.
TEST_F(ThreadNum, MakeBldWriteFailuresStopTheRunAsOnOneThread) {
    const std::vector<std::string> args = {"--bfile", fx->ref, "--make-bld", "--r", "--ld-wind", "1000"};
    const RunOutput good = expect_same_for_every_count(args, {"out.bld", "out.esi"});
    ASSERT_EQ(good.status, 0) << good.console;
    const size_t esi = good.files[1].size(), bld = good.files[0].size();
    ASSERT_LT(esi + 1000, bld);
    // Files may grow to `bytes` only.
    auto size_limit = [](size_t bytes) {
        return [bytes] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small;
            getrlimit(RLIMIT_FSIZE, &small);
            small.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &small);
        };
    };
    // A full disk behind one of the two names.
    auto full_disk = [](const char* name) {
        return [name] {
            if (symlink("/dev/full", name) != 0) _exit(126);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> fault;
        const char* failing;               // the file the message names, with the reason
        bool progress;                     // LD rows begun before the failure
        std::vector<std::string> entries;  // left in the folder
    };
    const std::vector<Case> cases = {
        {".esi past the size limit", size_limit(esi / 2), "out.esi (File too large)", false, {}},
        {".bld past the size limit", size_limit(esi + (bld - esi) / 2), "out.bld (File too large)", true, {}},
        {".esi on a full disk", full_disk("out.esi"), "out.esi (No space left on device)", false, {"out.esi"}},
        {".bld on a full disk", full_disk("out.bld"), "out.bld (No space left on device)", true, {"out.bld"}},
    };
    for (const Case& c : cases) {
        const RunOutput one = expect_same_for_every_count(args, {}, c.fault);
        EXPECT_EQ(one.status, 1) << c.name << ":\n" << one.console;
        EXPECT_NE(one.console.find(std::string("ERROR: failed to write file ") + c.failing + "."), std::string::npos)
            << c.name << ":\n"
            << one.console;
        EXPECT_EQ(one.console.find("100%") != std::string::npos, c.progress) << c.name << ":\n" << one.console;
        // Only a link the test made is there: no output, no temporary file.
        EXPECT_EQ(one.entries, c.entries) << c.name;
    }
}

TEST_F(ThreadNum, MakeBldReadsTheReferenceInPiecesAndReportsItsFirstFault) {
    // The reference with .bim lines (1-based, before any insertion) replaced,
    // then blank lines inserted before the given lines.
    auto edited_reference = [](const std::string& name, const std::vector<std::pair<int, std::string>>& replaced,
                               const std::vector<int>& blank_before) {
        std::vector<std::string> lines = split_lines(read_file(fx->ref + ".bim"));
        for (const auto& [line, text] : replaced) lines[static_cast<size_t>(line - 1)] = text;
        std::string bim;
        for (size_t i = 0; i < lines.size(); ++i) {
            for (int b : blank_before)
                if (static_cast<size_t>(b - 1) == i) bim += " \t\n";
            bim += lines[i] + "\n";
        }
        const std::string prefix = fx->dir.file(name);
        write_file(prefix + ".bim", bim);
        write_file(prefix + ".bed", read_file(fx->ref + ".bed"));
        write_file(prefix + ".fam", read_file(fx->ref + ".fam"));
        return prefix;
    };
    // Blank lines are skipped wherever the pieces fall: the same files as the plain reference.
    const RunOutput plain = expect_same_for_every_count({"--bfile", fx->ref, "--make-bld", "--r", "--ld-wind", "400"},
                                                        {"out.bld", "out.esi"});
    const std::string blanks = edited_reference("blanks", {}, {1, 2, 100, 101, 333});
    const RunOutput with_blanks = expect_same_for_every_count(
        {"--bfile", blanks, "--make-bld", "--r", "--ld-wind", "400"}, {"out.bld", "out.esi"});
    ASSERT_EQ(with_blanks.status, 0) << with_blanks.console;
    EXPECT_TRUE(with_blanks.files == plain.files);
    // Repeated names are renamed with their warnings (the one taken by a SNP
    // before it leaves that SNP out), whatever the thread count.
    const std::vector<std::string> bim_lines = split_lines(read_file(fx->ref + ".bim"));
    auto named = [&](int line, const std::string& name) {
        std::vector<std::string> cells = tab_cells(bim_lines[static_cast<size_t>(line - 1)]);
        cells[1] = name;
        std::string text = cells[0];
        for (size_t k = 1; k < cells.size(); ++k) text += "\t" + cells[k];
        return text;
    };
    const std::string first = tab_cells(bim_lines[9])[1];
    const std::string repeats = edited_reference(
        "repeats", {{50, named(50, first)}, {150, named(150, first + "_200")}, {200, named(200, first)}}, {});
    const RunOutput renamed = expect_same_for_every_count({"--bfile", repeats, "--make-bld", "--r", "--ld-wind", "400"},
                                                          {"out.bld", "out.esi"});
    ASSERT_EQ(renamed.status, 0) << renamed.console;
    EXPECT_NE(
        renamed.console.find("Warning: Duplicated SNP ID \"" + first + "\" has been changed to \"" + first + "_50\"."),
        std::string::npos)
        << renamed.console;
    EXPECT_NE(renamed.console.find("has been changed to \"" + first + "_200\"."), std::string::npos);
    EXPECT_NE(renamed.files[1].find("\t" + first + "_50\t"), std::string::npos);
    EXPECT_EQ(split_lines(renamed.files[1]).size(), 449u);
    // The row before the first bad one in the file is counted with its blank lines.
    struct Case {
        std::string name;
        std::vector<std::pair<int, std::string>> replaced;
        std::vector<int> blank_before;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"letter_chr",
         {{258, "chr1\tbad1\t0\t2590000\tA\tG"}, {430, "chr3\tbad2\t0\t9000\tA\tG"}},
         {100},
         "line 259 of the file [@.bim]: the chromosome \"chr1\" is not an integer code."},
        {"short_row",
         {{31, "1\tshort\t0\t310000\tA"}, {300, "2 x"}},
         {},
         "line 31 of the file [@.bim]: expected 6 fields"},
        {"bad_position", {{449, "3\tlate\t0\t12.5\tA\tG"}}, {5}, "line 450 of the file [@.bim]: the position \"12.5\""},
    };
    for (const Case& c : cases) {
        const std::string prefix = edited_reference(c.name, c.replaced, c.blank_before);
        const RunOutput one = expect_same_for_every_count({"--bfile", prefix, "--make-bld", "--r", "--ld-wind", "400"},
                                                          {"out.bld", "out.esi"});
        EXPECT_EQ(one.status, 1) << c.name;
        std::string message = c.message;
        message.replace(message.find('@'), 1, prefix);
        EXPECT_NE(one.console.find(message), std::string::npos) << c.name << ":\n" << one.console;
        EXPECT_EQ(one.files, (std::vector<std::string>{"(absent)", "(absent)"})) << c.name;
    }
    // A .bed whose SNP blocks go on past the last individual in rows 201 and
    // 380 (301 individuals leave three bits of each block's last byte unused).
    const Panel odd = make_panel(3, kSnpsPerChr, kSpacing, 301, 7);
    const std::string damaged = fx->dir.file("padding");
    write_plink(damaged, odd);
    std::string bed = read_file(damaged + ".bed");
    const size_t block = (301 + 3) / 4;
    for (size_t row : {201, 380}) bed[3 + row * block - 1] = static_cast<char>(bed[3 + row * block - 1] | 0x40);
    write_file(damaged + ".bed", bed);
    const RunOutput one = expect_same_for_every_count({"--bfile", damaged, "--make-bld", "--r", "--ld-wind", "400"},
                                                      {"out.bld", "out.esi"});
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.console.find("SNP in row 201 of the .bim go on past the last of the 301 individuals"),
              std::string::npos)
        << one.console;
    EXPECT_EQ(one.files, (std::vector<std::string>{"(absent)", "(absent)"}));
}

TEST_F(ThreadNum, CisAnalysisWithLdFileAndItsFailure) {
    const std::string bld = fx->dir.file("panel_ld");
    ASSERT_EQ(run_zox({"--bfile", fx->ref, "--make-bld", "--r", "--ld-wind", "2000", "--out", bld}).status, 0);
    std::vector<std::string> args = {"--bld", bld, "--gwas-summary", fx->gwas, "--beqtl-summary", fx->qtl};
    const RunOutput one = expect_same_for_every_count(args, {"out.zox"});
    ASSERT_EQ(one.status, 0) << one.console;
    EXPECT_GE(line_count(one.files[0]), 10u);

    // Damaged values among the pairs of the chromosome 2 SNPs stop the run at
    // the first probe that reads one, after the same lines for every count.
    const std::string damaged = fx->dir.file("damaged_ld");
    ASSERT_EQ(system(("cp " + bld + ".esi " + damaged + ".esi && cp " + bld + ".bld " + damaged + ".bld").c_str()), 0);
    const std::string bytes = read_file(bld + ".bld");
    const uint64_t n = 3 * kSnpsPerChr;
    uint64_t first = 0, end = 0;
    std::memcpy(&first, bytes.data() + 72 + 8 * kSnpsPerChr, 8);
    std::memcpy(&end, bytes.data() + 72 + 8 * 2 * kSnpsPerChr, 8);
    const float bad = 3.5f;
    uint32_t word = 0;
    std::memcpy(&word, &bad, 4);
    for (uint64_t k = first; k < end; ++k) patch_file_u32(damaged + ".bld", 80 + 8 * n + 4 * k, word);
    args[1] = damaged;
    const RunOutput failed = expect_same_for_every_count(args, {"out.zox"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.console.find("outside [-1, 1]. The file is broken."), std::string::npos) << failed.console;
    EXPECT_EQ(failed.files[0], "(absent)");
}

// The GWAS file, the .esi, the .fam and the .bim are read at once with more
// than one thread: their lines, warnings and the first error in the
// one-thread order of the steps (with the selections between them) are the
// same for every count, also when several inputs are damaged.
TEST_F(ThreadNum, CisAnalysisOfEditedTextInputs) {
    // Copies of the inputs with row `row` (0: the first) of a file replaced by
    // `text`; "=prev" repeats the row before (a repeated SNP id), "NA b se"
    // makes the GWAS effect and SE "NA", "(missing)" removes the file.
    struct Edit {
        std::string suffix;  // ".ma", ".esi", ".fam", ".bim"
        size_t row;
        std::string text;
    };
    struct Case {
        std::vector<Edit> edits;
        std::vector<std::string> extra;
        bool gzip_gwas;
        int status;
        std::vector<std::string> messages;
    };
    const std::string keep = fx->dir.file("keep.txt"), extract = fx->dir.file("extract.txt");
    std::string people;
    for (int i = 0; i < 300; i += 3) people += "F" + std::to_string(i) + " I" + std::to_string(i) + "\n";
    write_file(keep, people);
    std::string names;
    for (int chr = 1; chr <= 3; ++chr)
        for (int k = 0; k < kSnpsPerChr; k += 2) names += "rs" + std::to_string(chr) + "_" + std::to_string(k) + "\n";
    write_file(extract, names);
    const std::string bad_gwas = "rs1_3 A G 0.3 0.1";
    const std::string column_count = "ERROR: column number is not correct in row 10!";
    const std::vector<Case> cases = {
        // Warnings and renamed repeats of every reader, a gzip GWAS, the selections between the reads.
        {{{".ma", 5, "=prev"},
          {".ma", 8, "NA b se"},
          {".ma", 12, "rs1_11_with_a_long_name a GATTACAG 0.2 0.1 0.05 0.3 300"},
          {".ma", 13, "rs1_12 a g na 0.1 0.05 0.3 300"},
          {".esi", 7, "=prev"},
          {".bim", 20, "=prev"}},
         {"--keep", keep, "--extract-snp", extract},
         true,
         0,
         {"WARNING: Duplicated SNP ID", "WARNING: effect size is 'NA' in row 9.", "individuals are kept from",
          "SNPs are extracted from", "Warning: Duplicated SNP ID", "WARNING: frequency is 'NA' in one or more rows."}},
        // A bad GWAS row stops the run before the other files' lines, whichever is damaged too.
        {{{".ma", 9, bad_gwas}, {".bim", 3, "1 snpx"}, {".fam", 0, "(missing)"}}, {}, false, 1, {column_count}},
        {{{".ma", 9, bad_gwas}}, {}, true, 1, {column_count}},
        {{{".esi", 4, "1\tsnpx"}, {".bim", 3, "1 snpx"}},
         {},
         false,
         1,
         {"ERROR: the number of columns is incorrect in row 5!"}},
        {{{".fam", 0, "(missing)"}, {".bim", 3, "1 snpx"}}, {}, false, 1, {".fam] to read."}},
        {{{".bim", 3, "1 snpx"}},
         {"--keep", keep},
         false,
         1,
         {"individuals are kept from", "expected 6 fields, found 2."}},
        // The .epi is read beside the checks before it: its warnings and its
        // error come after their lines, in the cis and the trans driver, and
        // an earlier error stops the run before them.
        {{{".epi", 3, "=prev"}, {".epi", 6, "1\tprobe_x\t0\t5000\tG"}},
         {},
         false,
         1,
         {"Reading eQTL probe information", "Warning: Duplicated probe ID", "ERROR: row 7 of the file",
          "has 5 columns, fewer than six."}},
        {{{".epi", 6, "1\tprobe_x\t0\t5000\tG"}},
         {"--trans"},
         false,
         1,
         {"Reading eQTL probe information", "ERROR: row 7 of the file"}},
        {{{".epi", 0, "(missing)"}}, {"--zox-multi"}, false, 1, {".epi"}},
        {{{".epi", 6, "1\tprobe_x\t0\t5000\tG"}, {".esi", 4, "1\tsnpx"}},
         {},
         false,
         1,
         {"ERROR: the number of columns is incorrect in row 5!"}},
        {{{".epi", 3, "=prev"}}, {}, false, 0, {"Warning: Duplicated probe ID"}},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string base = fx->dir.file("edited" + std::to_string(k++));
        for (const std::string suffix : {".bim", ".bed", ".fam"})
            ASSERT_EQ(system(("cp " + fx->ref + suffix + " " + base + suffix).c_str()), 0);
        for (const std::string suffix : {".esi", ".epi", ".besd"})
            ASSERT_EQ(system(("cp " + fx->qtl + suffix + " " + base + suffix).c_str()), 0);
        ASSERT_EQ(system(("cp " + fx->gwas + " " + base + ".ma").c_str()), 0);
        for (const Edit& e : c.edits) {
            const std::string path = base + e.suffix;
            if (e.text == "(missing)") {
                std::remove(path.c_str());
                continue;
            }
            std::vector<std::string> lines = split_lines(read_file(path));
            ASSERT_LT(e.row, lines.size());
            if (e.text == "=prev") {
                lines[e.row] = lines[e.row - 1];
            } else if (e.text == "NA b se") {
                std::vector<std::string> w;
                for (size_t at = 0, next; at <= lines[e.row].size(); at = next + 1) {
                    next = lines[e.row].find(' ', at);
                    if (next == std::string::npos) next = lines[e.row].size();
                    w.push_back(lines[e.row].substr(at, next - at));
                }
                ASSERT_EQ(w.size(), 8u);
                w[4] = w[5] = "NA";
                lines[e.row].clear();
                for (const std::string& x : w) lines[e.row] += (lines[e.row].empty() ? "" : " ") + x;
            } else {
                lines[e.row] = e.text;
            }
            std::string text;
            for (const std::string& line : lines) text += line + "\n";
            write_file(path, text);
        }
        std::string gwas = base + ".ma";
        if (c.gzip_gwas) {
            ASSERT_EQ(system(("gzip -c " + gwas + " > " + gwas + ".gz").c_str()), 0);
            gwas += ".gz";
        }
        std::vector<std::string> args = {"--bfile", base, "--gwas-summary", gwas, "--beqtl-summary", base};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunOutput one = expect_same_for_every_count(args, {"out.zox"});
        EXPECT_EQ(one.status, c.status) << one.console;
        for (const std::string& m : c.messages) EXPECT_NE(one.console.find(m), std::string::npos) << m << one.console;
        if (c.edits[0].suffix == ".epi") {
            // The .epi's messages come in the order listed, after the frequency check's line.
            size_t at = one.console.find("with allele frequency differences");
            if (c.edits.size() > 1 && c.edits[1].suffix == ".esi") {
                EXPECT_EQ(one.console.find("Reading eQTL probe information"), std::string::npos) << one.console;
                at = 0;
            }
            for (const std::string& m : c.messages) {
                at = at == std::string::npos ? at : one.console.find(m, at);
                EXPECT_NE(at, std::string::npos) << m << " out of order in " << one.console;
            }
        }
        if (c.status != 0) {
            EXPECT_EQ(one.files[0], "(absent)");
        }
    }
}

// The values of the sparse .besd are read on every thread; a damaged file
// stops the run with the message of the first damaged probe, whatever the
// thread count, and leaves no table.
TEST_F(ThreadNum, CisAnalysisOfDamagedBesd) {
    const std::string bytes = read_file(fx->qtl + ".besd");
    uint64_t probes = 0, values = 0;
    {
        int32_t word = 0;
        std::memcpy(&word, bytes.data() + 12, 4);
        probes = static_cast<uint64_t>(word);
        std::memcpy(&values, bytes.data() + 64, 8);
    }
    const uint64_t rows_at = 72 + 8 * (2 * probes + 1);
    auto offset = [&](uint64_t k) {
        uint64_t o = 0;
        std::memcpy(&o, bytes.data() + 72 + 8 * k, 8);
        return o;
    };
    auto row = [&](uint64_t entry) {
        uint32_t r = 0;
        std::memcpy(&r, bytes.data() + rows_at + 4 * entry, 4);
        return r;
    };
    ASSERT_EQ(offset(2 * probes), values);
    // Entry i of both halves of probe p gets row `to`.
    struct Patch {
        uint64_t probe, entry;
        bool second_row;  // the row of entry + 1 (a SNP stored twice), else one beyond the SNPs
    };
    struct Case {
        std::vector<Patch> patches;
        std::string message;
        std::string message_end;  // also in the console when not empty
    };
    const uint32_t beyond = 3 * kSnpsPerChr;
    const std::vector<Case> cases = {
        {{{13, 4, false}, {5, 0, true}}, "Probe 5 stores row id ", " of the .esi) twice."},
        {{{5, 2, false}, {13, 7, true}, {16, 0, false}}, "Probe 5 stores row id 450, beyond the 450 SNPs.", ""},
        {{{16, 9, false}}, "Probe 16 stores row id 450", ""},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string damaged = fx->dir.file("damaged_besd" + std::to_string(k++));
        ASSERT_EQ(system(("cp " + fx->qtl + ".esi " + damaged + ".esi && cp " + fx->qtl + ".epi " + damaged +
                          ".epi && cp " + fx->qtl + ".besd " + damaged + ".besd")
                             .c_str()),
                  0);
        for (const Patch& p : c.patches) {
            const uint64_t first = offset(2 * p.probe), n = offset(2 * p.probe + 1) - first;
            ASSERT_LT(p.entry + 1, n);
            const uint32_t to = p.second_row ? row(first + p.entry + 1) : beyond;
            for (uint64_t half : {first, first + n})
                patch_file_u32(damaged + ".besd", rows_at + 4 * (half + p.entry), to);
        }
        std::vector<std::string> args = cis_args();
        args[5] = damaged;
        const RunOutput failed = expect_same_for_every_count(args, {"out.zox"});
        EXPECT_EQ(failed.status, 1);
        EXPECT_NE(failed.console.find(c.message), std::string::npos) << failed.console;
        EXPECT_NE(failed.console.find(c.message_end), std::string::npos) << failed.console;
        EXPECT_NE(failed.console.find("is ruined."), std::string::npos) << failed.console;
        EXPECT_EQ(failed.files[0], "(absent)");
    }
}

// A reference left with no SNP (none extracted, or a .bim without rows) ends
// the allele check with its message, whatever the thread count.
TEST_F(ThreadNum, CisAnalysisWithNoReferenceSnp) {
    const std::string none = fx->dir.file("no_such_snps.txt"), empty = fx->dir.file("empty_bim");
    write_file(none, "no_such_snp\n");
    write_file(empty + ".bim", "\n");
    for (const std::string suffix : {".bed", ".fam"})
        ASSERT_EQ(system(("cp " + fx->ref + suffix + " " + empty + suffix).c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    std::vector<std::string> empty_reference = cis_args();
    empty_reference[1] = empty;
    std::vector<std::string> none_extracted = cis_args();
    none_extracted.insert(none_extracted.end(), {"--extract-snp", none});
    const std::vector<Case> cases = {
        {none_extracted, "Error: no SNPs in common between reference data and GWAS data."},
        {empty_reference, "Error: no SNPs in common  between reference data and GWAS data."},
    };
    for (const Case& c : cases) {
        const RunOutput one = expect_same_for_every_count(c.args, {"out.zox"});
        EXPECT_EQ(one.status, 1) << one.console;
        EXPECT_NE(one.console.find(c.message), std::string::npos) << one.console;
        EXPECT_EQ(one.files[0], "(absent)");
    }
}

TEST_F(ThreadNum, TransAnalysis) {
    std::vector<std::string> args = cis_args();
    args.insert(args.end(), {"--trans", "--cis-wind", "300", "--trans-wind", "100", "--peqtl-trans", "1e-6",
                             "--peqtl-zox", "1e-6"});
    const RunOutput one = expect_same_for_every_count(args, {"out.zox"});
    ASSERT_EQ(one.status, 0) << one.console;
    EXPECT_GE(line_count(one.files[0]), 4u);
    EXPECT_NE(one.console.find("WARNING: no trans-eQTL for probe"), std::string::npos);
    EXPECT_NE(one.console.find("Analysing probe"), std::string::npos);
}

TEST_F(ThreadNum, TransSnpAnalysisInProcess) {
    // No command reaches the per-SNP trans analysis: it runs in-process here.
    std::vector<std::string> tables, consoles;
    for (int n : kThreadCounts) {
        const std::string out = fx->dir.file("trans_snp_t" + std::to_string(n));
        const Options opt = parse_options({"zox", "--bfile", fx->ref, "--gwas-summary", fx->gwas, "--beqtl-summary",
                                           fx->qtl, "--cis-wind", "300", "--trans-wind", "100", "--peqtl-trans", "1e-6",
                                           "--peqtl-zox", "1e-6", "--thread-num", std::to_string(n), "--out", "x"});
        Options run = opt;
        run.out_prefix = out;
        const Captured c = capture([&] { run_trans_snp_zox_analysis(run); });
        ASSERT_FALSE(c.ended) << c.message;
        tables.push_back(read_file(out + ".zox"));
        std::string console = c.out;
        for (size_t at; (at = console.find(out)) != std::string::npos;) console.replace(at, out.size(), "OUT");
        consoles.push_back(console);
    }
    EXPECT_GE(line_count(tables[0]), 4u);
    EXPECT_NE(consoles[0].find("trans-eQTLs have been detected of probe"), std::string::npos);
    for (size_t k = 1; k < tables.size(); ++k) {
        EXPECT_TRUE(tables[k] == tables[0]) << kThreadCounts[k] << " threads";
        EXPECT_EQ(consoles[k], consoles[0]) << kThreadCounts[k] << " threads";
    }
}

TEST_F(ThreadNum, ExposureToOutcomeAnalysis) {
    const std::vector<std::string> inputs = {"--bfile", fx->ref,           "--beqtl-summary",
                                             fx->qtl,   "--beqtl-summary", fx->outcome};
    struct Case {
        std::vector<std::string> args;
        std::string table;
        std::string shown;  // a line the run must print
    };
    const std::vector<Case> cases = {
        {{"--heidi-mtd", "1"}, "out.zox", "Reading eQTL summary data"},
        {{"--heidi-mtd", "0"}, "out.zox", "Reading eQTL summary data"},
        {{"--zox-multi"}, "out.mzox", "SNPs are included in the multi-SNP ZOX test."},
        {{"--zox-multi", "--set-wind", "200"}, "out.mzox", "Extracting SNPs in a specified window"},
        {{"--zox-multi", "--sample-overlap", "--pmecs", "0.5", "--mmecs", "3"},
         "out.mzox",
         "The estimated correlation is"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = inputs;
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.back());
        const RunOutput one = expect_same_for_every_count(args, {c.table});
        ASSERT_EQ(one.status, 0) << one.console;
        EXPECT_GE(line_count(one.files[0]), 4u);
        EXPECT_NE(one.console.find(c.shown), std::string::npos) << one.console;
    }
}

TEST_F(ThreadNum, MultiSnpAnalysis) {
    // SNP sets and gene regions for probes on every chromosome, one the data
    // lack and, for the failing list, a region on the wrong chromosome
    // part-way through, which ends the run at its turn.
    write_file(fx->dir.file("sets.txt"),
               "e1 rs1_30 rs1_31 rs1_32 rs1_33 rs1_34 END\ne7 rs2_30 rs2_31 rs2_32 rs2_33 end\n"
               "nosuch rs1_10 END\ne13 rs3_30 rs3_31 rs3_32 rs3_33 rs3_34 END\n");
    const std::string genes =
        "1 200000 500000 e1\n1 400000 700000 e2\n2 300000 700000 e7\n3 600000 900000 e15\n"
        "3 1 2 nosuch\n";
    write_file(fx->dir.file("genes.txt"), genes);
    write_file(fx->dir.file("bad_genes.txt"), genes + "1 100 200 e15\n2 100 200 e8\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {{}, 0, "HEIDI test complete."},
        {{"--cis-wind", "100", "--set-wind", "300", "--heidi-off"}, 0, "Cis-region window size is extended"},
        {{"--set-list", fx->dir.file("sets.txt")}, 0, "nosuch is not found in BESD file."},
        {{"--gene-list", fx->dir.file("genes.txt")}, 0, "nosuch is not found in BESD file."},
        {{"--gene-list", fx->dir.file("bad_genes.txt")}, 1, "Error: Inconsistency of probe chromosome of probe e15"},
    };
    const std::vector<std::string> outputs = {"out.mzox", "out.snps4mzox.list", "out.prbregion4mzox.list"};
    for (const Case& c : cases) {
        std::vector<std::string> args = cis_args();
        args.push_back("--zox-multi");
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.shown);
        const RunOutput one = expect_same_for_every_count(args, outputs);
        ASSERT_EQ(one.status, c.status) << one.console;
        EXPECT_NE(one.console.find(c.shown), std::string::npos) << one.console;
        if (c.status != 0) {
            for (const std::string& file : one.files) EXPECT_EQ(file, "(absent)");
            continue;
        }
        EXPECT_GE(line_count(one.files[0]), 4u);
        EXPECT_GE(line_count(one.files[1]), 3 * (line_count(one.files[0]) - 1));
    }
}

}  // namespace
