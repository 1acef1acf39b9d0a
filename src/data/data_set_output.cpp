/*
 * Keeps one writer and one opened flag for each kind of file, and picks the suffixes and messages
 * by file and task. The constructor looks for a clash with the other kind of data set before
 * anything is opened; open() then sets the flags, and commit() and the report of saved values go
 * by them. The commit runs in two passes, finishing every writer before it touches an older file.
 * Failures end the run or throw, depending on the task and the file.
 */
#include "data/data_set_output.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/file_checks.h"

namespace {

// A static inside the function is built on first use, so the hook can be set at any time, even
// while other globals are being initialised. The reference lets the setter and commit() share it.
std::function<void(int, const std::string&)>& commit_hook() {
    static std::function<void(int, const std::string&)> hook;
    return hook;
}

// True for the two kinds that commit() renames last.
bool is_value_file(DataSetFile f) { return f == DataSetFile::Besd || f == DataSetFile::Bld; }

// The thrown "Error: can not open the KIND file NAME to save!" of the tasks
// that read their settings from a data set or a tool output.
[[noreturn]] void refuse_table(const char* kind, const std::string& name) {
    throw_message(std::string("Error: can not open the ") + kind + " file " + name + " to save!");
}

[[noreturn]] void fail_besd_open(const std::string& name) { fail_stdout("ERROR: failed to open file " + name + ".\n"); }

// The message of a file of the data set that cannot be created, as each task
// has always given it.
[[noreturn]] void fail_open(DataSetTask task, DataSetFile f, const std::string& name) {
    // Comes before the switch because this text is the same for every task.
    if (f == DataSetFile::Summary) fail_stdout("Error: Failed to open log file.\n");
    // No case needs a break: each ends in a call that does not return. Some messages are thrown
    // and so can be caught by a caller, while others go through fail_stdout, so moving a case from
    // one helper to the other changes more than its text.
    switch (task) {
        case DataSetTask::TextFiles:
            if (f == DataSetFile::Epi) fail_stdout("ERROR: can not open the EPI file " + name + " to save!\n");
            if (f == DataSetFile::Esi) throw_message("ERROR: can not open the ESI file to save!");
            fail_besd_open(name);
        case DataSetTask::ToolOutput:
        case DataSetTask::QueryFile:
        case DataSetTask::Merge:
        case DataSetTask::SparseRemake:
        case DataSetTask::SameFormatRemake:
        case DataSetTask::UpdateTables:
        case DataSetTask::UpdateFrequencies:
            if (f == DataSetFile::Epi) refuse_table("EPI", name);
            // The .summary and the .epi are dealt with by now, so whatever is not the .esi here is
            // a value file.
            if (f != DataSetFile::Esi) fail_besd_open(name);
            if (task == DataSetTask::SameFormatRemake || task == DataSetTask::UpdateFrequencies)
                refuse_table("ESI", name);
            if (task == DataSetTask::SparseRemake) throw_message("Error: can not open the ESI file to save.\n");
            throw_message("Error: can not open the ESI file to save!");
        case DataSetTask::Legacy:
            refuse_table(f == DataSetFile::Epi ? "EPI" : f == DataSetFile::Esi ? "ESI" : "BESD", name);
        case DataSetTask::LegacyBody:
            fail_besd_open(name);
        case DataSetTask::Meta:
        case DataSetTask::Tables:
            fail_stdout("ERROR: can not open the file " + name + " to write.\n");
        case DataSetTask::Ld:
            fail_stdout("Error: Failed to open file " + name + ".\n");
    }
    // Reached only if task holds no listed value; it keeps this function from returning.
    fail_besd_open(name);
}

// How a task writes the name in the "... saved in the file" lines of its
// tables: the texts before and after it.
struct NameMarks {
    const char* before;
    const char* after;
};
NameMarks table_name_marks(DataSetTask task, DataSetFile f) {
    switch (task) {
        case DataSetTask::TextFiles:
            // With the prefix "out", the text-file task ends its probe line with "out.epi". in
            // double quotes and its SNP line with [out.esi]. in square brackets.
            return f == DataSetFile::Epi ? NameMarks{"\"", "\"."} : NameMarks{"[", "]."};
        case DataSetTask::SameFormatRemake:
        case DataSetTask::Legacy:
        case DataSetTask::UpdateFrequencies:
            return {"[", "]."};
        case DataSetTask::Meta:
        case DataSetTask::Tables:
        case DataSetTask::Ld:
            // The space before the full stop is part of these tasks' text.
            return {"", " ."};
        default:
            return {"", "."};
    }
}

}  // namespace

const char* data_set_suffix(DataSetFile f) {
    switch (f) {
        case DataSetFile::Epi:
            return ".epi";
        case DataSetFile::Esi:
            return ".esi";
        case DataSetFile::Besd:
            return ".besd";
        case DataSetFile::Summary:
            return ".summary";
        case DataSetFile::Bld:
            return ".bld";
    }
    return "";
}

void set_data_set_commit_hook(std::function<void(int step, const std::string& name)> hook) {
    commit_hook() = std::move(hook);
}

DataSetOutput::DataSetOutput(std::string prefix, DataSetTask task) : prefix_(std::move(prefix)), task_(task) {
    // The two kinds share the .esi: one replaced under the other's value file
    // would give that file the SNPs of another run.
    const std::string esi = prefix_ + ".esi";
    // Looks at the disk only, so it must run before open() creates anything. An LD run over an
    // older .bld of the same prefix passes, as that set is replaced whole.
    if (task_ == DataSetTask::Ld && path_exists(prefix_ + ".besd"))
        fail_stdout("ERROR: the output file " + esi + " belongs to the BESD data set " + prefix_ + " (" + prefix_ +
                    ".besd exists). Please choose another --out.\n");
    const bool update = task_ == DataSetTask::UpdateTables || task_ == DataSetTask::UpdateFrequencies;
    // The legacy body is left out because that task writes a .besd alone and so replaces no .esi.
    if (task_ != DataSetTask::Ld && task_ != DataSetTask::LegacyBody && !update && path_exists(prefix_ + ".bld"))
        fail_stdout("ERROR: the output file " + esi + " belongs to the LD data set " + prefix_ + " (" + prefix_ +
                    ".bld exists). Please choose another --out.\n");
}

FileWriter& DataSetOutput::open(DataSetFile f) {
    FileWriter& w = files_[index(f)];
    const std::string path = name(f);
    if (!w.open(path, is_value_file(f))) fail_open(task_, f, path);
    // Reached only when the open worked, since fail_open() does not return. Nothing clears the
    // flag later, not even a commit.
    opened_[index(f)] = true;
    return w;
}

std::string DataSetOutput::name(DataSetFile f) const { return prefix_ + data_set_suffix(f); }

void DataSetOutput::report_table_saved(DataSetFile f, uint64_t lines) const {
    const NameMarks marks = table_name_marks(task_, f);
    std::printf("%ld %s have been saved in the file %s%s%s\n", static_cast<long>(lines),
                f == DataSetFile::Epi ? "probes" : "SNPs", marks.before, name(f).c_str(), marks.after);
    if (task_ == DataSetTask::TextFiles && f == DataSetFile::Esi) std::fflush(stdout);
}

void DataSetOutput::report_values_saved(uint64_t probes, uint64_t snps, BesdCalled called) const {
    const long p = static_cast<long>(probes), s = static_cast<long>(snps);
    const std::string besd = name(DataSetFile::Besd);
    // Still right after the commit, because the opened flags outlast it.
    const bool selected = is_open(DataSetFile::Summary);
    switch (task_) {
        case DataSetTask::SameFormatRemake:
            std::printf(
                "Effect sizes (beta) and SEfor %ld Probes and %ld SNPs have been saved in the binary file [%s].\n", p,
                s, besd.c_str());
            break;
        case DataSetTask::Legacy:
            std::printf(
                "Effect sizes (beta) and SE for %ld Probes and %ld SNPs have been saved in the binary file [%s].\n", p,
                s, besd.c_str());
            break;
        case DataSetTask::LegacyBody:
            std::printf("eQTL summary statistics have been saved in binary file %s.\n", prefix_.c_str());
            break;
        case DataSetTask::Meta:
            std::printf("The meta-analysed eQTL results of %ld probes and %ld SNPs have been saved in the file %s.\n",
                        p, s, besd.c_str());
            break;
        case DataSetTask::Ld:
            std::printf("LD information is saved in the binary file %s.\n", name(DataSetFile::Bld).c_str());
            break;
        // These tasks have no line for values, but they still reach the flush below, which sends
        // out their buffered table lines.
        case DataSetTask::Tables:
        case DataSetTask::UpdateTables:
        case DataSetTask::UpdateFrequencies:
            break;
        // Text files, tool output, query files, merges and sparse remakes. With a .summary in the
        // set the line gives no SNP count and `called` has no effect.
        default:
            if (selected) {
                std::printf("Summary data of the specified SNPs and probes has been saved in %s.\n",
                            name(DataSetFile::Summary).c_str());
                std::printf("\nEffect sizes (beta) and SE for %ld Probes have been saved in a binary file [%s].\n", p,
                            besd.c_str());
            } else {
                std::printf("Effect sizes (beta) and SE for %ld probes and %ld SNPs have been saved in %s [%s].\n", p,
                            s, called == BesdCalled::File ? "a file" : "a binary file", besd.c_str());
            }
    }
    std::fflush(stdout);
}

void DataSetOutput::remove_older_value_file(const FileWriter& value) const {
    // The name the rename will replace: the file a symbolic link points at.
    const std::string& target = value.target();
    // The order of the tests matters: an in-place writer returns before its target could be
    // removed, and errno is read only after remove() has failed. ENOENT just means that there was
    // no older file, as on the first run with a prefix.
    if (value.in_place() || std::remove(target.c_str()) == 0 || errno == ENOENT) return;
    fail_file_write(value.path(), errno);
}

void DataSetOutput::commit(std::initializer_list<FileWriter*> side) {
    std::vector<FileWriter*> tables;
    for (FileWriter* w : side)
        if (w) tables.push_back(w);
    // Fixes the order of the renames: the side files as given, then the .summary, the .epi and the
    // .esi.
    for (DataSetFile f : {DataSetFile::Summary, DataSetFile::Epi, DataSetFile::Esi})
        if (is_open(f)) tables.push_back(&file(f));
    // Stays null for a set of tables alone; nothing is then removed and the tables are renamed one
    // after another.
    FileWriter* value = nullptr;
    for (DataSetFile f : {DataSetFile::Besd, DataSetFile::Bld})
        if (is_open(f)) value = &file(f);
    // finish() may still fail, for instance on a full disk, so no rename or removal may move above
    // these two lines.
    for (FileWriter* w : tables) w->finish();
    if (value) value->finish();

    // With one side log, an .epi, an .esi and a .besd the steps are: 0 removes the old .besd, 1
    // renames the log, 2 the .epi, 3 the .esi and 4 the new .besd.
    int step = 0;
    const auto before = [&](const std::string& name) {
        // Calling an empty std::function throws, hence the test; the step is counted either way.
        if (commit_hook()) commit_hook()(step, name);
        ++step;
    };
    // A value file committed alone replaces its old one in one rename.
    if (value && !tables.empty()) {
        // The hook is called even when there is no older file to remove, so the step numbers do
        // not depend on what is on disk.
        before(value->path());
        remove_older_value_file(*value);
    }
    for (FileWriter* w : tables) {
        before(w->path());
        w->commit();
    }
    if (value) {
        before(value->path());
        value->commit();
    }
}
