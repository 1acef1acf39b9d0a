// End-to-end: outputs are checked against the inputs before anything is read,
// a failed run leaves no new file and keeps an earlier result, and the
// failed-frequency list stays when it explains the stop.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {

// The files that prefix names lie inside dir, so the prefix is usable only as long as the folder
// object lives.
struct Example {
    TempDir dir;
    std::string prefix;
};

// The data set is made on first use and kept for the later tests, which saves building it for each
// one. Tests must therefore treat its files as read-only and put their own outputs and altered
// copies in a separate TempDir.
Example& example() {
    static std::unique_ptr<Example> e;
    if (!e) {
        e = std::make_unique<Example>();
        e->prefix = make_example(e->dir, "demo", {});
    }
    return *e;
}

// The reference is always the shared example. The GWAS file, eQTL set and output prefix vary, so a
// test can swap in a damaged copy or make an output name collide. Further options can be appended
// to the returned list.
std::vector<std::string> cis_args(const std::string& gwas, const std::string& qtl, const std::string& out) {
    return {"--bfile", example().prefix, "--gwas-summary", gwas, "--beqtl-summary", qtl, "--out", out};
}

// Names in the folder that look like a leftover temporary file.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : folder_entries(folder))
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    return found;
}

}  // namespace

// Each case makes an output name equal to an input name, through the GWAS file, the SNP list or
// the probe list. The run must stop with status 1 and leave that input byte for byte as it was.
TEST(OutputSafety, AnOutputThatIsAnInputStopsTheRunBeforeAnyRead) {
    Example& e = example();
    TempDir dir;
    // The clashing file holds real GWAS data, so the run can't be failing merely because its input
    // is unreadable.
    const std::string gwas = read_file(e.prefix + ".ma");
    write_file(dir.file("clash.zox"), gwas);
    write_file(dir.file("l.snp_failed_freq_ck.list"), "rs1\n");
    struct Case {
        std::vector<std::string> args;
        std::string out, in;
    } cases[] = {
        {cis_args(dir.file("clash.zox"), e.prefix, dir.file("clash")), dir.file("clash.zox"), dir.file("clash.zox")},
        {cis_args(dir.file("clash.zox"), e.prefix, dir.file("clash")), dir.file("clash.zox"), dir.file("clash.zox")},
        {cis_args(e.prefix + ".ma", e.prefix, dir.file("l")), dir.file("l.snp_failed_freq_ck.list"),
         dir.file("l.snp_failed_freq_ck.list")},
        {{"--bfile", e.prefix, "--beqtl-summary", e.prefix, "--beqtl-summary", e.prefix, "--extract-probe",
          dir.file("clash.zox"), "--out", dir.file("clash")},
         dir.file("clash.zox"),
         dir.file("clash.zox")},
    };
    // The first two cases start out identical; this turns the second into the trans analysis,
    // which needs the same check.
    cases[1].args.push_back("--trans");
    // Here the clash is with the failed-frequency list rather than the result table: with the
    // prefix "l", the run would write the very file it is told to extract SNPs from.
    cases[2].args.push_back("--extract-snp");
    cases[2].args.push_back(dir.file("l.snp_failed_freq_ck.list"));
    for (const Case& c : cases) {
        // The content is taken before the run, because afterwards an overwritten input could no
        // longer be told from the original.
        const std::string in = read_file(c.in);
        RunResult run = run_zox(c.args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("ERROR: the output file " + c.out + " is one of the input files (" + c.in + ")."),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(read_file(c.in), in);
        // The readers announce themselves with a line containing "Reading", so its absence shows
        // that the check came before them.
        EXPECT_EQ(run.out.find("Reading"), std::string::npos) << run.out;
    }
    // The .esi of a BESD data set is never replaced by an LD file's.
    RunResult run = run_zox({"--bfile", e.prefix, "--make-bld", "--r", "--out", e.prefix});
    EXPECT_NE(run.out.find("ERROR: the output file " + e.prefix + ".esi belongs to the BESD data set " + e.prefix),
              std::string::npos)
        << run.out;
    // The .bld name was free, yet it must not appear either: one refused output stops the whole
    // run. A file left here would also stay in the shared example.
    EXPECT_FALSE(file_exists(e.prefix + ".bld"));
}

TEST(OutputSafety, AnUnwritableOutFailsBeforeAnyRead) {
    Example& e = example();
    TempDir dir;
    // The empty list is the plain cis run. The last one adds a second eQTL set to the arguments,
    // so the check is tried with different kinds of input.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"--trans"}, {"--heidi-off", "--beqtl-summary", e.prefix}}) {
        // The folder "missing" is never created inside the fresh TempDir, so no output can be
        // opened there.
        std::vector<std::string> args = cis_args(e.prefix + ".ma", e.prefix, dir.file("missing/run"));
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult run = run_zox(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.out.find("ERROR: can not write the output file " + dir.file("missing/run") + ".zox: the folder " +
                               dir.file("missing") + " does not exist or is not writable."),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.out.find("Reading"), std::string::npos) << run.out;
    }
    RunResult run = run_zox({"--bfile", e.prefix, "--make-bld", "--r", "--out", dir.file("missing/ld")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("ERROR: can not write the output file " + dir.file("missing/ld") + ".esi"),
              std::string::npos)
        << run.out;
}

TEST(OutputSafety, AFailedRunKeepsTheEarlierResultAndLeavesNoNewFile) {
    Example& e = example();
    TempDir dir;
    const std::string out = dir.file("good");
    RunResult run = run_zox(cis_args(e.prefix + ".ma", e.prefix, out));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string good = read_file(out + ".zox");
    ASSERT_FALSE(good.empty());
    ASSERT_TRUE(file_exists(out + ".snp_failed_freq_ck.list"));
    // The first run leaves this list behind. Removing it means that finding one after the second
    // run could only be that run's doing.
    std::remove((out + ".snp_failed_freq_ck.list").c_str());
    // The same data with a cut value file: the run fails after the frequency check.
    for (const char* suffix : {".esi", ".epi"}) write_file(dir.file("cut") + suffix, read_file(e.prefix + suffix));
    const std::string besd = read_file(e.prefix + ".besd");
    // Only the value file is cut, to half its bytes. The .esi and .epi copies are whole, so the
    // run gets past them before it fails.
    write_file(dir.file("cut.besd"), besd.substr(0, besd.size() / 2));
    run = run_zox(cis_args(e.prefix + ".ma", dir.file("cut"), out));
    EXPECT_EQ(run.status, 1) << run.out;
    // This proves the run got as far as the frequency check. Had it stopped sooner, the missing
    // list below would say nothing about cleaning up.
    EXPECT_NE(run.out.find("Checking the consistency of allele frequency"), std::string::npos) << run.out;
    // Both runs use the same prefix, so the failed one was due to replace this very table.
    EXPECT_EQ(read_file(out + ".zox"), good);
    EXPECT_FALSE(file_exists(out + ".snp_failed_freq_ck.list"));
    EXPECT_TRUE(temporaries(dir.path()).empty());
}

TEST(OutputSafety, TheFrequencyStopKeepsItsCompleteList) {
    Example& e = example();
    TempDir dir;
    // A GWAS copy whose frequencies are complemented on a third of the SNPs.
    std::ifstream in(e.prefix + ".ma");
    std::ostringstream gwas;
    std::string line;
    std::getline(in, line);
    gwas << line << "\n";
    for (int row = 0; std::getline(in, line); ++row) {
        std::istringstream w(line);
        std::vector<std::string> f;
        for (std::string x; w >> x;) f.push_back(x);
        // Column 3, counted from 0, is the allele frequency.
        const double fr = std::stod(f[3]);
        // A frequency is complemented only if that moves it by more than 0.3. For 0.2 the shift is
        // |1 - 0.4| = 0.6, so it becomes 0.8; for 0.4 it is only 0.2, so the row stays as it is.
        if (row % 3 == 0 && std::fabs(1 - 2 * fr) > 0.3) f[3] = std::to_string(1 - fr);
        for (size_t i = 0; i < f.size(); ++i) gwas << f[i] << (i + 1 < f.size() ? "\t" : "\n");
    }
    write_file(dir.file("bad_freq.ma"), gwas.str());
    RunResult run = run_zox(cis_args(dir.file("bad_freq.ma"), e.prefix, dir.file("stop")));
    EXPECT_EQ(run.status, 1);
    ASSERT_NE(run.out.find("ERROR: the analysis stopped"), std::string::npos) << run.out;
    // The list holds its header and every SNP the console counts.
    const size_t counted = run.out.find(" SNPs (");
    ASSERT_NE(counted, std::string::npos);
    // The count is the text from the start of that line up to " SNPs (". If the match is on the
    // first line, rfind returns npos, and adding 1 wraps to 0, the start of the output.
    const size_t start = run.out.rfind('\n', counted) + 1;
    const long failed = std::stol(run.out.substr(start, counted - start));
    const std::vector<std::string> rows = split_lines(read_file(dir.file("stop.snp_failed_freq_ck.list")));
    // Without this, a list holding just its header would satisfy the row count below with zero
    // failures.
    ASSERT_GT(failed, 0);
    EXPECT_EQ(static_cast<long>(rows.size()), failed + 1);
    EXPECT_EQ(rows[0], "SNP\tAllele\tReferencePanel\tGWAS\teQTL");
    EXPECT_FALSE(file_exists(dir.file("stop.zox")));
    // The list must stand under its final name, with no temporary copy beside it.
    EXPECT_TRUE(temporaries(dir.path()).empty());
}
