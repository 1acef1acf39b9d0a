// The BESD data set of a converted QTL tool output.
#include <cstdio>

#include "besd/make/qtl_tool_convert.h"
#include "common/error.h"
#include "common/text_io.h"
#include "common/value_text.h"
#include "data/besd_write.h"
#include "data/data_set_output.h"

namespace {

// The formats without chromosomes and positions carry -9: "NA". A SNP position
// may be 0, which the .esi reader takes.
const BesdTextStyle kToolTextStyle{ChrText::NaBelowOne, PositionText::NaMissing, FreqText::NaMissing};

// Line i of the .epi describes probe i, the number that the pairs carry, so the rows must go out
// in index order. The same holds for the SNPs of the .esi.
void write_tool_epi(FileWriter& w, const QtlToolTable& t) {
    for (size_t i = 0; i < t.probe_name.size(); ++i) {
        EpiLine l;
        l.chr = t.probe_chr[i];
        l.probe = t.probe_name[i];
        l.bp = t.probe_bp[i];
        l.gene = "NA";
        l.orientation = t.probe_strand[i];
        write_epi_line(w, l, kToolTextStyle);
    }
}

void write_tool_esi(FileWriter& w, const QtlToolTable& t) {
    for (size_t i = 0; i < t.snp_name.size(); ++i) {
        EsiLine l;
        l.chr = t.snp_chr[i];
        l.snp = t.snp_name[i];
        l.bp = t.snp_bp[i];
        l.a1 = "NA";
        l.a2 = "NA";
        write_esi_line(w, l, kToolTextStyle);
    }
}

// Needs pairs already grouped by probe: those of probe i are start[i] up to but not including
// start[i + 1], so start holds one entry more than there are probes.
void write_dense_body(FileWriter& w, const QtlToolTable& t, const std::vector<uint64_t>& start, int32_t n) {
    const size_t probes = t.probe_name.size();
    DenseBesdWriter dense(w, t.snp_name.size(), probes, n);
    double threshold = 0;
    for (size_t i = 0; i < probes; ++i) {
        int progress = static_cast<int>(i);
        show_progress_percent(progress, threshold, static_cast<int>(probes));
        // One probe buffer serves the whole loop. Without clearing, a SNP that this probe lacks
        // would keep the last probe's values.
        dense.clear_probe();
        for (uint64_t k = start[i]; k < start[i + 1]; ++k) dense.set(t.pairs.snp[k], t.pairs.beta[k], t.pairs.se[k]);
        dense.write_probe();
    }
    dense.finish();
}

}  // namespace

void write_qtl_tool_besd(QtlToolTable& t, DataSetOutput& out, int32_t sample_size) {
    const size_t snps = t.snp_name.size(), probes = t.probe_name.size();
    std::printf("\nGenerating the .epi file...\n");
    write_tool_epi(out.open(DataSetFile::Epi), t);
    out.report_table_saved(DataSetFile::Epi, probes);
    std::printf("\nGenerating the .esi file...\n");
    write_tool_esi(out.open(DataSetFile::Esi), t);
    out.report_table_saved(DataSetFile::Esi, snps);

    std::printf("\nGenerating the .besd file...\n");
    // The test for zero cells guards the division. With 1000 SNPs and 10 probes there are 10000
    // cells: 4000 pairs give exactly 0.4 and go sparse, 4001 go dense.
    const uint64_t cells = uint64_t{snps} * probes;
    const bool dense = cells > 0 && static_cast<double>(t.row_count()) / static_cast<double>(cells) > 0.4;
    std::vector<uint64_t> start;
    // This releases the probe column, so from here on only start tells which probe a pair belongs
    // to. row_count() stays valid because it counts the SNP column.
    group_pairs_by_probe(t.pairs, probes, start);
    FileWriter& besd = out.open(DataSetFile::Besd);
    // A sample size of -9 only silences this line; the value is still passed to either writer.
    if (sample_size != -9) {
        std::printf(dense ? "Saving the sample size %d to the file %s.\n" : "Saving sample size %d to the file %s.\n",
                    sample_size, besd.path().c_str());
    }
    if (dense)
        write_dense_body(besd, t, start, sample_size);
    else
        write_grouped_sparse_besd(besd, sample_size, snps,
                                  {start, t.pairs.snp.data(), t.pairs.beta.data(), t.pairs.se.data()});
    // Comes after all three files are written, so a failure that ends the run earlier never
    // reaches the commit.
    out.commit();
    out.report_values_saved(probes, snps);
}
