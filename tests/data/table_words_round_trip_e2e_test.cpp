// End-to-end: the chromosome and position words of a data set's .esi and .epi
// as every task that reads a set and writes one meets them. The readers take
// the leading number of a word ("2x" is 2); a word read as a missing value
// (an .esi chromosome 0 or -9 however written, "W2" among them; a position
// -9; an .epi position 0) is "NA", refused by the strict readers, so that no
// writer turns a row the readers took into one they refuse. Each other row is
// written back as it was read, and the written set reads back with --query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/besd_writer.h"
#include "support/damage_table.h"

namespace {

// The text with field `field` (from 0) of line `line` (from 1) replaced.
std::string with_word(const std::string& text, int line, int field, const std::string& word) {
    size_t at = 0;
    for (int l = 1; l < line; ++l) at = text.find('\n', at) + 1;
    for (int f = 0; f < field; ++f) at = text.find('\t', at) + 1;
    const size_t end = text.find_first_of("\t\n", at);
    return text.substr(0, at) + word + text.substr(end);
}

struct Word {
    std::string name;
    bool esi;  // else the .epi
    int field;
    std::string word;
};

// One set of 2 probes by 8 SNPs, every pair held, under `name`, with the word
// put into line 2 of its .esi (rs1) or .epi (prb1).
TestFiles set_with(const std::string& name, const Word& w) {
    const TestQtlData d = make_test_qtl_data(2, 8, 11, 1.0);
    std::string esi = test_esi_text(d), epi = test_epi_text(d);
    (w.esi ? esi : epi) = with_word(w.esi ? esi : epi, 2, w.field, w.word);
    return {{name + ".esi", esi}, {name + ".epi", epi}, {name + ".besd", test_besd_bytes(d, TestBesdWord::Sparse)}};
}

struct Task {
    std::string name;
    std::vector<std::string> args;
};

// The re-makes, the merge and the meta-analyses of the set x (with its copy
// y for the meta-analyses).
const std::vector<Task>& tasks() {
    static const std::vector<Task> t = {
        {"--make-besd", {"--beqtl-summary", "{d}/x", "--make-besd"}},
        {"--make-besd-dense", {"--beqtl-summary", "{d}/x", "--make-besd-dense"}},
        {"merge", {"--besd-flist", "{d}/x.list", "--make-besd"}},
        {"--meta", {"--besd-flist", "{d}/xy.list", "--meta"}},
        {"--mecs", {"--besd-flist", "{d}/xy.list", "--mecs"}},
    };
    return t;
}

DamageCase task_case(const Task& t, const Word& w, int status, const std::vector<std::string>& messages,
                     const std::vector<std::string>& table) {
    TestFiles files = set_with("x", w);
    for (const auto& f : set_with("y", w)) files.push_back(f);
    files.push_back({"x.list", "{d}/x\n"});
    files.push_back({"xy.list", "{d}/x\n{d}/y\n"});
    DamageCase c = damage_case(t.name + ", " + w.name, files, t.args, status, messages, status == 0 ? 16 : -1, table);
    c.left_on_failure = {"failed.snp.list"};
    return c;
}

// --update-freq of rs1 in the set o itself, which rewrites the row of rs1.
DamageCase update_case(const Word& w, const std::vector<std::string>& table) {
    TestFiles files = set_with("o", w);
    files.push_back({"f.txt", "rs1 C G 0.25\n"});
    DamageCase c =
        damage_case("--update-freq, " + w.name, files, {"--beqtl-summary", "{d}/o", "--update-freq", "{d}/f.txt"}, 0,
                    {"1 SNPs hitted"}, 16, table);
    c.out = false;
    return c;
}

}  // namespace

TEST(TableWordsRoundTrip, WordsReadAsMissingAreRefusedBeforeAnyWrite) {
    const std::string chr_na = "ERROR: chromosome is \"NA\" in row 2.\n";
    const struct {
        Word word;
        std::string error;
    } refused[] = {
        {{".esi chromosome W2", true, 0, "W2"}, chr_na},
        {{".esi chromosome chr1", true, 0, "chr1"}, chr_na},
        {{".esi chromosome 00", true, 0, "00"}, chr_na},
        {{".esi chromosome -9", true, 0, "-9"}, chr_na},
        {{".esi position -9", true, 3, "-9"}, "ERROR: SNP BP is 'NA' in row 2.\n"},
        {{".epi chromosome -09", false, 0, "-09"}, chr_na},
        {{".epi position abc", false, 3, "abc"}, "ERROR: probe BP is \"NA\" in row 2.\n"},
        {{".epi position 00", false, 3, "00"}, "ERROR: probe BP is \"NA\" in row 2.\n"},
        {{".epi position -9", false, 3, "-9"}, "ERROR: probe BP is \"NA\" in row 2.\n"},
    };
    for (const auto& r : refused)
        for (const Task& t : tasks()) run_damage_case(task_case(t, r.word, 1, {r.error}, {}));
}

TEST(TableWordsRoundTrip, OtherWordsAreWrittenBackAsTheyWereRead) {
    // Words whose values keep every pair in cis, so that each task keeps all
    // 16; query rows: SNP, its chromosome and position, ..., probe, its
    // chromosome and position.
    const struct {
        Word word;
        std::string row;
    } taken[] = {
        {{".esi chromosome 1x", true, 0, "1x"}, "rs1\t1\t2000\t"},
        {{".esi chromosome +01", true, 0, "+01"}, "rs1\t1\t2000\t"},
        {{".esi position 2000x", true, 3, "2000x"}, "rs1\t1\t2000\t"},
        {{".esi position 12.5", true, 3, "12.5"}, "rs1\t1\t12\t"},
        {{".esi position 0", true, 3, "0"}, "rs1\t1\t0\t"},
        {{".epi chromosome 1abc", false, 0, "1abc"}, "\tprb1\t1\t2500\t"},
        {{".epi position 100x", false, 3, "100x"}, "\tprb1\t1\t100\t"},
    };
    for (const auto& r : taken) {
        for (const Task& t : tasks()) run_damage_case(task_case(t, r.word, 0, {}, {r.row}));
        run_damage_case(update_case(r.word, {r.row}));
    }
}
