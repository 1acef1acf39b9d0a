// Test utility: a table of damaged inputs run through the zox binary. Each
// case writes its files into a fresh folder, runs zox with its arguments and
// --out FOLDER/o, and checks the exit status and the console; a failed run
// must leave every file as it was (the files it may add named), a run that
// succeeds must leave a data set FOLDER/o that reads back holding only finite
// values and positive standard errors, both as stored (read by the
// independent reader) and as `--query 1` shows it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct DamageCase {
    std::string name;
    // Files written first (name in the folder, text); "{d}" in the texts, the
    // arguments and the messages stands for the folder.
    std::vector<std::pair<std::string, std::string>> files;  // TestFiles
    std::vector<std::string> args;
    int status = 0;
    std::vector<std::string> messages;  // parts of stdout
    // When the run succeeds: the pairs the data set stores and the rows of
    // `--query 1` on it (-1: not counted), and parts of its table.
    long rows = -1;
    std::vector<std::string> table;
    // The data set's .esi/.epi hold positions the strict readers refuse by
    // design (formats without positions): its values are read back with the
    // independent reader instead of --query.
    bool unplaced = false;
    std::vector<std::string> left_on_failure;  // files a failed run may leave
    // Runs of zox made first (a data set to update), as written.
    std::vector<std::vector<std::string>> setup;
    bool out = true;  // --out FOLDER/o after args
};

using TestFiles = std::vector<std::pair<std::string, std::string>>;

// A case of the given files, arguments and outcome.
DamageCase damage_case(const std::string& name, const TestFiles& files, const std::vector<std::string>& args,
                       int status, const std::vector<std::string>& messages, long rows = -1,
                       const std::vector<std::string>& table = {});

// Runs the case (gtest expectations, traced by the case's name).
void run_damage_case(const DamageCase& c);

// The warnings that count what the value checks dropped from `file` (a path,
// "{d}" allowed; `first` the first value that is not a number), and the error
// of a refused chromosome or position word ("the SNP chromosome", "MT", 3,
// file, "X, Y or a whole number from 1").
std::string not_numbers_warning(const std::string& file, const std::string& first, int n = 1);
std::string se_not_positive_warning(const std::string& file, int n = 1);
std::string beyond_float_warning(const std::string& file, int n = 1);
// The warning that counts the pairs a task dropped because a .besd may not
// hold them ("of the data set {d}/x", "combined from the data sets").
std::string unstorable_pairs_warning(const std::string& whose, int n = 1);
std::string word_error(const std::string& what, const std::string& word, int line, const std::string& file,
                       const std::string& forms);

// "{d}" in text replaced by dir.
std::string with_folder(std::string text, const std::string& dir);
