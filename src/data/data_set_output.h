// The one output path of a data set: a BESD data set (.epi, .esi, .besd and
// the .summary of the cis/trans/other selection) or an LD data set (.esi and
// .bld). Every task that writes one opens its files here, under temporary
// names beside their final ones, hands the streams to the body and table
// writers (data/besd_write.h), and commits them here. The tasks keep the
// messages they have always printed: the open failures and the "... saved
// in ..." lines are held here in one table, chosen by the task.
//
// The commit cannot leave a readable mix of two runs. Every reader opens the
// value file (.besd, .bld) with the tables, so it goes last: every file is
// finished and checked first, then an older value file of the prefix is
// removed, then the other files are renamed over their old names, and the new
// value file is renamed last. A stop at any point between leaves the old set
// whole, the new set whole, or a prefix without a value file, which every
// reader refuses. A run that fails before the commit removes its temporary
// files only: an older data set stays as it was.
//
// Typical use:
//   DataSetOutput out(opt.out_prefix, DataSetTask::ToolOutput);
//   write_epi_lines(out.open(DataSetFile::Epi), ...); out.report_table_saved(DataSetFile::Epi, probes);
//   ... the .esi the same way, then the body into out.open(DataSetFile::Besd) ...
//   out.commit();
//   out.report_values_saved(probes, snps);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "common/text_io.h"

// The files of a data set.
enum class DataSetFile { Epi, Esi, Besd, Summary, Bld };
// The file's suffix: ".epi", ".esi", ".besd", ".summary" or ".bld".
const char* data_set_suffix(DataSetFile f);

// The tasks that write a data set; each has its own texts.
enum class DataSetTask {
    TextFiles,         // --make-besd from an ESD file list or per-probe text files
    ToolOutput,        // --make-besd from a genome-wide QTL tool output
    QueryFile,         // --make-besd from a query file (--qfile)
    SparseRemake,      // --make-besd on a BESD data set
    SameFormatRemake,  // --make-besd-dense on a BESD data set
    Merge,             // --besd-flist with --merge
    Meta,              // --meta and --mecs
    Legacy,            // the writer of a whole data set in the header-less layouts
    LegacyBody,        // the writer of a legacy sparse .besd alone
    Tables,            // the .esi and .epi writers that show X, Y and NA
    Ld,                // --make-bld
    UpdateTables,      // --update-epi and --update-esi: the tables rewritten in place
    UpdateFrequencies  // --update-freq: the .esi rewritten in place
};

// How the line of a saved .besd names the file: "a binary file [F]" or, for a
// merge of --geno-uni sparse data sets, "a file [F]".
enum class BesdCalled { BinaryFile, File };

class DataSetOutput {
  public:
    // Nothing is opened yet. A BESD data set over the .esi of an LD data set of
    // the prefix (PREFIX.bld exists), or an LD data set over that of a BESD data
    // set (PREFIX.besd exists), ends the run here: the tables are shared. (An
    // update keeps the rows of its tables and is not checked.)
    DataSetOutput(std::string prefix, DataSetTask task);
    DataSetOutput(const DataSetOutput&) = delete;
    DataSetOutput& operator=(const DataSetOutput&) = delete;

    // Opens PREFIX + the file's suffix under a temporary name and returns its
    // stream; a file that cannot be created ends the run with the task's
    // message. Opening a file again drops what it held.
    FileWriter& open(DataSetFile f);
    // The stream of a file opened before.
    FileWriter& file(DataSetFile f) { return files_[index(f)]; }
    bool is_open(DataSetFile f) const { return opened_[index(f)]; }
    // PREFIX + the file's suffix.
    std::string name(DataSetFile f) const;

    // The task's line for a table of `lines` lines (probes for the .epi, SNPs
    // for the .esi), such as "N probes have been saved in the file F.\n".
    void report_table_saved(DataSetFile f, uint64_t lines) const;
    // The task's line (lines) for the values saved, once committed: the .besd
    // of `probes` probes and `snps` SNPs (with the .summary line first when the
    // set holds one), or the .bld.
    void report_values_saved(uint64_t probes, uint64_t snps, BesdCalled called = BesdCalled::BinaryFile) const;

    // Commits the opened files as one (see the top of this file). `side`: the
    // task's other outputs (logs and lists; null entries skipped), finished
    // and renamed with the set, before its value file. A failure ends the run.
    void commit(std::initializer_list<FileWriter*> side = {});

  private:
    static size_t index(DataSetFile f) { return static_cast<size_t>(f); }
    void remove_older_value_file(const FileWriter& value) const;

    std::string prefix_;
    DataSetTask task_;
    FileWriter files_[5];
    bool opened_[5] = {false, false, false, false, false};
};

// For tests of an interrupted commit: called before each step of a commit
// with the step's number (from 0, in the order they run) and the name the step
// removes or makes; empty to call nothing.
void set_data_set_commit_hook(std::function<void(int step, const std::string& name)> hook);
