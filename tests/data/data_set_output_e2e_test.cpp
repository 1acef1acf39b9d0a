// End-to-end: one run per output prefix (a second run on a held prefix stops
// at once and writes nothing; the lock dies with its run, a kill included),
// a writer past a file-size limit reports it like a full disk, a run stopped
// by a signal removes its temporary files and lock, and a BESD data
// set is not written over the .esi of an LD data set.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/besd_writer.h"
#include "support/example_data.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

#ifndef ZOX_BINARY
#define ZOX_BINARY "zox"
#endif

namespace {

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const char* kQueryHeader = "SNP\tChr\tBP\tA1\tA2\tFreq\tProbe\tProbe_Chr\tProbe_bp\tGene\tOrientation\tb\tSE\tp\n";

std::string query_rows() {
    std::string text = kQueryHeader;
    for (int s = 1; s <= 4; ++s)
        text += "rs" + std::to_string(s) + "\t1\t" + std::to_string(1000 * s) + "\tA\tG\t0.3\tp1\t1\t2500\tg1\t+\t0." +
                std::to_string(s) + "\t0.05\t0.01\n";
    return text;
}

int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A zox run in the background, its console into a file; killed when the test
// leaves it running (a failed check must not leave it waiting on its input).
class BackgroundRun {
  public:
    BackgroundRun(const std::vector<std::string>& args, const std::string& out_file);
    ~BackgroundRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_status(pid_);
        }
    }
    pid_t pid() const { return pid_; }
    int wait() { return wait_status(std::exchange(pid_, -1)); }

  private:
    pid_t pid_ = -1;
};

BackgroundRun::BackgroundRun(const std::vector<std::string>& args, const std::string& out_file) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char*> argv;
        std::string bin = ZOX_BINARY;
        argv.push_back(bin.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    pid_ = pid;
}

// Waits until the lock file of a run names it (at most 10 s).
bool wait_for_lock(const std::string& lock, pid_t holder) {
    const std::string pid = std::to_string(holder) + "\n";
    for (int i = 0; i < 1000; ++i) {
        if (file_exists(lock) && read_file(lock) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Writes text into a FIFO that a run has open for reading (an open without
// a reader fails instead of waiting).
void feed(const std::string& fifo, const std::string& text) {
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

}  // namespace

// A first run that holds the prefix dir/o while it waits for its query file
// (a FIFO the test feeds).
class OutputLock : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        write_file(dir.file("q.txt"), query_rows());
        first = std::make_unique<BackgroundRun>(std::vector<std::string>{"--qfile", fifo, "--make-besd", "--out", out},
                                                dir.file("first.log"));
        ASSERT_TRUE(wait_for_lock(out + ".lock", first->pid()));
    }
    RunResult make_besd(const std::string& prefix) const {
        return run_zox({"--qfile", dir.file("q.txt"), "--make-besd", "--out", prefix});
    }
    TempDir dir;
    const std::string fifo = dir.file("q.fifo"), out = dir.file("o");
    std::unique_ptr<BackgroundRun> first;
};

TEST_F(OutputLock, ASecondRunOnAHeldPrefixIsRefusedWhileTheFirstCompletes) {
    const std::vector<std::string> during = folder_entries(dir.path());
    // Tasks of every kind on the same prefix stop at once, writing nothing.
    const std::vector<std::vector<std::string>> second_runs = {
        {"--qfile", dir.file("q.txt"), "--make-besd", "--out", out},
        {"--qfile", dir.file("q.txt"), "--make-besd", "--out", dir.path() + "/./o"},
        {"--beqtl-summary", out, "--update-esi", dir.file("q.txt")},
    };
    for (const std::vector<std::string>& args : second_runs) {
        const RunResult second = run_zox(args);
        EXPECT_EQ(second.status, 1) << second.out;
        EXPECT_TRUE(
            holds(second.out, "is in use by another run (process " + std::to_string(first->pid()) + ", lock file "))
            << second.out;
        EXPECT_TRUE(holds(second.out, "Please wait until it ends or choose another --out.\n")) << second.out;
        EXPECT_EQ(folder_entries(dir.path()), during);
    }

    feed(fifo, query_rows());
    EXPECT_EQ(first->wait(), 0) << read_file(dir.file("first.log"));
    for (const char* s : {".esi", ".epi", ".besd"}) EXPECT_TRUE(file_exists(out + s)) << s;
    // The lock goes with its run; the prefix is free again.
    EXPECT_FALSE(file_exists(out + ".lock"));
    EXPECT_EQ(make_besd(out).status, 0);
    EXPECT_FALSE(file_exists(out + ".lock"));
}

TEST_F(OutputLock, AKilledRunHoldsNoLock) {
    kill(first->pid(), SIGKILL);
    EXPECT_EQ(first->wait(), 128 + SIGKILL);
    // Its lock file stays, but no run holds it.
    EXPECT_TRUE(file_exists(out + ".lock"));
    const RunResult next = make_besd(out);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_TRUE(file_exists(out + ".besd"));
    EXPECT_FALSE(file_exists(out + ".lock"));
}

// Runs zox under `ulimit -f BLOCKS` of the shell (blocks of 512 bytes or
// more), its console into console_file (far below the limit); the status.
int run_zox_with_file_limit(const std::vector<std::string>& args, int blocks, const std::string& console_file) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(console_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<std::string> words = {"/bin/sh", "-c",
                                          "ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"", ZOX_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv("/bin/sh", argv.data());
        _exit(127);
    }
    return wait_status(pid);
}

TEST(FileSizeLimit, AWriterPastTheLimitReportsItLikeAFullDisk) {
    TempDir dir;
    // Values of about 1 MB (dense) and 400 KB (sparse), tables of about 30 KB; the limit
    // is 64 KB (or 128 KB where the shell counts in KiB).
    write_test_besd_set(dir.file("dense"), make_test_qtl_data(120, 1000, 5, 1.0), TestBesdWord::Dense);
    write_test_besd_set(dir.file("sparse"), make_test_qtl_data(120, 1000, 6, 0.2), TestBesdWord::Sparse);
    write_file(dir.file("list"), dir.file("sparse") + "\n");
    TempDir out_dir;
    const std::string out = out_dir.file("o");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* before;   // console text printed before the failure
        std::string message;  // the last line
    };
    const std::string besd_message = "ERROR: failed to write file " + out + ".besd (File too large).\n";
    const std::vector<Case> cases = {
        {"same-format dense re-make",
         {"--beqtl-summary", dir.file("dense"), "--make-besd-dense"},
         "saving eQTL data",
         besd_message},
        {"merge on two threads",
         {"--besd-flist", dir.file("list"), "--make-besd-dense", "--thread-num", "2"},
         "Reading besd files",
         besd_message},
        // The values wait in an unnamed scratch file beside the output until the rows are written.
        {"sparse re-make",
         {"--beqtl-summary", dir.file("sparse"), "--make-besd"},
         "Generating the .besd file",
         "ERROR: failed to write a temporary file in the folder [" + out_dir.path() + "]: File too large.\n"},
    };
    for (const Case& c : cases) {
        write_test_besd_set(out, make_test_qtl_data(2, 3, 1), TestBesdWord::Sparse);
        const std::string old_besd = read_file(out + ".besd"), old_esi = read_file(out + ".esi");
        const std::vector<std::string> before = folder_entries(out_dir.path());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", out});
        const std::string console = dir.file("console.txt");
        const int status = run_zox_with_file_limit(args, 128, console);
        const std::string text = read_file(console);
        EXPECT_EQ(status, 1) << c.name << text;
        ASSERT_GE(text.size(), c.message.size()) << c.name;
        EXPECT_EQ(text.substr(text.size() - c.message.size()), c.message) << c.name << text;
        EXPECT_TRUE(holds(text, c.before)) << c.name << text;
        // The older data set as it was; no temporary file, no lock file.
        EXPECT_EQ(read_file(out + ".besd"), old_besd) << c.name;
        EXPECT_EQ(read_file(out + ".esi"), old_esi) << c.name;
        EXPECT_EQ(folder_entries(out_dir.path()), before) << c.name;
    }
}

TEST(DataSetOutputRuns, ABesdDataSetIsNotWrittenOverTheEsiOfAnLdDataSet) {
    TempDir dir;
    write_file(dir.file("q.txt"), query_rows());
    const std::string p = dir.file("p");
    write_file(p + ".esi", "1\trs1\t0\t1000\tA\tG\t0.5\n");
    write_file(p + ".bld", "LD values");
    const RunResult r = run_zox({"--qfile", dir.file("q.txt"), "--make-besd", "--out", p});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(holds(r.out, "ERROR: the output file " + p + ".esi belongs to the LD data set " + p + " (" + p +
                                 ".bld exists). Please choose another --out.\n"))
        << r.out;
    EXPECT_EQ(read_file(p + ".esi"), "1\trs1\t0\t1000\tA\tG\t0.5\n");
    EXPECT_FALSE(file_exists(p + ".besd"));
}

// A cis run stopped by a signal while it waits for its .epi (a FIFO), after it
// has taken its lock and opened its frequency-check list: it removes both and
// ends by the signal, leaving the folder as it was before the run.
TEST(StopSignals, ARunStoppedByASignalLeavesNoTemporaryFileAndNoLock) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        const std::string data =
            make_example(dir, "d", {"--chromosomes", "1", "--snps-per-chr", "300", "--probes", "4"});
        ASSERT_EQ(std::rename((data + ".epi").c_str(), dir.file("real.epi").c_str()), 0);
        ASSERT_EQ(mkfifo((data + ".epi").c_str(), 0644), 0);
        const std::vector<std::string> before = folder_entries(dir.path());
        TempDir log_dir;
        const std::string out = dir.file("o");
        BackgroundRun run({"--bfile", data, "--gwas-summary", data + ".ma", "--beqtl-summary", data, "--out", out},
                          log_dir.file("log"));
        ASSERT_TRUE(wait_for_lock(out + ".lock", run.pid()));
        // The frequency-check list is open under its temporary name before the .epi is read.
        bool open_list = false;
        for (int i = 0; i < 1000 && !open_list; ++i) {
            for (const std::string& name : folder_entries(dir.path()))
                open_list = open_list || holds(name, "o.snp_failed_freq_ck.list.tmp");
            if (!open_list) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(open_list);
        kill(run.pid(), sig);
        EXPECT_EQ(run.wait(), 128 + sig);
        EXPECT_EQ(folder_entries(dir.path()), before);
    }
}
