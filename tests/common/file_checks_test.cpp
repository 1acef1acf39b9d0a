/*
 * Runs check_outputs_against_inputs on real files in a temporary folder and compares the text that
 * would end the run. Each check goes through check_message, which turns the thrown error into a
 * string, so refusals and passes can sit in one table. The cases cover outputs that are an input
 * under some name and outputs that could not be created. They also require the check itself to
 * leave the files and folders as they were.
 */
#include "common/file_checks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/error.h"
#include "support/temp_files.h"

namespace {

// The message that ends the run, or "" when the check passes.
std::string check_message(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs) {
    try {
        check_outputs_against_inputs(outputs, inputs);
    } catch (const ZoxError& e) {
        // Besides the text, each refusal must be an Exit error with status 1 that is not sent to
        // stderr.
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_FALSE(e.to_stderr());
        EXPECT_EQ(e.status(), 1);
        return e.what();
    }
    return "";
}

std::string same_message(const std::string& out, const std::string& in) {
    return "ERROR: the output file " + out + " is one of the input files (" + in + "). Please choose another --out.\n";
}

}  // namespace

TEST(CheckOutputs, AnOutputThatIsAnInputIsRefused) {
    TempDir dir;
    const std::string d = dir.path();
    write_file(dir.file("gwas.ma"), "SNP\n");
    // A hard link shares the file itself and a symbolic link leads to it, so comparing path
    // strings would find neither.
    ASSERT_EQ(link(dir.file("gwas.ma").c_str(), dir.file("hard.zox").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("gwas.ma").c_str(), dir.file("soft.zox").c_str()), 0);
    // The folder must exist for "sub/.." to resolve: the system looks up each part of a path in
    // turn.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    struct Case {
        std::string out, in, message;
    } cases[] = {
        {dir.file("gwas.ma"), dir.file("gwas.ma"), same_message(dir.file("gwas.ma"), dir.file("gwas.ma"))},
        // Another name of the same file: a hard link, a symbolic link, a path through ".." or "./".
        {dir.file("hard.zox"), dir.file("gwas.ma"), same_message(dir.file("hard.zox"), dir.file("gwas.ma"))},
        {dir.file("soft.zox"), dir.file("gwas.ma"), same_message(dir.file("soft.zox"), dir.file("gwas.ma"))},
        {d + "/sub/../gwas.ma", d + "/./gwas.ma", same_message(d + "/sub/../gwas.ma", d + "/./gwas.ma")},
        // Neither exists yet: the same path in two spellings.
        {d + "/sub/../new.list", d + "//new.list", same_message(d + "/sub/../new.list", d + "//new.list")},
        {dir.file("other.zox"), dir.file("gwas.ma"), ""},
        {dir.file("gwas.ma.zox"), "", ""},
    };
    // The message quotes both paths as the caller spelled them, not in resolved form, so the user
    // can recognise what was typed.
    for (const Case& c : cases) EXPECT_EQ(check_message({c.out}, {"", c.in}), c.message) << c.out << " " << c.in;
    // Checking an output that is an input must not open it in a way that empties it.
    EXPECT_EQ(read_file(dir.file("gwas.ma")), "SNP\n");
}

TEST(CheckOutputs, AnOutputThatCannotBeCreatedIsRefused) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
    // The folder "no" was never made, and the message names that parent folder as well as the
    // output.
    EXPECT_EQ(check_message({dir.file("no/x.zox")}, {}), "ERROR: can not write the output file " +
                                                             dir.file("no/x.zox") + ": the folder " + dir.file("no") +
                                                             " does not exist or is not writable.\n");
    EXPECT_EQ(check_message({dir.file("folder")}, {}),
              "ERROR: can not write the output file " + dir.file("folder") + ": it is a folder.\n");
    // The input checks come first, for every output.
    write_file(dir.file("in.txt"), "x");
    EXPECT_EQ(check_message({dir.file("no/x.zox"), dir.file("in.txt")}, {dir.file("in.txt")}),
              same_message(dir.file("in.txt"), dir.file("in.txt")));
    // An output need not exist beforehand if its folder can be written to, and an existing device
    // such as /dev/null is accepted although it is not a regular file.
    EXPECT_EQ(check_message({dir.file("a.zox"), "/dev/null"}, {dir.file("in.txt")}), "");
    if (geteuid() != 0) {  // a read-only folder binds everyone but root
        // Mode 0555 lets the folder be listed and entered, but no file can be created in it.
        ASSERT_EQ(chmod(dir.file("folder").c_str(), 0555), 0);
        EXPECT_NE(check_message({dir.file("folder/x.zox")}, {}), "");
        chmod(dir.file("folder").c_str(), 0755);
    }
    // Trying whether x.zox can be created must not leave a file behind.
    EXPECT_TRUE(folder_entries(dir.file("folder")).empty());
}
