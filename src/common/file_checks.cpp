/*
 * Looks paths up with stat, lstat and access, and stops a run whose output would destroy an input
 * or could not be created. check_outputs_against_inputs drives the second half: same_target
 * compares each output with each input, then check_creatable tests the place of each output.
 * Nothing is opened for writing, so the files stay as they were.
 */
#include "common/file_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/error.h"

bool has_prefix(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool has_suffix(const std::string& text, const std::string& suffix) {
    // Without the size test, text.size() - suffix.size() would wrap around for a suffix longer
    // than text.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void check_file_readable(const std::string& name) {
    // A folder opens for reading on Linux but cannot be read as a file.
    struct stat st;
    // f stays null for a missing file, a folder and a failed fopen, so one message covers all
    // three.
    std::FILE* f = nullptr;
    if (stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) f = std::fopen(name.c_str(), "rb");
    if (!f) throw_message("Error: can not open the file [" + name + "] to read.");
    std::fclose(f);
}

bool path_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

PathKind path_kind(const std::string& path) {
    struct stat st;
    // lstat reports the link itself: a link to a lost file is SymbolicLink here, while path_exists
    // gives false for it.
    if (lstat(path.c_str(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::RegularFile;
    if (S_ISDIR(st.st_mode)) return PathKind::Folder;
    if (S_ISLNK(st.st_mode)) return PathKind::SymbolicLink;
    return PathKind::Other;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "out" gives ".", "/out" gives "/" and "a/out" gives "a".
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path in a form two names of one file share when it does not exist yet:
// its folder resolved, then its last component.
std::string path_key(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    char* real = realpath(folder_of(path).c_str(), nullptr);
    // A folder that cannot be resolved leaves the path as typed. Otherwise "out" and "./out", run
    // in /data, both become "/data/out".
    if (!real) return path;
    std::string key(real);
    std::free(real);
    return (key == "/" ? key : key + "/") + base;
}

bool same_target(const std::string& output, const std::string& input) {
    struct stat so, si;
    const bool out_exists = stat(output.c_str(), &so) == 0;
    const bool in_exists = stat(input.c_str(), &si) == 0;
    // Device and inode also match hard links and symbolic links, where the names differ.
    if (out_exists && in_exists) return so.st_dev == si.st_dev && so.st_ino == si.st_ino;
    return path_key(output) == path_key(input);
}

void check_creatable(const std::string& output) {
    struct stat st;
    if (stat(output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) fail_stdout("ERROR: can not write the output file " + output + ": it is a folder.\n");
        if (!S_ISREG(st.st_mode)) {  // a device or a pipe is written in place
            if (access(output.c_str(), W_OK) != 0)
                fail_stdout("ERROR: can not write the output file " + output + ": it is not writable.\n");
            return;
        }
    }
    // The result is written beside its name and renamed, so its folder must be writable.
    const std::string folder = folder_of(output);
    // Making a name in a folder takes both write and search permission on it. An existing regular
    // file comes here too, because the rename replaces its folder entry.
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0)
        fail_stdout("ERROR: can not write the output file " + output + ": the folder " + folder +
                    " does not exist or is not writable.\n");
}

}  // namespace

void check_outputs_against_inputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    for (const std::string& out : outputs) {
        if (out.empty()) continue;
        for (const std::string& in : inputs) {
            if (!in.empty() && same_target(out, in))
                fail_stdout("ERROR: the output file " + out + " is one of the input files (" + in +
                            "). Please choose another --out.\n");
        }
    }
    // Runs after the whole comparison, so an output that is an input is reported before any output
    // that cannot be created.
    for (const std::string& out : outputs)
        if (!out.empty()) check_creatable(out);
}

void refuse_output_over_input(const std::string& output, const std::initializer_list<std::string>& inputs) {
    check_outputs_against_inputs({output}, std::vector<std::string>(inputs));
}
