// --update-epi and --update-esi: the position and annotation columns of a data
// set's .epi or .esi replaced from an update file, matched by id. Every update
// file is read and checked before anything is written; the backup is a byte
// copy of the file as it was (an existing one is kept); the rewrite copies the
// lines it does not change byte for byte and replaces the file at its close.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "besd/text/table_words.h"
#include "besd/text/value_fields.h"
#include "besd/tools/besd_tools.h"
#include "besd/tools/table_rewrite.h"
#include "common/error.h"
#include "common/file_checks.h"
#include "common/options.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "data/field_values.h"
#include "data/summary_io.h"

namespace {
// One of the two files of an update run, from its reading to its rewrite.
struct TableUpdate {
    bool epi = true;
    std::string file;         // PREFIX.epi or PREFIX.esi
    std::string backup;       // PREFIX.bak.epi or PREFIX.bak.esi
    std::string update_file;  // --update-epi or --update-esi
    EqtlData e;               // the table's half, updated in place
    std::vector<char> updated;
    long count = 0;    // matched update lines (a repeat counts again)
    ValueTally tally;  // frequencies of matched lines that are not numbers
    unsigned mode = 0;
    bool backup_kept = false;  // a backup from an earlier run stands at the name
    bool new_backup = false;
    FileWriter backup_out;
};

[[noreturn]] void refuse_line(const std::string& head, std::string_view line, const char* tail = "") {
    fail_stdout(head + std::string(line) + "\n" + tail);
}

// The chromosome and position of a matched update line, by the rule of the
// make readers (besd/text/table_words.h); the values refused by name before
// it keep their own messages.
void read_update_place(const TableUpdate& u, const std::vector<std::string_view>& f, std::string_view line,
                       uint64_t line_no, int& chr, int& bp) {
    const WordRule rule = u.epi ? kEpiWords : kEsiWords;
    // 0 (also "NA" or text) and -9 would be missing chromosomes, which the
    // strict readers refuse.
    const int lenient = field_to_chromosome(f[0]);
    if (lenient == 0 || lenient == -9)
        refuse_line("ERROR: unrecongized chromomose found:\n", line,
                    u.epi ? "ERROR: please use a different number to keep this probe:\n"
                          : "ERROR: please use a different number to keep this SNP:\n");
    chr = checked_chromosome_word(f[0], rule, u.update_file, line_no);
    if (field_is_na(f[3])) refuse_line(u.epi ? "ERROR: probe BP is missing:\n" : "ERROR: SNP BP is missing:\n", line);
    if (u.epi && field_to_whole_int(f[3], bp) && bp <= 0)
        refuse_line("ERROR: probe BP must be a positive number:\n", line);
    bp = checked_position_word(f[3], rule, u.update_file, line_no);
}

// Applies one matched update line (fields f, n of them) to row i.
void apply_update_line(TableUpdate& u, size_t i, const std::vector<std::string_view>& f, std::string_view line,
                       uint64_t line_no) {
    int chr = 0, bp = 0;
    read_update_place(u, f, line, line_no, chr, bp);
    EqtlData& e = u.e;
    if (u.epi) {
        e.probe_chr[i] = chr;
        e.probe_bp[i] = bp;
        e.probe_gene[i] = std::string(f[4]);
        e.probe_orientation[i] = field_is_na(f[5]) ? '*' : f[5][0];
    } else {
        // What the .esi reader takes: "NA", or text that is not a number
        // (counted), is missing and leaves the frequency as it was; a number
        // must stay inside (0, 1) as the .esi will hold it.
        double freq = 0;
        const ValueField k = f.size() == 7 ? u.tally.read(f[6], freq, false) : ValueField::Missing;
        if (k == ValueField::Number) {
            if (!update_frequency_fits(freq))
                refuse_line("ERROR: frequency should be between (0 , 1) in line:\n", line);
            e.snp_freq[i] = static_cast<float>(freq);
        }
        e.snp_chr[i] = chr;
        e.snp_bp[i] = bp;
        e.snp_allele1[i] = std::string(f[4]);
        e.snp_allele2[i] = std::string(f[5]);
    }
    u.updated[i] = 1;
    ++u.count;
}

// Reads the data set's table and the whole update file; ends the run on the
// first bad line, before anything is written.
void read_update(TableUpdate& u) {
    if (u.epi)
        read_epi_file(u.e, u.file, true, kUpdateTableRules);
    else
        read_esi_file(u.e, u.file, true, 1, kUpdateTableRules);
    u.mode = file_mode(u.file);
    auto row_of = [&](std::string_view name) {
        if (!u.epi) return u.e.snp_row(name);
        const auto it = u.e.probe_map.find(name);
        return it == u.e.probe_map.end() ? -1 : it->second;
    };
    u.updated.assign(u.epi ? u.e.probe_num : u.e.snp_num, 0);
    LineReader reader;
    if (!reader.open(u.update_file)) fail_stdout("Open error " + u.update_file + "\n");
    const StrFunc::FieldSeparators seps(",\t \n");
    std::vector<std::string_view> f;
    std::string_view line;
    while (reader.next_line(line)) {
        if (StrFunc::split_fields(line, seps, f) < 6)
            fail_stdout(format_text("ERROR: line %" PRIu64 " has less than 6 items.\n", reader.line_number()));
        const int row = row_of(f[1]);
        if (row < 0) continue;
        apply_update_line(u, static_cast<size_t>(row), f, line, reader.line_number());
    }
    print_value_tally(u.tally, u.update_file);
}

// True when an earlier backup, a regular file, stands at the backup name (it
// is kept); ends the run when the name is held by anything else (a folder, a
// symbolic link, a device), which could hold no copy: before any write.
bool backup_exists(const TableUpdate& u) {
    const PathKind kind = path_kind(u.backup);
    if (kind == PathKind::Missing) return false;
    if (kind == PathKind::RegularFile) return true;
    const char* what = kind == PathKind::Folder         ? "a folder"
                       : kind == PathKind::SymbolicLink ? "a symbolic link"
                                                        : "not a regular file";
    fail_stdout(
        format_text("ERROR: the backup name %s is %s, so it cannot hold the copy of %s; nothing has been "
                    "changed.\n",
                    u.backup.c_str(), what, u.file.c_str()));
}

// The byte copy of the table as it was (not yet committed), unless a backup
// exists already.
void write_backup(TableUpdate& u) {
    if (u.backup_kept) {
        std::printf("NOTE: the backup file %s already exists and is kept as it is; no new backup is made.\n",
                    u.backup.c_str());
        return;
    }
    copy_file_bytes(u.file, u.backup, u.backup_out);
    u.new_backup = true;
}

// Writes the updated table into its file of the set (not yet committed).
void write_updated_table(TableUpdate& u, DataSetOutput& set) {
    const EqtlData& e = u.e;
    std::printf(u.epi ? "\nGenerating the .epi file...\n" : "\nGenerating the .esi file...\n");
    FileWriter& table = set.open(u.epi ? DataSetFile::Epi : DataSetFile::Esi);
    const TableRows rows = u.epi ? TableRows::WithWord : TableRows::NonEmpty;
    const uint64_t n = u.epi ? e.probe_num : e.snp_num;
    copy_table_rows(u.file, rows, n, table, [&](uint64_t r, std::string_view line, FileWriter& out) {
        if (!u.updated[r]) return false;
        // The id as the file holds it, not the renamed form of a repeat.
        const std::string_view id = table_word(line, rows, 1);
        if (u.epi) {
            const char o = e.probe_orientation[r];
            const std::string orientation = o == 'N' ? "NA" : std::string(1, o);
            write_epi_line(out, {e.probe_chr[r], id, e.probe_gd[r], e.probe_bp[r], e.probe_gene[r], orientation});
        } else {
            write_esi_line(
                out, {e.snp_chr[r], id, e.snp_gd[r], e.snp_bp[r], e.snp_allele1[r], e.snp_allele2[r], e.snp_freq[r]});
        }
        return true;
    });
    table.finish();
}

void run_updates(const Options& opt, bool epi, bool esi) {
    const std::string& prefix = opt.eqtl_first;
    if (prefix.empty()) fail_stdout("Error: please input the BESD file by the option --beqtl-summary.\n");
    DataSetOutput set(prefix, DataSetTask::UpdateTables);
    std::vector<TableUpdate> updates(static_cast<size_t>(epi) + static_cast<size_t>(esi));
    size_t k = 0;
    if (epi) updates[k++].update_file = opt.update_epi;
    if (esi) {
        updates[k].epi = false;
        updates[k].update_file = opt.update_esi;
    }
    for (TableUpdate& u : updates) {
        u.file = set.name(u.epi ? DataSetFile::Epi : DataSetFile::Esi);
        u.backup = prefix + (u.epi ? ".bak.epi" : ".bak.esi");
    }
    // A new backup must not land on an input; an existing one is left alone.
    std::vector<std::string> new_files;
    for (TableUpdate& u : updates) {
        u.backup_kept = backup_exists(u);
        if (!u.backup_kept) new_files.push_back(u.backup);
    }
    check_outputs_against_inputs(new_files, command_line_inputs(opt));

    for (TableUpdate& u : updates) read_update(u);
    for (TableUpdate& u : updates) write_backup(u);
    for (TableUpdate& u : updates) write_updated_table(u, set);
    // Nothing appears before every file is complete; then the backups, and
    // only after them the tables that replace their originals.
    for (TableUpdate& u : updates) {
        if (!u.new_backup) continue;
        u.backup_out.commit();
        keep_file_mode(u.backup, u.mode);
        std::printf("The file %s has been copied to %s.\n", u.file.c_str(), u.backup.c_str());
    }
    set.commit();
    for (TableUpdate& u : updates) {
        keep_file_mode(u.file, u.mode);
        const uint64_t rows = u.epi ? u.e.probe_num : u.e.snp_num;
        set.report_table_saved(u.epi ? DataSetFile::Epi : DataSetFile::Esi, rows);
        std::printf("%ld of %llu %s are updated.\n", u.count, static_cast<unsigned long long>(rows),
                    u.epi ? "probes" : "SNPs");
    }
}
}  // namespace

void update_epi(const Options& opt) { run_updates(opt, true, false); }
void update_esi(const Options& opt) { run_updates(opt, false, true); }
void update_epi_and_esi(const Options& opt) { run_updates(opt, !opt.update_epi.empty(), !opt.update_esi.empty()); }
