// The one output path of a data set: a commit stopped at any of its steps
// leaves the old set, the new set or a set without its value file (which
// every reader refuses), never a mix the readers take; a run that stops before
// its commit leaves the old set and no temporary file; the tasks' messages for
// a file that cannot be created.
#include "data/data_set_output.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// The files of one shape of data set, and which of them the readers open
// first of all (the value file).
struct Shape {
    const char* name;
    DataSetTask task;
    std::vector<DataSetFile> files;  // the value file last
    bool side_file;                  // a log committed with the set
};

std::string suffix(DataSetFile f) { return data_set_suffix(f); }

// Two versions of every file: the same counts (3 probes, 5 SNPs), other values.
struct Versions {
    std::map<std::string, std::string> old_bytes, new_bytes;
    explicit Versions(const TempDir& dir) {
        const TestQtlData a = make_test_qtl_data(3, 5, 1);
        TestQtlData b = make_test_qtl_data(3, 5, 2);
        for (std::string& gene : b.probe_gene) gene += "_new";
        for (std::string& snp : b.snp_name) snp += "_new";
        write_test_besd_set(dir.file("a"), a, TestBesdWord::Sparse);
        write_test_besd_set(dir.file("b"), b, TestBesdWord::Dense);
        for (const char* s : {".esi", ".epi", ".besd"}) {
            old_bytes[s] = read_file(dir.file(std::string("a") + s));
            new_bytes[s] = read_file(dir.file(std::string("b") + s));
        }
        old_bytes[".summary"] = "old summary\n";
        new_bytes[".summary"] = "new summary\n";
        old_bytes[".bld"] = std::string(100, 'o');
        new_bytes[".bld"] = std::string(120, 'n');
        old_bytes[".log"] = "old log\n";
        new_bytes[".log"] = "new log\n";
    }
};

// In a child: writes the new version of the shape's files at prefix and
// commits them, stopping the process at the commit's step `stop_at` (-1:
// before the commit, the outputs left unfinished). Exit status 3 when it
// stopped, 0 when the commit has fewer steps.
int write_in_child(const Shape& s, const Versions& v, const std::string& prefix, int stop_at) {
    const pid_t pid = fork();
    if (pid == 0) {
        set_data_set_commit_hook([stop_at](int step, const std::string&) {
            if (step == stop_at) _exit(3);  // as a kill: no destructor runs
        });
        DataSetOutput out(prefix, s.task);
        for (DataSetFile f : s.files) out.open(f).write(v.new_bytes.at(suffix(f)));
        FileWriter log;
        if (s.side_file) {
            if (!log.open(prefix + ".log")) _exit(4);
            log.write(v.new_bytes.at(".log"));
        }
        if (stop_at == -1) _exit(3);
        out.commit({s.side_file ? &log : nullptr});
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "old", "new" or "none" for each file of the shape at prefix.
std::map<std::string, std::string> state_of(const Shape& s, const Versions& v, const std::string& prefix) {
    std::map<std::string, std::string> state;
    std::vector<std::string> names;
    for (DataSetFile f : s.files) names.push_back(suffix(f));
    if (s.side_file) names.push_back(".log");
    for (const std::string& n : names) {
        if (!file_exists(prefix + n)) {
            state[n] = "none";
            continue;
        }
        const std::string bytes = read_file(prefix + n);
        state[n] = bytes == v.old_bytes.at(n) ? "old" : bytes == v.new_bytes.at(n) ? "new" : "other";
    }
    return state;
}

std::string describe(const std::map<std::string, std::string>& state) {
    std::string text;
    for (const auto& [name, version] : state) text += name + "=" + version + " ";
    return text;
}

// A BESD data set every reader takes: the tables and the values read whole.
bool besd_readers_take(const std::string& prefix) {
    EqtlData e;
    const Captured c = capture([&] {
        read_esi_file(e, prefix + ".esi", false);
        read_epi_file(e, prefix + ".epi", false);
        read_besd_file(e, prefix + ".besd", false);
    });
    return !c.ended;
}

}  // namespace

TEST(DataSetOutput, AnInterruptedCommitLeavesTheOldSetTheNewSetOrNoValueFile) {
    const std::vector<Shape> shapes = {
        {"BESD", DataSetTask::ToolOutput, {DataSetFile::Epi, DataSetFile::Esi, DataSetFile::Besd}, false},
        {"BESD with its summary and a log",
         DataSetTask::SparseRemake,
         {DataSetFile::Summary, DataSetFile::Epi, DataSetFile::Esi, DataSetFile::Besd},
         true},
        {"LD", DataSetTask::Ld, {DataSetFile::Esi, DataSetFile::Bld}, false},
    };
    for (const Shape& s : shapes) {
        const std::string value = suffix(s.files.back());
        int steps = 0;
        for (int stop_at = -1;; ++stop_at) {
            TempDir dir;
            const Versions v(dir);
            const std::string prefix = dir.file("set");
            for (DataSetFile f : s.files) write_file(prefix + suffix(f), v.old_bytes.at(suffix(f)));
            if (s.side_file) write_file(prefix + ".log", v.old_bytes.at(".log"));
            const std::vector<std::string> before = folder_entries(dir.path());
            const int status = write_in_child(s, v, prefix, stop_at);
            ASSERT_TRUE(status == 0 || status == 3) << s.name << " step " << stop_at;
            const std::map<std::string, std::string> state = state_of(s, v, prefix);
            bool all_old = true, all_new = true;
            for (const auto& [name, version] : state) {
                all_old &= version == "old";
                all_new &= version == "new";
            }
            const std::string where = std::string(s.name) + ", stopped at step " + std::to_string(stop_at) + ": ";
            if (stop_at == -1) {
                // Stopped before the commit: the old set as it was.
                EXPECT_TRUE(all_old) << where << describe(state);
            } else if (status == 0) {
                EXPECT_TRUE(all_new) << where << describe(state);
                steps = stop_at;
                break;
            } else {
                EXPECT_TRUE(all_old || all_new || state.at(value) == "none") << where << describe(state);
                if (value == ".besd" && !all_old && !all_new) {
                    EXPECT_FALSE(besd_readers_take(prefix)) << where << describe(state);
                }
            }
            // A kill leaves temporary files; a finished commit none.
            if (status == 0) {
                EXPECT_EQ(folder_entries(dir.path()), before) << where;
            }
        }
        // Removing the old value file, each other file, then the value file.
        EXPECT_EQ(steps, static_cast<int>(s.files.size() + (s.side_file ? 1 : 0)) + 1) << s.name;
    }
}

// The fault the commit order prevents: with the counts the same, the readers
// take the new tables beside the old values.
TEST(DataSetOutput, TheReadersTakeAMixOfTwoSetsWithTheSameCounts) {
    TempDir dir;
    const Versions v(dir);
    const std::string prefix = dir.file("mix");
    write_file(prefix + ".esi", v.new_bytes.at(".esi"));
    write_file(prefix + ".epi", v.new_bytes.at(".epi"));
    write_file(prefix + ".besd", v.old_bytes.at(".besd"));
    EXPECT_TRUE(besd_readers_take(prefix));
}

TEST(DataSetOutput, ARunThatFailsBeforeItsCommitLeavesTheOldSetAndNoTemporaryFile) {
    TempDir dir;
    const Versions v(dir);
    const std::string prefix = dir.file("set");
    for (const char* s : {".esi", ".epi", ".besd"}) write_file(prefix + s, v.old_bytes.at(s));
    const std::vector<std::string> before = folder_entries(dir.path());
    const Captured c = capture([&] {
        DataSetOutput out(prefix, DataSetTask::Merge);
        out.open(DataSetFile::Epi).write(v.new_bytes.at(".epi"));
        out.open(DataSetFile::Esi).write(v.new_bytes.at(".esi"));
        fail_stdout("ERROR: a failure of the task.\n");
    });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(folder_entries(dir.path()), before);
    for (const char* s : {".esi", ".epi", ".besd"}) EXPECT_EQ(read_file(prefix + s), v.old_bytes.at(s)) << s;
}

// The .esi is shared by the BESD and the LD data sets of a prefix: neither
// kind is written over the other's.
TEST(DataSetOutput, OneKindOfDataSetIsNotWrittenOverTheOthersTable) {
    TempDir dir;
    const std::string p = dir.file("p");
    write_file(p + ".bld", "ld");
    Captured c = capture([&] { DataSetOutput out(p, DataSetTask::Merge); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: the output file " + p + ".esi belongs to the LD data set " + p + " (" + p +
                                       ".bld exists). Please choose another --out.\n"))
        << c.message;
    const std::string q = dir.file("q");
    write_file(q + ".besd", "values");
    c = capture([&] { DataSetOutput out(q, DataSetTask::Ld); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: the output file " + q + ".esi belongs to the BESD data set " + q + " (" + q +
                                       ".besd exists). Please choose another --out.\n"))
        << c.message;
}

// Each task reports a file it cannot create as it always has.
TEST(DataSetOutput, AFileThatCannotBeCreatedGivesTheTasksMessage) {
    TempDir dir;
    const std::string p = dir.file("missing/o");
    struct Case {
        DataSetTask task;
        DataSetFile file;
        bool thrown;  // a message text for main, else the run's end on stdout
        std::string message;
    };
    const std::vector<Case> cases = {
        {DataSetTask::TextFiles, DataSetFile::Epi, false, "ERROR: can not open the EPI file " + p + ".epi to save!\n"},
        {DataSetTask::TextFiles, DataSetFile::Esi, true, "ERROR: can not open the ESI file to save!"},
        {DataSetTask::TextFiles, DataSetFile::Besd, false, "ERROR: failed to open file " + p + ".besd.\n"},
        {DataSetTask::TextFiles, DataSetFile::Summary, false, "Error: Failed to open log file.\n"},
        {DataSetTask::ToolOutput, DataSetFile::Epi, true, "Error: can not open the EPI file " + p + ".epi to save!"},
        {DataSetTask::QueryFile, DataSetFile::Esi, true, "Error: can not open the ESI file to save!"},
        {DataSetTask::Merge, DataSetFile::Besd, false, "ERROR: failed to open file " + p + ".besd.\n"},
        {DataSetTask::SparseRemake, DataSetFile::Esi, true, "Error: can not open the ESI file to save.\n"},
        {DataSetTask::SameFormatRemake, DataSetFile::Esi, true,
         "Error: can not open the ESI file " + p + ".esi to save!"},
        {DataSetTask::Meta, DataSetFile::Besd, false, "ERROR: can not open the file " + p + ".besd to write.\n"},
        {DataSetTask::Tables, DataSetFile::Epi, false, "ERROR: can not open the file " + p + ".epi to write.\n"},
        {DataSetTask::Legacy, DataSetFile::Besd, true, "Error: can not open the BESD file " + p + ".besd to save!"},
        {DataSetTask::LegacyBody, DataSetFile::Besd, false, "ERROR: failed to open file " + p + ".besd.\n"},
        {DataSetTask::Ld, DataSetFile::Bld, false, "Error: Failed to open file " + p + ".bld.\n"},
    };
    for (const Case& k : cases) {
        const Captured c = capture([&] {
            DataSetOutput out(p, k.task);
            out.open(k.file);
        });
        EXPECT_TRUE(k.thrown ? threw_message(c, k.message) : ended_on_stdout(c, k.message)) << k.message << c.message;
    }
}
