// The probe-at-a-time reader gives, probe by probe, the values that the whole
// reader loads.
#include "data/besd_stream.h"

#include <gtest/gtest.h>

#include "data/summary_io.h"
#include "support/besd_writer.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// Equality compares the bytes of the floats, not their values, so a pair counts as equal only when
// both readers give the same bits: 0.0f and -0.0f differ here, and a NaN equals a NaN of the same
// bits.
struct Triple {
    uint32_t row;
    float b, se;
    bool operator==(const Triple& o) const {
        return row == o.row && std::memcmp(&b, &o.b, 4) == 0 && std::memcmp(&se, &o.se, 4) == 0;
    }
};

// Present values of loaded probe k of a record read by read_besd_file, with
// SNP rows of the table before compaction.
std::vector<Triple> loaded(const EqtlData& e, size_t k, const std::vector<int>& snp_include) {
    // In a sparse record probe k has two runs in sparse_values: betas from offsets[2k] to
    // offsets[2k+1], then as many SEs. With offsets {0, 2, 4}, probe 0 has betas at 0 and 1 and
    // SEs at 2 and 3.
    std::vector<Triple> out;
    if (e.is_sparse()) {
        for (uint64_t i = e.sparse_offsets[2 * k]; i < e.sparse_offsets[2 * k + 1]; ++i) {
            // The length of the beta run is also the distance from a beta to its own SE.
            const uint64_t n = e.sparse_offsets[2 * k + 1] - e.sparse_offsets[2 * k];
            // The loaded index is a place in the selection, not a row of the table, so it goes
            // through snp_include. With the selection {12, 0, 3}, index 0 is table row 12.
            out.push_back({static_cast<uint32_t>(snp_include[e.sparse_snp_index[i]]), e.sparse_values[i],
                           e.sparse_values[i + n]});
        }
    } else {
        // A dense record has a place for every selected SNP, and the SE alone decides whether the
        // pair is present.
        for (size_t j = 0; j < e.snp_num; ++j)
            if (!dense_value_missing(e.dense_se[k][j]))
                out.push_back({static_cast<uint32_t>(snp_include[j]), e.dense_beta[k][j], e.dense_se[k][j]});
    }
    return out;
}
}  // namespace

// Compares the readers pair by pair and in order, so a reader that gave the right pairs in another
// order would fail as well.
TEST(BesdProbeReader, GivesTheValuesOfTheWholeReaderForEveryWord) {
    const TestQtlData d = make_test_qtl_data(7, 13, 5, 0.6);
    TempDir dir;
    struct Selection {
        std::vector<int> probes, snps;
    };
    // The first selection keeps everything, the second takes probes and SNPs out of table order,
    // and the third leaves one probe and one SNP. With {5, 1, 6}, read_probe(0) must give table
    // probe 5: k counts along the selection, not along the table.
    const std::vector<Selection> selections = {
        {{0, 1, 2, 3, 4, 5, 6}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {{5, 1, 6}, {12, 0, 3, 7, 8}},
        {{2}, {4}},
    };
    for (TestBesdWord w : all_test_besd_words()) {
        const std::string prefix = dir.file(test_word_name(w));
        write_test_besd_set(prefix, d, w);
        for (const Selection& s : selections) {
            // Both records get the same tables and the same selection. Only the first has its
            // values loaded; the second serves the streaming reader, which takes the selection
            // from it at open.
            EqtlData whole, streamed;
            Captured c = capture([&] {
                for (EqtlData* e : {&whole, &streamed}) {
                    read_esi_file(*e, prefix + ".esi", false);
                    read_epi_file(*e, prefix + ".epi", false);
                    e->probe_include = s.probes;
                    e->snp_include = s.snps;
                }
                read_besd_file(whole, prefix + ".besd", false);
            });
            ASSERT_FALSE(c.ended) << c.out;
            BesdProbeReader r;
            capture([&] { r.open(streamed, prefix + ".besd", false); });
            EXPECT_EQ(r.sparse(), test_word_is_sparse(w));
            ASSERT_EQ(r.probe_count(), s.probes.size());
            for (size_t k = 0; k < s.probes.size(); ++k) {
                std::vector<Triple> got;
                // The rows that read_probe gives are compared with table rows, which is why
                // loaded() is handed the selection as it was before the read.
                for (const auto& v : r.read_probe(k)) got.push_back({v.snp(), v.beta(), v.se()});
                EXPECT_TRUE(got == loaded(whole, k, s.snps)) << test_word_name(w) << " probe " << k;
            }
            // For a sparse word the count must match value_num of the loaded record, in which a
            // pair counts as two values, a beta and an SE. For a dense word it is 0.
            EXPECT_EQ(r.stored_values(), r.sparse() ? whole.value_num : 0u);
            r.close();
        }
    }
}

// Opening the streaming reader must print what a complete read prints, for all SNPs and for a part
// of them, and must refuse a bad selection with a message of its own.
TEST(BesdProbeReader, PrintsTheLinesAndStopsLikeTheWholeReader) {
    const TestQtlData d = make_test_qtl_data(3, 4, 1, 0.8);
    TempDir dir;
    for (TestBesdWord w : all_test_besd_words()) {
        const std::string prefix = dir.file(test_word_name(w));
        write_test_besd_set(prefix, d, w);
        for (bool partial : {false, true}) {
            EqtlData a, b;
            for (EqtlData* e : {&a, &b}) {
                capture([&] {
                    read_esi_file(*e, prefix + ".esi", false);
                    read_epi_file(*e, prefix + ".epi", false);
                });
                // Two of the four SNPs are kept, while the probe selection stays as read_epi_file
                // left it.
                if (partial) e->snp_include = {1, 3};
            }
            Captured whole = capture([&] { read_besd_file(a, prefix + ".besd", true); });
            BesdProbeReader r;
            Captured streamed = capture([&] { r.open(b, prefix + ".besd", true); });
            // The whole dense read draws its progress between the lines (and
            // ends it with a line break).
            auto strip_progress = [](std::string s) {
                // Progress is recognised by its percent sign. Empty lines go too, since the line
                // break that ends the progress would otherwise leave one in the dense output only.
                // Both outputs pass through the same filter.
                std::string out;
                for (const std::string& line : split_lines(s))
                    if (!line.empty() && line.find('%') == std::string::npos) out += line + "\n";
                return out;
            };
            EXPECT_EQ(strip_progress(streamed.out), strip_progress(whole.out)) << test_word_name(w);
        }
    }
    // The loop above left a data set named "dense" in the folder, and the two refusals are tried
    // on that one.
    EqtlData e;
    capture([&] {
        read_esi_file(e, dir.file("dense.esi"), false);
        read_epi_file(e, dir.file("dense.epi"), false);
    });
    BesdProbeReader r;
    // An empty selection ends the run; it is not taken to mean all probes.
    e.probe_include.clear();
    Captured c = capture([&] { r.open(e, dir.file("dense.besd"), false); });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.message, "Error: No probe is retained for analysis.");
    e.probe_include = {0};
    // Row 1 is chosen twice. The same reader is opened again after its refused open, and the
    // message names the SNP of the repeated row.
    e.snp_include = {1, 1};
    c = capture([&] { r.open(e, dir.file("dense.besd"), false); });
    EXPECT_EQ(c.message, "Error: Duplicated SNP IDs found: \"rs1\".");
}
