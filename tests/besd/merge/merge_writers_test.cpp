// The selected writer from sparse data sets, which no option reaches, run on
// listed data sets as the driver would run it.
#include "besd/merge/merge_writers.h"

#include <gtest/gtest.h>

#include "besd/merge/merge_test_data.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"
#include "support/besd_read_back.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// back is filled when the run came to its end; after a run that ended early it stays empty, so
// tests check run.ended first.
struct Merged {
    Captured run;
    ReadBackBesd back;
};

// Writes the sets, builds the unions as the driver does and runs the writer.
Merged run_from_sparse(const TempDir& dir, const std::vector<std::pair<TestQtlData, TestBesdWord>>& sets) {
    std::vector<std::string> prefixes;
    for (size_t k = 0; k < sets.size(); ++k) {
        // The files are named a, b, c and so on by place in the list, which the expected messages
        // below rely on.
        prefixes.push_back(dir.file(std::string(1, static_cast<char>('a' + k))));
        // 300 is the sample size that the first test expects to find in the merged file.
        write_test_besd_set(prefixes.back(), sets[k].first, sets[k].second, 300);
    }
    Merged m;
    // These live outside the captured function because the job holds pointers to them; they must
    // not be moved or destroyed before the writer returns.
    MergeSnpUnion snps;
    MergeProbeUnion probes;
    std::vector<MergeInput> inputs;
    DataSetOutput out(dir.file("m"), DataSetTask::Merge);
    m.run = capture([&] {
        collect_snps_from_esi_files(snps, prefixes, false, dir.path());
        // Both unions are sorted before the inputs are checked and before any table is written, so
        // the .esi and .epi lines stand in the same order as the rows the writer works with.
        sort_merge_snp_union(snps);
        collect_probes_from_epi_files(probes, prefixes);
        sort_merge_probe_union(probes);
        MergeJob job;
        job.snps = &snps;
        job.probes = &probes;
        inputs = check_merge_inputs(prefixes, snps, probes, false, job.sample_size);
        job.inputs = &inputs;
        // One counter for each input, starting at 0.
        std::vector<uint64_t> unstorable(inputs.size(), 0);
        job.unstorable = &unstorable;
        job.other_p = 1.0f;  // every pair the selection sees is kept
        // The tables as the driver writes them, for the reader below.
        FileWriter& epi = out.open(DataSetFile::Epi);
        for (const MergeProbe& p : probes.probes)
            write_epi_line(epi, {p.chr, p.probe_id, 0, p.bp, p.gene, std::string_view(&p.orientation, 1)});
        FileWriter& esi = out.open(DataSetFile::Esi);
        for (const TextEntry& s : snps.snps) write_esi_line(esi, {s.chr, s.snp, 0, s.bp, s.a1, s.a2, s.freq});
        FileWriter& besd = out.open(DataSetFile::Besd);
        write_selected_sparse_merged_besd_from_sparse(job, besd, out.open(DataSetFile::Summary));
        // Comes last, after the tables and the values are written. A run that ends earlier doesn't
        // reach it, and nothing is read back then.
        out.commit();
    });
    if (!m.run.ended) m.back = read_back_besd(dir.file("m"));
    return m;
}

// Joins a and b, which share prb1, while prb2 is without values in a and prbB exists in b alone.
// One run thus covers a probe from two files, an empty probe, duplicate pairs and swapped alleles.
TEST(MergeFromSparse, JoinsTheProbesOfSparseDataSetsWithTheSparseWritersReports) {
    TempDir dir;
    TestQtlData a = make_test_qtl_data(3, 6, 1), b = make_test_qtl_data(3, 6, 2);
    b = sub_data(b, {1, 2}, {0, 1, 2, 3, 4, 5});
    b.probe_name = {"prb1", "prbB"};
    // The shared probe has to sit at one position in both sets, or collecting the probes would
    // stop the run.
    b.probe_bp[0] = a.probe_bp[1];
    for (float& se : a.se[2]) se = -9.0f;  // prb2 stores nothing in a
    std::swap(b.snp_a1[4], b.snp_a2[4]);   // b holds rs4 swapped
    const Merged m = run_from_sparse(dir, {{a, TestBesdWord::Sparse}, {b, TestBesdWord::LegacySparse}});
    ASSERT_FALSE(m.run.ended) << m.run.out << m.run.message;
    ASSERT_EQ(m.back.error, "");
    EXPECT_EQ(m.back.sample_size, 300);
    const std::string& out = m.run.out;
    EXPECT_NE(out.find("Reading besd files....\n"), std::string::npos);
    EXPECT_NE(out.find("Reading summary data of the probe prb1 from 2 BESD files(" + dir.file("a") + ", " +
                       dir.file("b") + ").\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Probe prb2 has no values in BESD file " + dir.file("a.besd") + ".\n"), std::string::npos);
    EXPECT_NE(out.find("WARNING: duplicate SNP rs0 for the probe prb1 found in current summary data file\"" +
                       dir.file("b.besd") + "\" and the besd file(s) read before."),
              std::string::npos)
        << out;
    // a's values first, then b's SNPs that a lacks for prb1, aligned to a's alleles.
    PairMap want = pairs_of(a);
    for (const auto& [key, value] : pairs_of(b)) {
        std::pair<float, float> v = value;
        if (key.second == "rs4") v.first = -v.first;
        // emplace leaves an existing key alone, so where both sets hold a pair of prb1 the value
        // from a stays. For rs4 the effect changes sign, since b counts the other allele, while
        // the SE is kept.
        want.emplace(key, v);
    }
    EXPECT_TRUE(pairs_of(m.back) == want);
    // The summary must also name the probe that comes from the second data set alone.
    EXPECT_NE(read_file(dir.file("m.summary")).find("{prbB,"), std::string::npos);
}

// Both halves give b probe names of its own, so the sets have no probe in common and what stops
// the run is the format in the first half and the alleles in the second.
TEST(MergeFromSparse, RefusesDenseDataSetsAndAllelesThatDoNotMeet) {
    {
        TempDir dir;
        const TestQtlData a = make_test_qtl_data(2, 4, 1);
        TestQtlData b = a;
        b.probe_name = {"x", "y"};
        const Merged m = run_from_sparse(dir, {{a, TestBesdWord::Sparse}, {b, TestBesdWord::Dense}});
        ASSERT_TRUE(m.run.ended);
        EXPECT_NE(m.run.message.find("Your file is in dense format or in old sparse format. please first re-make it "
                                     "by --beqtl-summary and --make-besd.\n"),
                  std::string::npos);
    }
    TempDir dir;
    const TestQtlData a = make_test_qtl_data(2, 4, 1);
    TestQtlData b = a;
    b.probe_name = {"x", "y"};
    // C replaces T, so the pair agrees with the one in a neither as it stands nor swapped. Swapped
    // alleles would be aligned, as in the test above; a third allele ends the run.
    b.snp_a2[2] = "C";  // (G, C) against (G, T)
    const Merged m = run_from_sparse(dir, {{a, TestBesdWord::Sparse}, {b, TestBesdWord::Sparse}});
    ASSERT_TRUE(m.run.ended);
    EXPECT_EQ(m.run.message, "ERROR: SNP rs2 with multiple alleles <G,T> and <G,C> does not pass the allele check.\n");
}

}  // namespace
