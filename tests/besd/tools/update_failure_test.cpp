// Failures injected into the update tasks' writes leave the data set readable
// and unchanged: a file-size limit met in the middle of a write, a device that
// takes no more bytes, a folder that cannot be written.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "support/besd_writer.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

namespace {
bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A data set whose .esi (40,000 SNPs, about 1.1 MB) is far above the write
// limit of the tests, with update files that match every tenth SNP.
struct BigSet {
    TempDir dir;
    std::string folder = dir.file("data");
    std::string prefix = folder + "/d";
    std::string esi, epi;
    BigSet() {
        mkdir(folder.c_str(), 0755);
        write_test_besd_set(prefix, make_test_qtl_data(3, 40000, 9, 0.001), TestBesdWord::Sparse);
        esi = read_file(prefix + ".esi");
        epi = read_file(prefix + ".epi");
        std::string esi_up, freq_up;
        for (int j = 0; j < 40000; j += 10) {
            esi_up += "1 rs" + std::to_string(j) + " 0 " + std::to_string(1000 * (j + 1) + 1) + " A C 0.5\n";
            freq_up += "rs" + std::to_string(j) + " A C 0.25\nrs" + std::to_string(j) + " X Y 0.25\n";
        }
        write_file(dir.file("esi_up.txt"), esi_up);
        write_file(dir.file("freq_up.txt"), freq_up);
        write_file(dir.file("epi_up.txt"), "1 prb1 0 7777 NEW +\n");
    }
    // The data set as it was, and still readable by the strict readers.
    void expect_unchanged(const char* what) const {
        EXPECT_EQ(read_file(prefix + ".esi"), esi) << what;
        EXPECT_EQ(read_file(prefix + ".epi"), epi) << what;
        RunResult q = run_zox({"--beqtl-summary", prefix, "--query", "1", "--out", dir.file("q")});
        EXPECT_EQ(q.status, 0) << what << q.out;
    }
    RunResult run(const std::vector<std::string>& extra, const std::function<void()>& before_exec) const {
        std::vector<std::string> args = {"--beqtl-summary", prefix};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_zox(args, "", before_exec);
    }
};

// Files larger than 256 KB cannot be written; ignore_signal ignores SIGXFSZ
// before the run starts (the run ignores it itself either way, so that the
// write fails as on a full device instead of killing the run).
std::function<void()> write_limit(bool ignore_signal) {
    return [ignore_signal] {
        struct rlimit lim = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        std::signal(SIGXFSZ, ignore_signal ? SIG_IGN : SIG_DFL);
    };
}

const std::vector<std::vector<std::string>>& every_update(const BigSet& s) {
    static std::vector<std::vector<std::string>> runs;
    runs = {{"--update-esi", s.dir.file("esi_up.txt")},
            {"--update-epi", s.dir.file("epi_up.txt"), "--update-esi", s.dir.file("esi_up.txt")},
            {"--update-freq", s.dir.file("freq_up.txt")}};
    return runs;
}
}  // namespace

TEST(UpdateFailure, AFileSizeLimitMetInTheMiddleOfAWrite) {
    for (bool backup_exists : {false, true}) {
        BigSet s;
        // With a backup in place the rewrite itself is the write that is cut.
        if (backup_exists) write_file(s.prefix + ".bak.esi", "kept");
        const std::vector<std::string> before = folder_entries(s.folder);
        for (const auto& args : every_update(s)) {
            RunResult r = s.run(args, write_limit(false));
            EXPECT_EQ(r.status, 1) << args[0] << r.out;
            EXPECT_TRUE(holds(r.out, "(File too large).\n")) << r.out;
            s.expect_unchanged(args[0].c_str());
            EXPECT_EQ(folder_entries(s.folder), before) << args[0];
            // No backup appears before every file of the run is complete.
            EXPECT_FALSE(file_exists(s.prefix + ".bak.epi")) << args[0];
            EXPECT_EQ(file_exists(s.prefix + ".bak.esi"), backup_exists) << args[0];
        }
        if (backup_exists) {
            EXPECT_EQ(read_file(s.prefix + ".bak.esi"), "kept");
        }
    }
}

TEST(UpdateFailure, ADeviceThatTakesNoMoreBytes) {
    for (bool backup_exists : {false, true}) {
        BigSet s;
        if (backup_exists) write_file(s.prefix + ".bak.esi", "kept");
        const std::vector<std::string> before = folder_entries(s.folder);
        for (const auto& args : every_update(s)) {
            RunResult r = s.run(args, write_limit(true));
            EXPECT_EQ(r.status, 1) << args[0] << r.out;
            EXPECT_TRUE(holds(r.out, "ERROR: failed to write file " + s.prefix)) << r.out;
            s.expect_unchanged(args[0].c_str());
            // Nothing is left behind, not even a temporary file.
            EXPECT_EQ(folder_entries(s.folder), before) << args[0];
        }
    }
}

TEST(UpdateFailure, AFolderThatCannotBeWritten) {
    BigSet s;
    chmod(s.dir.path().c_str(), 0755);
    for (const char* f : {".esi", ".epi", ".besd"}) chmod((s.prefix + f).c_str(), 0644);
    chmod(s.dir.file("esi_up.txt").c_str(), 0644);
    chmod(s.dir.file("epi_up.txt").c_str(), 0644);
    chmod(s.dir.file("freq_up.txt").c_str(), 0644);
    ASSERT_EQ(chmod(s.folder.c_str(), 0555), 0);
    // root writes into any folder: the program then runs as the unprivileged
    // user "nobody" (uid 65534), which the folder's mode binds.
    auto as_unprivileged = [] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
    };
    for (bool backup_exists : {false, true}) {
        if (backup_exists) {
            chmod(s.folder.c_str(), 0755);
            write_file(s.prefix + ".bak.esi", "kept");
            write_file(s.prefix + ".bak.epi", "kept");
            chmod(s.folder.c_str(), 0555);
        }
        for (const auto& args : every_update(s)) {
            RunResult r = s.run(args, as_unprivileged);
            if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run the program as an unprivileged user";
            EXPECT_EQ(r.status, 1) << args[0] << r.out << r.err;
            EXPECT_TRUE(holds(r.out + r.err, "not writable") || holds(r.out + r.err, "to save!")) << r.out << r.err;
            s.expect_unchanged(args[0].c_str());
        }
    }
    chmod(s.folder.c_str(), 0755);
}
