// The priority rules of the two selection front-ends, with their warnings and errors.
#include <gtest/gtest.h>

#include <functional>

#include "common/options.h"
#include "harmonise/harmonise_fixtures.h"
#include "harmonise/selection.h"
#include "support/temp_files.h"

namespace {

// Matched as one block against the captured output, so it must agree with the program's text byte
// for byte, spelling and line end included. If the program's wording changes and this copy
// doesn't, the cases that expect a warning fail, but those that expect none keep passing without
// testing anything.
const char* const kSnpWarning =
    "WARNING: Flags for SNPs in this section are mutual exclusive. The priority order (from high "
    "to low) is: --extract-snp, --snp-wind, --snp, --from(to)--snp, --from(to)-snp-kb.\n";
// The probe twin of the text above, matched in the same way. run_cases picks one of the two by its
// snp_side argument.
const char* const kProbeWarning =
    "WARNING: Flags for probes in this section are mutual exclusive. The priority order (from "
    "high to low) is: --extract-probe, --gene-list, --probe-wind, --probe, --from(to)--probe, "
    "--from(to)-probe-kb, --gene.\n";

// Positions are in base pairs while the options are in Kb, and several rows sit exactly on a bound
// or 1 bp past it. With 50 Kb around s2 the window ends at 30000 + 50000 = 80000, so s3 is in and
// s4 is out. p2 and p3 do the same at 1500 Kb, p6 and p7 at 200 Kb. Moving a row can stop a case
// from telling a closed bound from an open one.
EqtlData fixture() {
    return make_eqtl({{"s1", 1, 0},
                      {"s2", 1, 30000},
                      {"s3", 1, 80000},
                      {"s4", 1, 80001},
                      {"s5", 2, 50000},
                      {"s6", 3, 150000},
                      {"s7", 5, 150000},
                      {"s8", 5, 250000},
                      {"s9", 3, 100000}},
                     {{"p1", 1, 30000, "GENE1"},
                      {"p2", 1, 1500000, "GENE1;GENE2"},
                      {"p3", 1, 1500001, "GENE1;"},
                      {"p4", 2, 100000, "GENE2"},
                      {"p5", 3, 150000, "GENE3,GENE4"},
                      {"p6", 3, 200000, "GENE5"},
                      {"p7", 3, 200001, "GENE5"},
                      {"p8", 1, 500000, "GENE6"}});
}

using Names = std::vector<std::string>;
// These two lists follow the row order of fixture(), because comparing vectors also compares the
// order of their elements. A row added to the fixture has to be added here too.
const Names kAllSnps = {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8", "s9"};
const Names kAllProbes = {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"};

// One row of the tables below: the options to set on top of the defaults, and what the front-end
// must leave or print.
struct FlagCase {
    const char* label;
    // Takes the temporary directory as well, since the paths of the list files are known only once
    // run_cases has created it.
    std::function<void(Options&, const TempDir&)> set;
    // Passed on to the SNP front-end only; the probe front-end has no such argument, so the probe
    // cases all give false.
    bool probe_window_switch;
    Names expect;  // included names after the call (unchecked when error is set)
    // Checked for cases that end in an error too, so it must be right there as well.
    bool warn;
    // Null means the run must finish normally. Otherwise the text has to be the one that ended the
    // run on standard output.
    const char* error;  // the text that ends the run, or null
};

// Runs a table through one of the two front-ends. The list files are written once and shared,
// while the options and the data are built anew for each case, so no selection carries over into
// the next one.
void run_cases(const std::vector<FlagCase>& cases, bool snp_side) {
    TempDir dir;
    // s3 is listed twice so that the cases using this list also show that a repeated name is
    // selected once.
    write_file(dir.file("snps.txt"), "s3\ns5\ns3\n");
    write_file(dir.file("probes.txt"), "p2\np3\np4\n");
    write_file(dir.file("genes1.txt"), "GENE1\n");
    write_file(dir.file("genes2.txt"), "GENE2\n");
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.label);
        Options opts;
        c.set(opts, dir);
        // The front-end narrows the include lists in place, so a shared fixture would make the
        // result of a case depend on those before it.
        EqtlData e = fixture();
        // The call runs inside capture so that a selection error is recorded in the result and the
        // loop can go on to the next case.
        const Captured o = capture([&] {
            if (snp_side)
                apply_snp_selection_flags(e, opts, c.probe_window_switch);
            else
                apply_probe_selection_flags(e, opts);
        });
        const char* warning = snp_side ? kSnpWarning : kProbeWarning;
        // Tests presence and absence with one comparison, and comes before the error branch so
        // that cases ending in an error are covered as well.
        EXPECT_EQ(o.out.find(warning) != std::string::npos, c.warn) << o.out;
        if (c.error) {
            EXPECT_TRUE(ended_on_stdout(o, c.error)) << o.message;
            // After an error the include list is not compared, which is why those cases carry an
            // empty expect.
            continue;
        }
        // Must follow the error branch: from here on, an ended run is a failure.
        EXPECT_FALSE(o.ended) << o.message;
        if (snp_side)
            EXPECT_EQ(included(e.snp_name, e.snp_include), c.expect);
        else
            EXPECT_EQ(included(e.probe_name, e.probe_include), c.expect);
    }
}

}  // namespace

TEST(SnpSelectionFlags, PriorityWarningsAndErrors) {
    const std::vector<FlagCase> cases = {
        {"nothing given", [](Options&, const TempDir&) {}, false, kAllSnps, false, nullptr},
        {"--extract-snp beats --snp, with the warning",
         [](Options& o, const TempDir& d) {
             // The file lists s3 and s5 and the option below names s1, so the result shows which
             // of the two was used.
             o.extract_snp = d.file("snps.txt");
             o.snp_sel.snp = "s1";
         },
         false,
         {"s3", "s5"},
         true,
         nullptr},
        {"--snp with --snp-wind: closed window, no warning",
         [](Options& o, const TempDir&) {
             // No width is set, so the default applies. The expected names fix it at 50 Kb: s3
             // lies 50000 bp above s2 and is kept, s4 lies 50001 bp above and is not.
             o.snp_sel.snp = "s2";
             o.snp_sel.snp_wind_given = true;
         },
         false,
         {"s1", "s2", "s3"},
         false,
         nullptr},
        {"--snp-wind alone",
         [](Options& o, const TempDir&) { o.snp_sel.snp_wind_given = true; },
         false,
         {},
         false,
         "ERROR: please specify the SNP name by --snp when using --snp-wind.\n"},
        {"--snp-wind with --extract-snp: the list wins without an error",
         [](Options& o, const TempDir& d) {
             // The same flag without --snp is an error in the case before. Here the list has
             // priority, so the missing centre SNP is not looked at, and no warning is printed
             // either.
             o.snp_sel.snp_wind_given = true;
             o.extract_snp = d.file("snps.txt");
         },
         false,
         {"s3", "s5"},
         false,
         nullptr},
        {"--to-snp alone has no effect", [](Options& o, const TempDir&) { o.snp_sel.to_snp = "s2"; }, false, kAllSnps,
         false, nullptr},
        {"--to-snp-kb alone has no effect", [](Options& o, const TempDir&) { o.snp_sel.to_snp_kb = 10; }, false,
         kAllSnps, false, nullptr},
        {"--from-snp-kb with --chr but no upper bound",
         [](Options& o, const TempDir&) {
             // The chromosome is given so that the chromosome check passes and the unset upper
             // bound is what ends the run. The next case drops the chromosome and gets the other
             // message, which shows the order of the two checks.
             o.snp_sel.from_snp_kb = 10;
             o.probe_sel.chr = 1;
         },
         false,
         {},
         false,
         "ERROR: SNP BP can't be negative.\n"},
        {"--from-snp-kb without a chromosome: the chromosome error first",
         [](Options& o, const TempDir&) { o.snp_sel.from_snp_kb = 10; },
         false,
         {},
         false,
         "ERROR: please specify the chromosome by --snp-chr or --chr.\n"},
        {"a chromosome of 0 counts as not given",
         [](Options& o, const TempDir&) {
             // A lower bound of 0 is a real value, and the range is complete. The chromosome of 0
             // is therefore the only reason for the error.
             o.snp_sel.from_snp_kb = 0;
             o.snp_sel.to_snp_kb = 100;
             o.probe_sel.chr = 0;
         },
         false,
         {},
         false,
         "ERROR: please specify the chromosome by --snp-chr or --chr.\n"},
        {"--snp-chr beats --chr for the filter and the range",
         [](Options& o, const TempDir&) {
             // Chromosomes 5 and 3 both have a SNP at 150000, inside 100 to 200 Kb. Only s7 is on
             // chromosome 5; had --chr been used, the result would have been s6 and s9.
             o.snp_sel.snp_chr = 5;
             o.probe_sel.chr = 3;
             o.snp_sel.from_snp_kb = 100;
             o.snp_sel.to_snp_kb = 200;
         },
         false,
         {"s7"},
         false,
         nullptr},
        {"--chr alone gives the range its chromosome",
         [](Options& o, const TempDir&) {
             // Both bounds fall on a SNP: s9 is at 100000 and s6 at 150000. The result is in row
             // order, not in order of position, so s6 comes first.
             o.probe_sel.chr = 3;
             o.snp_sel.from_snp_kb = 100;
             o.snp_sel.to_snp_kb = 150;
         },
         false,
         {"s6", "s9"},
         false,
         nullptr},
        {"--from-snp without --to-snp",
         [](Options& o, const TempDir&) { o.snp_sel.from_snp = "s2"; },
         false,
         {},
         false,
         "ERROR: please specify the SNP name by --to-snp.\n"},
        {"--from-snp and --to-snp in reverse order",
         [](Options& o, const TempDir&) {
             // s3 is at 80000 and s2 at 30000, so the bounds must be swapped before the range is
             // applied; unswapped they would select nothing.
             o.snp_sel.from_snp = "s3";
             o.snp_sel.to_snp = "s2";
         },
         false,
         {"s2", "s3"},
         false,
         nullptr},
        {"--snp-wind around a SNP off the --snp-chr chromosome is empty",
         [](Options& o, const TempDir&) {
             // The chromosome filter leaves s5 alone. The window around s2 is on chromosome 1, and
             // since a window narrows the current list, nothing remains, which is not an error.
             o.snp_sel.snp_chr = 2;
             o.snp_sel.snp = "s2";
             o.snp_sel.snp_wind_given = true;
         },
         false,
         {},
         false,
         nullptr},
        {"--snp off the --snp-chr chromosome is kept alone",
         [](Options& o, const TempDir&) {
             // Unlike the window above, a single SNP replaces the include list, so s2 comes back
             // although the filter had just removed it.
             o.snp_sel.snp_chr = 2;
             o.snp_sel.snp = "s2";
         },
         false,
         {"s2"},
         false,
         nullptr},
        {"--snp beats --from-snp, with the warning",
         [](Options& o, const TempDir&) {
             // --from-snp without --to-snp would end the run if it were reached. As --snp has
             // priority, it only leads to the warning.
             o.snp_sel.snp = "s5";
             o.snp_sel.from_snp = "s1";
         },
         false,
         {"s5"},
         true,
         nullptr},
        {"--from-snp beats --from-snp-kb, with the warning",
         [](Options& o, const TempDir&) {
             o.snp_sel.from_snp = "s1";
             o.snp_sel.to_snp = "s2";
             // 0 is enough to bring up the warning, so for a Kb bound it counts as given, unlike a
             // chromosome of 0.
             o.snp_sel.from_snp_kb = 0;
         },
         false,
         {"s1", "s2"},
         true,
         nullptr},
        {"probe-window switch on: SNPs within --cis-wind of --probe win over the list",
         [](Options& o, const TempDir& d) {
             // p1 is at 30000, so 50 Kb around it ends at 80000 and takes s1, s2 and s3. The list
             // would have given s3 and s5, and s5 is on another chromosome.
             o.probe_sel.probe = "p1";
             o.cis_wind = 50;
             o.extract_snp = d.file("snps.txt");
         },
         true,
         {"s1", "s2", "s3"},
         false,
         nullptr},
        {"probe-window switch off: --probe leaves the SNPs alone",
         [](Options& o, const TempDir&) {
             // The same probe and window as above, with only the switch changed: every SNP stays,
             // so the switch alone decides whether --probe reaches the SNP side.
             o.probe_sel.probe = "p1";
             o.cis_wind = 50;
         },
         false, kAllSnps, false, nullptr},
    };
    // true selects the SNP front-end, its include list and its warning text.
    run_cases(cases, true);
}

TEST(ProbeSelectionFlags, PriorityWarningsAndErrors) {
    const std::vector<FlagCase> cases = {
        {"nothing given", [](Options&, const TempDir&) {}, false, kAllProbes, false, nullptr},
        {"--extract-probe with --genes: both, no warning",
         [](Options& o, const TempDir& d) {
             // The two filters are applied one on the other. The list gives p2, p3 and p4, GENE2
             // matches p2 and p4, and p3 drops out.
             o.extract_probe = d.file("probes.txt");
             o.genes = d.file("genes2.txt");
         },
         false,
         {"p2", "p4"},
         false,
         nullptr},
        {"--genes beats --probe without a warning",
         [](Options& o, const TempDir& d) {
             // GENE1 matches p1 as a whole and p2 as one part of "GENE1;GENE2". p3 holds "GENE1;",
             // which has a single part and is compared only as a whole, so it stays out.
             o.genes = d.file("genes1.txt");
             o.probe_sel.probe = "p4";
         },
         false,
         {"p1", "p2"},
         false,
         nullptr},
        {"--probe beats --gene, with the warning",
         [](Options& o, const TempDir&) {
             // GENE5 belongs to p6 and p7, so a result of p1 alone shows that the gene was not
             // used at all, not even to narrow the list.
             o.probe_sel.gene = "GENE5";
             o.probe_sel.probe = "p1";
         },
         false,
         {"p1"},
         true,
         nullptr},
        {"--extract-probe beats --probe, with the warning",
         [](Options& o, const TempDir& d) {
             // p1 is not in the file, so the two options cannot give the same result by chance.
             o.extract_probe = d.file("probes.txt");
             o.probe_sel.probe = "p1";
         },
         false,
         {"p2", "p3", "p4"},
         true,
         nullptr},
        {"--probe-wind without --probe but with --extract-probe",
         [](Options& o, const TempDir& d) {
             // With a list present, the window flag without its centre probe is ignored, as on the
             // SNP side. The next case shows the error it gives alone.
             o.probe_sel.probe_wind_given = true;
             o.extract_probe = d.file("probes.txt");
         },
         false,
         {"p2", "p3", "p4"},
         false,
         nullptr},
        {"--probe-wind without --probe",
         [](Options& o, const TempDir&) { o.probe_sel.probe_wind_given = true; },
         false,
         {},
         false,
         "ERROR: Please identify the probe name by --probe when using --probe-wind.\n"},
        {"--probe with --probe-wind: closed window",
         [](Options& o, const TempDir&) {
             // The expected names fix the default width at 1000 Kb: p2 lies 1000000 bp above p8
             // and is kept, p3 one base pair further and is not.
             o.probe_sel.probe = "p8";
             o.probe_sel.probe_wind_given = true;
         },
         false,
         {"p1", "p2", "p8"},
         false,
         nullptr},
        {"--chr with a Kb range",
         [](Options& o, const TempDir&) {
             // 200 Kb is 200000 bp, so p6 is on the upper bound and kept, while p7 at 200001 is
             // out.
             o.probe_sel.chr = 3;
             o.probe_sel.from_probe_kb = 100;
             o.probe_sel.to_probe_kb = 200;
         },
         false,
         {"p5", "p6"},
         false,
         nullptr},
        {"--probe-chr beats --chr",
         [](Options& o, const TempDir&) {
             // Equal bounds are allowed and select the single position 1500000. p2 is there, and
             // p3 misses it by 1 bp.
             o.probe_sel.chr = 3;
             o.probe_sel.probe_chr = 1;
             o.probe_sel.from_probe_kb = 1500;
             o.probe_sel.to_probe_kb = 1500;
         },
         false,
         {"p2"},
         false,
         nullptr},
        {"--from-probe without --to-probe",
         [](Options& o, const TempDir&) { o.probe_sel.from_probe = "p5"; },
         false,
         {},
         false,
         "ERROR: Please identify the probe name by --to-probe.\n"},
        {"--from-probe and --to-probe in reverse order",
         [](Options& o, const TempDir&) {
             // p7 is at 200001 and p5 at 150000, so this needs the same swap of bounds as on the
             // SNP side.
             o.probe_sel.from_probe = "p7";
             o.probe_sel.to_probe = "p5";
         },
         false,
         {"p5", "p6", "p7"},
         false,
         nullptr},
        {"--from-probe-kb without a chromosome",
         [](Options& o, const TempDir&) { o.probe_sel.from_probe_kb = 1; },
         false,
         {},
         false,
         "ERROR: Please identify the chromosome by --probe-chr or --chr.\n"},
        {"--from-probe-kb with --chr but no upper bound",
         [](Options& o, const TempDir&) {
             // Chromosome 3 satisfies the chromosome check, so the unset upper bound is what ends
             // the run.
             o.probe_sel.from_probe_kb = 1;
             o.probe_sel.chr = 3;
         },
         false,
         {},
         false,
         "ERROR: probe BP can't be negative.\n"},
        {"--probe after a chromosome filter that removed it",
         [](Options& o, const TempDir&) {
             // The filter leaves only p4, yet p1 is the result: the single probe is looked up in
             // the whole table and replaces the include list.
             o.probe_sel.probe_chr = 2;
             o.probe_sel.probe = "p1";
         },
         false,
         {"p1"},
         false,
         nullptr},
        {"--gene compares the whole gene text",
         [](Options& o, const TempDir&) { o.probe_sel.gene = "GENE2"; },
         false,
         {"p4"},
         false,
         nullptr},
        {"--from-probe-kb beats --gene, with the warning",
         [](Options& o, const TempDir&) {
             // GENE2 alone would give p4, which is on chromosome 2. The range runs from 200000 to
             // 201000 and takes p6 and p7, so the gene had no effect beyond the warning.
             o.probe_sel.gene = "GENE2";
             o.probe_sel.probe_chr = 3;
             o.probe_sel.from_probe_kb = 200;
             o.probe_sel.to_probe_kb = 201;
         },
         false,
         {"p6", "p7"},
         true,
         nullptr},
    };
    run_cases(cases, false);
}

TEST(SnpSelectionFlags, ChromosomeFilterAndSelectionIntersect) {
    TempDir dir;
    // The three SNPs are on chromosomes 1, 2 and 3, so the filter on chromosome 1 must leave s3
    // only.
    write_file(dir.file("snps.txt"), "s3\ns5\ns6\n");
    Options opts;
    opts.probe_sel.chr = 1;
    opts.extract_snp = dir.file("snps.txt");
    EqtlData e = fixture();
    const Captured o = capture([&] { apply_snp_selection_flags(e, opts, false); });
    EXPECT_EQ(included(e.snp_name, e.snp_include), Names{"s3"});
    // Compares the whole output, so the order counts: the chromosome filter runs first and counts
    // s1 to s4, and the list is then applied to those four.
    EXPECT_EQ(o.out, "4 SNPs are extracted from chromosome [1].\nReading a list of SNPs from [" + opts.extract_snp +
                         "].\n1 SNPs are extracted from [" + opts.extract_snp + "].\n");
}
