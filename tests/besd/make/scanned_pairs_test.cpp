#include "besd/make/scanned_pairs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "besd/text/text_input.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

const std::string kHeader = "Chr\tSNP\tBp\tA1\tA2\tFreq\tBeta\tse\tp\n";

// Which probes the scan keeps under a bound on the pairs held: beyond it the
// writers read the probe's files again, so a data set of any size converts
// with what its writer needs (a dense one streams a probe at a time).
TEST(ScannedPairs, ProbesBeyondTheBoundOnHeldPairsAreLeftToBeReadAgain) {
    TempDir dir;
    static TextArena texts;
    std::vector<TextProbe> rows(3);
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.file("p" + std::to_string(i) + ".esd");
        write_file(path, kHeader + "1\trs" + std::to_string(2 * i) + "\t" + std::to_string(100 + 20 * i) +
                             "\tA\tG\t0.2\t0.5\t0.1\tNA\n1\trs" + std::to_string(2 * i + 1) + "\t" +
                             std::to_string(110 + 20 * i) + "\tC\tT\t0.3\t-0.2\t0.05\tNA\n");
        rows[i].probe_id = texts.copy("P" + std::to_string(i));
        rows[i].esd_path = texts.copy(path);
        rows[i].chr = 1;
        rows[i].bp = 105 + 20 * i;  // every SNP in the cis window
    }
    const std::vector<int32_t> probe_start = {0, 1, 2, 3};
    struct Case {
        ScannedPairs::Storage storage;
        uint64_t bound;
        std::vector<bool> kept;
    };
    const std::vector<Case> cases = {
        {ScannedPairs::Storage::AllValues, ScannedPairs::kKeptPairs, {true, true, true}},
        {ScannedPairs::Storage::AllValues, 6, {true, true, true}},
        {ScannedPairs::Storage::AllValues, 5, {true, true, false}},
        {ScannedPairs::Storage::AllValues, 3, {true, false, false}},
        {ScannedPairs::Storage::Selected, 4, {true, true, false}},
        {ScannedPairs::Storage::Selected, 1, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        ScannedPairs pairs(rows, probe_start, c.storage, selection_settings_of_options(2000, 1000, 5e-8f, 1e-5f),
                           c.bound);
        std::vector<TextEntry> snps;
        TextArena snp_texts;
        Captured run =
            capture([&] { collect_snps_from_text_files(snps, snp_texts, rows, 3, TextFormat::Esd, &pairs); });
        ASSERT_FALSE(run.ended) << run.message;
        ASSERT_EQ(snps.size(), 6u);
        for (uint64_t p = 0; p < 3; ++p) EXPECT_EQ(pairs.has(p), c.kept[p]) << p;
    }
}

}  // namespace
