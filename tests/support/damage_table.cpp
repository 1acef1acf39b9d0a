/*
 * Replays one damaged-input case through the zox binary and builds the console texts that such
 * cases expect. A case's files and setup runs first fill a fresh folder, whose contents are then
 * recorded as the baseline for the run being checked. The expected exit status picks the checks:
 * after a failure the folder is compared with the baseline, after a success the data set o is read
 * back pair by pair and then queried. The text builders may carry the {d} mark, since expected
 * messages pass through with_folder before they are looked up in stdout.
 */
#include "support/damage_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/besd_read_back.h"
#include "support/query_back.h"
#include "support/run_zox.h"
#include "support/temp_files.h"

// The search resumes behind the inserted folder, so a folder path that itself held {d} would not
// loop. With /t, "{d}/a {d}/b" becomes "/t/a /t/b".
std::string with_folder(std::string text, const std::string& dir) {
    for (size_t at = text.find("{d}"); at != std::string::npos; at = text.find("{d}", at + dir.size()))
        text.replace(at, 3, dir);
    return text;
}

void run_damage_case(const DamageCase& c) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    for (const auto& [name, text] : c.files) write_file(dir.file(name), with_folder(text, d));
    auto with_folder_all = [&d](const std::vector<std::string>& in) {
        std::vector<std::string> out;
        for (const std::string& a : in) out.push_back(with_folder(a, d));
        return out;
    };
    // A setup run that fails leaves the function through ASSERT, as the later checks would judge a
    // folder without the data set they need.
    for (const std::vector<std::string>& run : c.setup) {
        const RunResult s = run_zox(with_folder_all(run), d);
        ASSERT_EQ(s.status, 0) << s.out << s.err;
    }
    // Taken after the setup runs, so the data sets they built count as inputs that a failed run
    // must leave unchanged.
    std::vector<std::string> inputs = folder_entries(d);
    std::vector<std::string> texts;
    for (const std::string& name : inputs) texts.push_back(read_file(dir.file(name)));
    std::vector<std::string> args = with_folder_all(c.args);
    if (c.out) args.insert(args.end(), {"--out", dir.file("o")});
    // In the folder: a task that writes beside its outputs in the working
    // folder (the meta-analysis's failed.snp.list) leaves nothing elsewhere.
    const RunResult r = run_zox(args, d);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& m : c.messages)
        EXPECT_NE(r.out.find(with_folder(m, d)), std::string::npos) << with_folder(m, d) << "\n--- stdout\n" << r.out;
    // Branches on the expected status, not the actual one: a wrong status is already reported
    // above, and the checks of the intended outcome still run.
    if (c.status != 0) {
        std::vector<std::string> left = folder_entries(d);
        // An allowed leftover need not exist, but it must not be one of the inputs, or the listing
        // would lack a name the baseline has.
        for (const std::string& name : c.left_on_failure)
            left.erase(std::remove(left.begin(), left.end(), name), left.end());
        EXPECT_EQ(left, inputs) << "a failed run left files";
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(read_file(dir.file(inputs[i])), texts[i]) << inputs[i] << " changed";
        return;
    }
    // The stored pairs themselves, read apart from the program (a query
    // might pass over a pair it cannot show).
    const ReadBackBesd b = read_back_besd(dir.file("o"));
    ASSERT_EQ(b.error, "");
    long stored = 0;
    for (const auto& probe : b.probes)
        for (const ReadBackPair& p : probe) {
            EXPECT_TRUE(std::isfinite(p.beta) && std::isfinite(p.se) && p.se > 0) << p.beta << " " << p.se;
            ++stored;
        }
    if (c.rows >= 0) {
        EXPECT_EQ(stored, c.rows) << "stored pairs";
    }
    if (c.unplaced) return;
    size_t rows = 0;
    // The query writes under q, beside o, and its table is then read from q.txt.
    ASSERT_EQ(query_back_sound(dir.file("o"), dir.file("q"), &rows), "");
    if (c.rows >= 0) {
        EXPECT_EQ(static_cast<long>(rows), c.rows);
    }
    const std::string table = read_file(dir.file("q.txt"));
    for (const std::string& t : c.table) EXPECT_NE(table.find(t), std::string::npos) << t << "\n" << table;
}

DamageCase damage_case(const std::string& name, const TestFiles& files, const std::vector<std::string>& args,
                       int status, const std::vector<std::string>& messages, long rows,
                       const std::vector<std::string>& table) {
    DamageCase c;
    c.name = name;
    c.files = files;
    c.args = args;
    c.status = status;
    c.messages = messages;
    c.rows = rows;
    c.table = table;
    return c;
}

// The plural is fixed, so n = 1 gives "1 values"; the text has to match stdout to the letter.
std::string not_numbers_warning(const std::string& file, const std::string& first, int n) {
    return "WARNING: " + std::to_string(n) + " values in the file " + file + " are not numbers (such as \"" + first +
           "\") and are read as missing (\"NA\").\n";
}

std::string se_not_positive_warning(const std::string& file, int n) {
    return "WARNING: " + std::to_string(n) + " rows of the file " + file +
           " are omitted because their SE is not a positive number.\n";
}

std::string beyond_float_warning(const std::string& file, int n) {
    return "WARNING: " + std::to_string(n) + " rows of the file " + file +
           " are omitted because their effect or SE lies beyond single precision (it would be stored as infinity or "
           "0).\n";
}

std::string unstorable_pairs_warning(const std::string& whose, int n) {
    return "WARNING: " + std::to_string(n) + " pairs " + whose +
           " are omitted because their effect or SE is not a finite number in single precision or their SE is not "
           "positive.\n";
}

std::string word_error(const std::string& what, const std::string& word, int line, const std::string& file,
                       const std::string& forms) {
    return "ERROR: " + what + " \"" + word + "\" in line " + std::to_string(line) + " of the file " + file +
           " is not " + forms + ".\n";
}
