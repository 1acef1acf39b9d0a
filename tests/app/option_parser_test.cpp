// The option scan run in-process: echo lines, stored values, defaults, range
// messages with their stream and order, missing values and unreadable files.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>

#include "app/command_line.h"
#include "app/parse_fixture.h"
#include "common/error.h"

using namespace app_test;

namespace {

// Runs the option scan on short argument lists and compares both the echoed text and the resulting
// Options with expected values. Most cases are table rows that pair arguments with a check on the
// Options, and a loop sends each argument list through ParseFixture::parse, compares the captured
// output exactly and then runs the check. The table of accepted uses has a second role: its
// arguments are collected to prove that each entry of option_table() has a row, while another test
// holds option_table() equal to accepted_flags(). Default values are checked on an empty scan and
// on a plain Options object, so the two cannot drift apart. Options depend on their neighbours and
// their order, which has its own table of longer command lines.
struct AcceptCase {
    // Option names and values are separate elements, and no program name comes first. A row with
    // @F expects the stored value to equal the fixture's file path, so the marker must be replaced
    // before the scan sees it.
    std::vector<std::string> args;
    // The text is compared character by character, so a trailing space counts: --zox is echoed
    // with one before the line break, --mecs without.
    std::string echo;  // all echo lines, before the closing empty line
    // Called with the parsed Options and the fixture's file path, which the rows read as o and f.
    Check check;
};

// One or more accepted uses of every option, with its exact echo line.
const std::vector<AcceptCase>& accept_cases() {
    // Built on the first call and reused afterwards. Echo and stored value are fixed separately
    // because they can differ: 0.123456789 for --maf is echoed as 0.123457 but must be stored in
    // full, and --chr X is echoed as X but stored as 23. Doubles are compared with ==, so a value
    // such as 0.1 that passed through a float on its way would fail. The rows for input formats
    // put --zox-format first because it turns esd_mode on; without it, !o.esd_mode would hold
    // anyway and would not show that the second option clears the mode.
    static const std::vector<AcceptCase> cases = {
        {{"--bfile", "ref"}, "--bfile ref\n", OPT_CHECK(o.bfile == "ref")},
        {{"--bld", "ld"}, "--bld ld\n", OPT_CHECK(o.bld == "ld")},
        {{"--gwas-summary", "@F"}, "--gwas-summary @F\n", OPT_CHECK(o.gwas_summary == f)},
        {{"--eqtl-summary", "e"},
         "--eqtl-summary e\n",
         OPT_CHECK(o.eqtl_first == "e" && o.eqtl_second.empty() && !o.besd_input)},
        {{"--beqtl-summary", "b"},
         "--beqtl-summary b\n",
         OPT_CHECK(o.eqtl_first == "b" && o.eqtl_second.empty() && o.besd_input)},
        {{"--besd-flist", "@F"}, "--besd-flist @F\n", OPT_CHECK(o.besd_flist == f && o.merge)},
        {{"--qfile", "q.txt"}, "--qfile q.txt\n", OPT_CHECK(o.qfile == "q.txt" && o.qfile_mark)},
        {{"--update-freq", "@F"}, "--update-freq @F\n", OPT_CHECK(o.update_freq == f)},
        {{"--update-epi", "@F"}, "--update-epi @F\n", OPT_CHECK(o.update_epi == f)},
        {{"--update-esi", "@F"}, "--update-esi @F\n", OPT_CHECK(o.update_esi == f)},
        {{"--rm-technical", "hyb.txt"}, "--rm-technical hyb.txt\n", OPT_CHECK(o.rm_technical == "hyb.txt")},
        {{"--efile", "e.txt"}, "--efile e.txt\n", OPT_CHECK(o.eqtl_first.empty())},
        {{"--keep", "@F"}, "--keep @F\n", OPT_CHECK(o.keep == f)},
        {{"--remove", "@F"}, "--remove @F\n", OPT_CHECK(o.remove == f)},
        {{"--extract-snp", "@F"}, "--extract-snp @F\n", OPT_CHECK(o.extract_snp == f)},
        {{"--exclude-snp", "@F"}, "--exclude-snp @F\n", OPT_CHECK(o.exclude_snp == f)},
        {{"--extract-probe", "@F"}, "--extract-probe @F\n", OPT_CHECK(o.extract_probe == f)},
        {{"--exclude-probe", "@F"}, "--exclude-probe @F\n", OPT_CHECK(o.exclude_probe == f)},
        {{"--extract-exposure-probe", "@F"}, "--extract-exposure-probe @F\n", OPT_CHECK(o.extract_exposure_probe == f)},
        {{"--extract-outcome-probe", "@F"}, "--extract-outcome-probe @F\n", OPT_CHECK(o.extract_outcome_probe == f)},
        {{"--exclude-exposure-probe", "@F"}, "--exclude-exposure-probe @F\n", OPT_CHECK(o.exclude_exposure_probe == f)},
        {{"--exclude-outcome-probe", "@F"}, "--exclude-outcome-probe @F\n", OPT_CHECK(o.exclude_outcome_probe == f)},
        {{"--genes", "@F"}, "--genes @F\n", OPT_CHECK(o.genes == f)},
        {{"--gene-list", "@F"}, "--gene-list @F\n", OPT_CHECK(o.gene_list == f)},
        {{"--set-list", "@F"}, "--set-list @F\n", OPT_CHECK(o.set_list == f)},
        {{"--extract-trait", "@F"}, "--extract-trait @F\n", OPT_CHECK(o.extract_trait == f)},
        {{"--extract-target-snp-probe", "@F"},
         "--extract-target-snp-probe @F\n",
         OPT_CHECK(o.extract_target_snp_probe == f)},
        {{"--extract-snp-probe", "@F"}, "--extract-snp-probe @F\n", OPT_CHECK(o.extract_snp_probe == f)},
        {{"--probe-var", "@F"}, "--probe-var @F\n", OPT_CHECK(o.extract_probe.empty())},
        {{"--zox-file", "@F"}, "--zox-file @F\n", OPT_CHECK(o.gwas_summary.empty())},
        {{"--target-snp", "rs1"}, "--target-snp rs1\n", OPT_CHECK(o.target_snp == "rs1")},
        {{"--snp", "rs2"}, "--snp rs2\n", OPT_CHECK(o.snp_sel.snp == "rs2")},
        {{"--from-snp", "rs3"}, "--from-snp rs3\n", OPT_CHECK(o.snp_sel.from_snp == "rs3")},
        {{"--to-snp", "rs4"}, "--to-snp rs4\n", OPT_CHECK(o.snp_sel.to_snp == "rs4")},
        {{"--snp-rm", "rs5"}, "--snp-rm rs5\n", OPT_CHECK(o.snp_rm == "rs5")},
        {{"--probe", "p1"}, "--probe p1\n", OPT_CHECK(o.probe_sel.probe == "p1")},
        {{"--from-probe", "p2"}, "--from-probe p2\n", OPT_CHECK(o.probe_sel.from_probe == "p2")},
        {{"--to-probe", "p3"}, "--to-probe p3\n", OPT_CHECK(o.probe_sel.to_probe == "p3")},
        {{"--gene", "G"}, "--gene G\n", OPT_CHECK(o.probe_sel.gene == "G")},
        {{"--extract-single-exposure-probe", "e1"},
         "--extract-single-exposure-probe e1\n",
         OPT_CHECK(o.extract_single_exposure_probe == "e1")},
        {{"--extract-single-outcome-probe", "o1"},
         "--extract-single-outcome-probe o1\n",
         OPT_CHECK(o.extract_single_outcome_probe == "o1")},
        {{"--exclude-single-exposure-probe", "e2"},
         "--exclude-single-exposure-probe e2\n",
         OPT_CHECK(o.exclude_single_exposure_probe == "e2")},
        {{"--exclude-single-outcome-probe", "o2"},
         "--exclude-single-outcome-probe o2\n",
         OPT_CHECK(o.exclude_single_outcome_probe == "o2")},
        {{"--chr", "X"}, "--chr X\n", OPT_CHECK(o.probe_sel.chr == 23)},
        {{"--chr", "0"}, "--chr 0\n", OPT_CHECK(o.probe_sel.chr == 0)},
        {{"--chr", "22"}, "--chr 22\n", OPT_CHECK(o.probe_sel.chr == 22)},
        {{"--probe-chr", "Y"}, "--probe-chr Y\n", OPT_CHECK(o.probe_sel.probe_chr == 24)},
        {{"--snp-chr", "7"}, "--snp-chr 7\n", OPT_CHECK(o.snp_sel.snp_chr == 7)},
        {{"--snp-chr", "X"}, "--snp-chr X\n", OPT_CHECK(o.snp_sel.snp_chr == 23)},
        {{"--zox"}, "--zox \n", OPT_CHECK(o.zox)},
        {{"--trans"}, "--trans \n", OPT_CHECK(o.trans && o.cis_wind == 5000)},
        {{"--descriptive-trans"}, "--descriptive-trans\n", OPT_CHECK(o.descriptive_trans && o.cis_wind == 5000)},
        {{"--descriptive-cis"}, "--descriptive-cis\n", OPT_CHECK(o.descriptive_cis && o.cis_wind == 2000)},
        {{"--zox-multi"}, "--zox-multi \n", OPT_CHECK(o.zox_multi)},
        {{"--plot"}, "--plot \n", OPT_CHECK(o.plot)},
        {{"--recode"}, "--recode \n", OPT_CHECK(o.recode)},
        {{"--show-n"}, "--show-n \n", OPT_CHECK(o.show_n)},
        {{"--make-bld"}, "--make-bld \n", OPT_CHECK(o.make_bld)},
        {{"--make-besd"}, "--make-besd \n", OPT_CHECK(o.make_besd && !o.make_besd_dense)},
        {{"--make-besd-dense"}, "--make-besd-dense \n", OPT_CHECK(o.make_besd && o.make_besd_dense)},
        {{"--meta"}, "--meta \n", OPT_CHECK(o.meta && !o.mecs && !o.zox && !o.merge)},
        {{"--mecs"}, "--mecs\n", OPT_CHECK(o.meta && o.mecs && o.zox)},
        {{"--heidi-off"}, "--heidi-off \n", OPT_CHECK(o.heidi_off)},
        {{"--cis-to-all"}, "--cis-to-all \n", OPT_CHECK(o.cis_to_all)},
        {{"--sample-overlap"}, "--sample-overlap \n", OPT_CHECK(o.sample_overlap)},
        {{"--extract-cis"}, "--extract-cis \n", OPT_CHECK(o.extract_cis)},
        {{"--geno-uni"}, "--geno-uni \n", OPT_CHECK(o.geno_uni)},
        {{"--r"}, "--r\n", OPT_CHECK(o.ld_r && !o.ld_r2)},
        {{"--r2"}, "--r2\n", OPT_CHECK(o.ld_r2 && !o.ld_r)},
        {{"--disable-freq-ck"}, "--disable-freq-ck\n", OPT_CHECK(o.disable_freq_ck)},
        {{"--zox-format"}, "--zox-format \n", OPT_CHECK(o.esd_mode)},
        {{"--zox-format", "--plink-qassoc-format"},
         "--zox-format \n--plink-qassoc-format \n",
         OPT_CHECK(o.plink_qassoc_format && !o.esd_mode)},
        {{"--zox-format", "--gemma-format"},
         "--zox-format \n--gemma-format \n",
         OPT_CHECK(o.gemma_format && !o.esd_mode)},
        {{"--zox-format", "--bolt-assoc-format"},
         "--zox-format \n--bolt-assoc-format \n",
         OPT_CHECK(o.bolt_assoc_format && !o.esd_mode)},
        {{"--zox-format", "--merlin-fastassoc-format"},
         "--zox-format \n--merlin-fastassoc-format \n",
         OPT_CHECK(o.merlin_fastassoc_format && !o.esd_mode)},
        {{"--zox-format", "--matrix-eqtl-format"},
         "--zox-format \n--matrix-eqtl-format \n",
         OPT_CHECK(o.matrix_eqtl_format && !o.esd_mode)},
        {{"--zox-format", "--fastqtl-nominal-format"},
         "--zox-format \n--fastqtl-nominal-format \n",
         OPT_CHECK(o.fastqtl_nominal_format && !o.esd_mode)},
        {{"--zox-format", "--fastqtl-permu-format"},
         "--zox-format \n--fastqtl-permu-format \n",
         OPT_CHECK(o.fastqtl_permu_format && !o.esd_mode)},
        {{"--zox-format", "--qtltools-nominal-format"},
         "--zox-format \n--qtltools-nominal-format \n",
         OPT_CHECK(o.qtltools_nominal_format && !o.esd_mode)},
        {{"--zox-format", "--qtltools-permu-format"},
         "--zox-format \n--qtltools-permu-format \n",
         OPT_CHECK(o.qtltools_permu_format && !o.esd_mode)},
        {{"--maf", "0.25"}, "--maf 0.25\n", OPT_CHECK(o.maf == 0.25)},
        {{"--maf", "0.123456789"}, "--maf 0.123457\n", OPT_CHECK(o.maf == 0.123456789)},
        {{"--maf", "0"}, "--maf 0\n", OPT_CHECK(o.maf == 0)},
        {{"--maf", "0.5"}, "--maf 0.5\n", OPT_CHECK(o.maf == 0.5)},
        {{"--maf", " 0.2"}, "--maf 0.2\n", OPT_CHECK(o.maf == 0.2)},
        {{"--extract-snp-p", "0.001"}, "--extract-snp-p 0.001\n", OPT_CHECK(o.extract_snp_p == 0.001)},
        {{"--exclude-snp-p", "5e-8"}, "--exclude-snp-p 5e-08\n", OPT_CHECK(o.exclude_snp_p == 5e-8)},
        {{"--peqtl-zox", "5e-8"}, "--peqtl-zox   5.00e-08\n", OPT_CHECK(o.peqtl_zox == 5e-8)},
        {{"--peqtl-heidi", "0.01"}, "--peqtl-heidi   1.00e-02\n", OPT_CHECK(o.peqtl_heidi == 0.01)},
        {{"--peqtl-trans", "1e-6"}, "--peqtl-trans   1.00e-06\n", OPT_CHECK(o.peqtl_trans == 1e-6)},
        {{"--peqtl-cis", "0.5"}, "--peqtl-cis   5.00e-01\n", OPT_CHECK(o.peqtl_cis == 0.5)},
        {{"--peqtl-other", "1"}, "--peqtl-other   1.00e+00\n", OPT_CHECK(o.peqtl_other == 1)},
        {{"--p-technical", "0"}, "--p-technical   0.00e+00\n", OPT_CHECK(o.p_technical == 0)},
        {{"--pzox", "0.05"}, "--pzox   5.00e-02\n", OPT_CHECK(o.pzox == 0.05)},
        {{"--phet", "0.123"}, "--phet   1.23e-01\n", OPT_CHECK(o.phet == 0.123)},
        {{"--ld-upper-limit", "0.95"}, "--ld-upper-limit 0.950000\n", OPT_CHECK(o.ld_upper_limit == 0.95)},
        {{"--ld-lower-limit", "0.1"}, "--ld-lower-limit 0.100000\n", OPT_CHECK(o.ld_lower_limit == 0.1)},
        {{"--ld-multi-snp", "0.2"}, "--ld-multi-snp 0.200000\n", OPT_CHECK(o.ld_multi_snp == 0.2)},
        {{"--pmecs", "0.05"}, "--pmecs 5.00e-02\n", OPT_CHECK(o.pmecs == 0.05)},
        {{"--diff-freq", "0.3"}, "--diff-freq 0.300000\n", OPT_CHECK(o.diff_freq == 0.3)},
        {{"--diff-freq-prop", "1"}, "--diff-freq-prop 1.000000\n", OPT_CHECK(o.diff_freq_prop == 1)},
        {{"--cis-wind", "2"}, "--cis-wind 2 Kb\n", OPT_CHECK(o.cis_wind == 2 && o.cis_wind_given)},
        {{"--cis-wind", "1"}, "--cis-wind 1 Kb\n", OPT_CHECK(o.cis_wind == 1)},
        {{"--trans-wind", "0"}, "--trans-wind 0 Kb\n", OPT_CHECK(o.trans_wind == 0)},
        {{"--zox-wind", "300"},
         "--zox-wind 300 Kb\n",
         OPT_CHECK(o.cis_wind == 300 && !o.cis_wind_given && o.trans_wind == 1000)},
        {{"--ld-wind", "10"}, "--ld-wind 10 kb\n", OPT_CHECK(o.ld_wind == 10)},
        {{"--set-wind", "5"}, "--set-wind 5 kb\n", OPT_CHECK(o.set_wind == 5)},
        {{"--from-snp-kb", "0"}, "--from-snp-kb 0 Kb\n", OPT_CHECK(o.snp_sel.from_snp_kb == 0)},
        {{"--to-snp-kb", "100"}, "--to-snp-kb 100 Kb\n", OPT_CHECK(o.snp_sel.to_snp_kb == 100)},
        {{"--from-probe-kb", "7"}, "--from-probe-kb 7 Kb\n", OPT_CHECK(o.probe_sel.from_probe_kb == 7)},
        {{"--to-probe-kb", "9"}, "--to-probe-kb 9 Kb\n", OPT_CHECK(o.probe_sel.to_probe_kb == 9)},
        {{"--add-n", "0"}, "--add-n 0\n", OPT_CHECK(o.add_n == 0)},
        {{"--nmecs", "50"}, "--nmecs 50\n", OPT_CHECK(o.nmecs == 50)},
        {{"--beqtl-qc", "2"}, "--beqtl-qc 2\n", OPT_CHECK(o.beqtl_qc == 2 && o.qc)},
        {{"--beqtl-qc", "0"}, "--beqtl-qc 0\n", OPT_CHECK(o.beqtl_qc == 0 && o.qc)},
        {{"--z-thresh", "2"}, "--z-thresh 2\n", OPT_CHECK(o.z_thresh == 2)},
        {{"--z-thresh", "0"}, "--z-thresh 0\n", OPT_CHECK(o.z_thresh == 0)},
        {{"--heidi-mtd", "0"}, "--heidi-mtd 0\n", OPT_CHECK(o.heidi_mtd == 0)},
        {{"--heidi-min-m", "-5"}, "--heidi-min-m -5\n", OPT_CHECK(o.heidi_min_m == -5)},
        {{"--heidi-max-m", "30"}, "--heidi-max-m 30\n", OPT_CHECK(o.heidi_max_m == 30)},
        {{"--mmecs", "3"}, "--mmecs \n", OPT_CHECK(o.mmecs == 3)},
        {{"--thread-num", "4"}, "--thread-num 4\n", OPT_CHECK(o.thread_num == 4)},
        {{"--out", "res"}, "--out res\n", OPT_CHECK(o.out_prefix == "res")},
        {{"--eqtl-flist", "@M"}, "--eqtl-flist @M\n", OPT_CHECK(o.esd_mode && !o.eqtl_flist.empty())},
        {{"--query"}, "--query   5.00e-08\n", OPT_CHECK(o.query && o.query_p == 5e-8)},
        {{"--query", "0.01"}, "--query   1.00e-02\n", OPT_CHECK(o.query && o.query_p == 0.01)},
        {{"--snp-wind", "100"},
         "--snp-wind 100 Kb\n",
         OPT_CHECK(o.snp_sel.snp_wind == 100 && o.snp_sel.snp_wind_given)},
        {{"--snp-wind", "0"}, "--snp-wind 0 Kb\n", OPT_CHECK(o.snp_sel.snp_wind == 0)},
        {{"--snp-wind"}, "--snp-wind 50 Kb\n", OPT_CHECK(o.snp_sel.snp_wind == 50 && o.snp_sel.snp_wind_given)},
        {{"--probe-wind", "20"},
         "--probe-wind 20 Kb\n",
         OPT_CHECK(o.probe_sel.probe_wind == 20 && o.probe_sel.probe_wind_given)},
        {{"--probe-wind"},
         "--probe-wind 1000 Kb\n",
         OPT_CHECK(o.probe_sel.probe_wind == 1000 && o.probe_sel.probe_wind_given)},
    };
    // Several of these rows also fix side effects. --mecs switches on meta, mecs and zox, while
    // --meta alone leaves zox off. --trans moves cis_wind from its default of 2000 to 5000.
    // --zox-wind 300 changes cis_wind but leaves cis_wind_given false, and the order tests below
    // depend on that difference.
    return cases;
}

}  // namespace

// Walks the table and, for each row, checks in turn that the scan did not throw, that the echo
// matches and that the values were stored.
TEST(OptionParser, EveryOptionEchoesAndStoresItsValue) {
    // One fixture serves all rows, so a value left over from an earlier scan can show up as a
    // failure. The --r2 row, for example, requires ld_r to be off right after the --r row has
    // turned it on.
    ParseFixture fx;
    for (const AcceptCase& c : accept_cases()) {
        ParseOutcome r = fx.parse(c.args);
        // Adds the row's arguments to any failure reported in this iteration. Without it a failed
        // check would not tell which row it came from, since all rows share the same assertion
        // lines.
        SCOPED_TRACE(describe(c.args));
        // After a throw the output and options are not worth comparing. ASSERT leaves the whole
        // test function, so later rows do not run, whereas the EXPECT lines below let the loop go
        // on.
        ASSERT_FALSE(r.threw) << r.error;
        // The expected text needs the same marker replacement as the arguments. The added line
        // break is the closing empty line, so --chr X must produce "--chr X" followed by two line
        // breaks.
        EXPECT_EQ(r.out, fx.fill(c.echo) + "\n");
        // The path is passed in because it is known only at run time and cannot be written into
        // the static table.
        EXPECT_TRUE(c.check(r.opt, fx.file()));
    }
}

// Fails when an option is added to option_table() without a row in accept_cases(), so a new option
// needs both.
TEST(OptionParser, EveryOptionOfTheTableHasAnAcceptedCase) {
    std::set<std::string> tested;
    // Option values such as "ref" land in the set too. They do no harm, because the set is only
    // asked for option names.
    for (const AcceptCase& c : accept_cases())
        for (const std::string& a : c.args) tested.insert(a);
    // count gives 0 or 1 on a set. The name is streamed so that each option without a row is
    // reported, not just the first.
    for (const OptionSpec& s : option_table()) EXPECT_TRUE(tested.count(s.name)) << s.name;
}

// Compares the two lists as sets, so their order is free but an option present in only one of them
// fails.
TEST(OptionParser, TableNamesTheAcceptedFlagsExactly) {
    // begin and end come from two separate calls, so accepted_flags() has to hand back the same
    // container each time; two temporary copies would give iterators that do not belong together.
    // A name repeated in that list disappears here without a failure.
    std::set<std::string> flags(accepted_flags().begin(), accepted_flags().end());
    std::set<std::string> options;
    // insert reports false in second when the name is already present. This catches an option
    // listed twice in the table, which the set comparison below could not see.
    for (const OptionSpec& s : option_table()) EXPECT_TRUE(options.insert(s.name).second) << s.name;
    // Equality works in both directions: it catches a flag that has no table entry as well as a
    // table entry that is not an accepted flag.
    EXPECT_EQ(options, flags);
}

namespace {

// One expected default, or a group of related ones, checked against two separate Options objects.
struct DefaultCase {
    // Only printed when a check fails. Nothing compares it with the condition beside it, so the
    // two must be changed together.
    const char* what;
    // Has the same type as in AcceptCase, but no default depends on a file, so none of the rows
    // reads f.
    Check check;
};

// Several numeric defaults are -9. For --add-n and --from-snp-kb this keeps an absent option apart
// from a given 0, which is accepted. Elsewhere the value alone cannot tell: snp_wind is 50 both by
// default and after a bare --snp-wind, so snp_wind_given carries the difference and is checked
// along with it. A chromosome default of 0 likewise equals the result of --chr 0. Changing a
// default means changing its row here, and perhaps rows of the other tables that rely on it, such
// as trans_wind staying 1000 after --zox-wind 300.
const std::vector<DefaultCase> kDefaults = {
    {"out_prefix zox", OPT_CHECK(o.out_prefix == "zox")},
    {"paths absent", OPT_CHECK(o.bfile.empty() && o.bld.empty() && o.gwas_summary.empty() && o.eqtl_first.empty() &&
                               o.eqtl_second.empty() && o.besd_flist.empty() && o.qfile.empty() && o.keep.empty())},
    {"zox on, other switches off",
     OPT_CHECK(o.zox && !o.trans && !o.plot && !o.meta && !o.merge && !o.query && !o.besd_input && !o.esd_mode &&
               !o.make_besd && !o.show_n && !o.make_bld && !o.qc)},
    {"maf 0", OPT_CHECK(o.maf == 0)},
    {"extract-snp-p -9", OPT_CHECK(o.extract_snp_p == -9)},
    {"exclude-snp-p -9", OPT_CHECK(o.exclude_snp_p == -9)},
    {"peqtl-zox 5e-8", OPT_CHECK(o.peqtl_zox == 5e-8)},
    {"peqtl-heidi 1.5654e-3", OPT_CHECK(o.peqtl_heidi == 1.5654e-3)},
    {"peqtl-trans 5e-8", OPT_CHECK(o.peqtl_trans == 5e-8)},
    {"peqtl-cis 5e-8", OPT_CHECK(o.peqtl_cis == 5e-8)},
    {"peqtl-other 1e-5", OPT_CHECK(o.peqtl_other == 1e-5)},
    {"p-technical 5e-8", OPT_CHECK(o.p_technical == 5e-8)},
    {"pzox 1", OPT_CHECK(o.pzox == 1.0)},
    {"phet 0", OPT_CHECK(o.phet == 0)},
    {"ld-upper-limit 0.9", OPT_CHECK(o.ld_upper_limit == 0.9)},
    {"ld-lower-limit 0.05", OPT_CHECK(o.ld_lower_limit == 0.05)},
    {"ld-multi-snp 0.1", OPT_CHECK(o.ld_multi_snp == 0.1)},
    {"pmecs 0.01", OPT_CHECK(o.pmecs == 0.01)},
    {"diff-freq 0.2", OPT_CHECK(o.diff_freq == 0.2)},
    {"diff-freq-prop 0.05", OPT_CHECK(o.diff_freq_prop == 0.05)},
    {"cis-wind 2000", OPT_CHECK(o.cis_wind == 2000 && !o.cis_wind_given)},
    {"trans-wind 1000", OPT_CHECK(o.trans_wind == 1000)},
    {"ld-wind 4000", OPT_CHECK(o.ld_wind == 4000)},
    {"set-wind -9", OPT_CHECK(o.set_wind == -9)},
    {"snp kb windows -9", OPT_CHECK(o.snp_sel.from_snp_kb == -9 && o.snp_sel.to_snp_kb == -9)},
    {"probe kb windows -9", OPT_CHECK(o.probe_sel.from_probe_kb == -9 && o.probe_sel.to_probe_kb == -9)},
    {"add-n -9", OPT_CHECK(o.add_n == -9)},
    {"nmecs 100", OPT_CHECK(o.nmecs == 100)},
    {"beqtl-qc 0", OPT_CHECK(o.beqtl_qc == 0)},
    {"z-thresh 3", OPT_CHECK(o.z_thresh == 3)},
    {"heidi-mtd 1", OPT_CHECK(o.heidi_mtd == 1)},
    {"heidi-min-m 3", OPT_CHECK(o.heidi_min_m == 3)},
    {"heidi-max-m 20", OPT_CHECK(o.heidi_max_m == 20)},
    {"mmecs 2", OPT_CHECK(o.mmecs == 2)},
    {"thread-num 1", OPT_CHECK(o.thread_num == 1)},
    {"snp window 50, not given", OPT_CHECK(o.snp_sel.snp_wind == 50 && !o.snp_sel.snp_wind_given)},
    {"probe window 1000, not given", OPT_CHECK(o.probe_sel.probe_wind == 1000 && !o.probe_sel.probe_wind_given)},
    {"chromosomes none", OPT_CHECK(o.probe_sel.chr == 0 && o.probe_sel.probe_chr == 0 && o.snp_sel.snp_chr == 0)},
    {"query threshold 5e-8", OPT_CHECK(o.query_p == 5e-8)},
};

}  // namespace

// Applies each check twice, so a default that is set only by the scan, or that the scan
// overwrites, fails on one side.
TEST(OptionParser, DefaultsOfAnEmptyCommandLineAndOfOptions) {
    ParseFixture fx;
    ParseOutcome r = fx.parse({});
    // Stops here on a throw, since every check below would then fail for the same cause.
    ASSERT_FALSE(r.threw);
    // With no options there are no echo lines, but the closing empty line is still printed.
    EXPECT_EQ(r.out, "\n");
    // A const object without an initialiser compiles only while Options supplies its own starting
    // values, through a constructor or member initialisers.
    const Options plain;
    for (const DefaultCase& d : kDefaults) {
        // The prefix in the message tells which of the two objects differs. If only this line
        // fails, the scan itself changed the value.
        EXPECT_TRUE(d.check(r.opt, "")) << "parsed: " << d.what;
        // If only this line fails, the scan is making up for a starting value that Options lacks.
        EXPECT_TRUE(d.check(plain, "")) << "Options{}: " << d.what;
    }
}

// Guards against state that outlives a scan, such as values kept in static variables, by running
// two scans in one process.
TEST(OptionParser, EachScanStartsFromTheDefaults) {
    ParseFixture fx;
    // Each of the three settings differs from its default: 8 against 1, "x" against "zox", and
    // true against false. A leftover would therefore be visible in the second scan.
    ParseOutcome first = fx.parse({"--thread-num", "8", "--out", "x", "--disable-freq-ck"});
    // The first results are checked too, since a scan that ignored these options would otherwise
    // pass the second half.
    EXPECT_EQ(first.opt.thread_num, 8);
    EXPECT_EQ(first.opt.out_prefix, "x");
    EXPECT_TRUE(first.opt.disable_freq_ck);
    // Names none of the three earlier options, so their values can come only from the defaults.
    ParseOutcome second = fx.parse({"--bfile", "ref"});
    EXPECT_EQ(second.opt.thread_num, 1);
    EXPECT_EQ(second.opt.out_prefix, "zox");
    EXPECT_FALSE(second.opt.disable_freq_ck);
}

// Covers results that depend on more than one option. An explicit --cis-wind 100 survives --trans
// in either order, but --zox-wind 1000 followed by --trans ends with cis_wind 5000, because
// --zox-wind does not mark the window as given. After --trans, --zox-wind 300 goes to trans_wind
// instead and cis_wind stays at 5000.
TEST(OptionParser, InteractionsAndOrderOfOptions) {
    // Has the same shape as AcceptCase but is kept local, so these rows do not count towards the
    // proof that each option has an accepted case.
    struct Case {
        std::vector<std::string> args;
        std::string echo;
        Check check;
    };
    // Repeats follow different rules. --maf 0.1 then 0.2 keeps 0.2, but a second --gwas-summary is
    // echoed and the first path stays. Summaries fill eqtl_first, then eqtl_second, and a third
    // replaces the second: a, b, c ends as a and c. Some options may lack a value: --out then
    // leaves no echo line and puts the prefix back to zox even after --out a, while --eqtl-flist
    // still turns esd_mode on with an empty list. --query falls back to 5e-8, and its echo drops
    // the number when --bld came before it.
    const std::vector<Case> cases = {
        {{"--trans", "--cis-wind", "100"}, "--trans \n--cis-wind 100 Kb\n", OPT_CHECK(o.cis_wind == 100)},
        {{"--cis-wind", "100", "--trans"}, "--cis-wind 100 Kb\n--trans \n", OPT_CHECK(o.cis_wind == 100)},
        {{"--cis-wind", "100", "--descriptive-trans"},
         "--cis-wind 100 Kb\n--descriptive-trans\n",
         OPT_CHECK(o.cis_wind == 100)},
        {{"--zox-wind", "1000", "--trans"},
         "--zox-wind 1000 Kb\n--trans \n",
         OPT_CHECK(o.cis_wind == 5000 && o.trans_wind == 1000)},
        {{"--trans", "--zox-wind", "300"},
         "--trans \n--zox-wind 300 Kb\n",
         OPT_CHECK(o.cis_wind == 5000 && o.trans_wind == 300)},
        {{"--query", "--bfile", "r"},
         "--query   5.00e-08\n--bfile r\n",
         OPT_CHECK(o.query_p == 5e-8 && o.bfile == "r")},
        {{"--bld", "l", "--query"}, "--bld l\n--query\n", OPT_CHECK(o.query && o.query_p == 5e-8)},
        {{"--bld", "l", "--query", "0.01"}, "--bld l\n--query\n", OPT_CHECK(o.query_p == 0.01)},
        {{"--query", "0.01", "--bld", "l"}, "--query   1.00e-02\n--bld l\n", OPT_CHECK(o.query_p == 0.01)},
        {{"--out", "--bfile", "ref"}, "--bfile ref\n", OPT_CHECK(o.out_prefix == "zox" && o.bfile == "ref")},
        {{"--out", "a", "--out"}, "--out a\n", OPT_CHECK(o.out_prefix == "zox")},
        {{"--out", "a", "--out", "b"}, "--out a\n--out b\n", OPT_CHECK(o.out_prefix == "b")},
        {{"--bfile", "r", "--out"}, "--bfile r\n", OPT_CHECK(o.out_prefix == "zox")},
        {{"--eqtl-flist", "--bfile", "r"},
         "--bfile r\n",
         OPT_CHECK(o.esd_mode && o.eqtl_flist.empty() && o.bfile == "r")},
        {{"--eqtl-flist"}, "", OPT_CHECK(o.esd_mode && o.eqtl_flist.empty())},
        {{"--gemma-format", "--eqtl-flist", "l"},
         "--gemma-format \n--eqtl-flist l\n",
         OPT_CHECK(o.gemma_format && o.esd_mode)},
        {{"--eqtl-flist", "l", "--gemma-format"},
         "--eqtl-flist l\n--gemma-format \n",
         OPT_CHECK(o.gemma_format && !o.esd_mode)},
        {{"--snp-wind", "--snp", "rs1"},
         "--snp-wind 50 Kb\n--snp rs1\n",
         OPT_CHECK(o.snp_sel.snp_wind == 50 && o.snp_sel.snp_wind_given && o.snp_sel.snp == "rs1")},
        {{"--probe-wind", "--probe", "p"},
         "--probe-wind 1000 Kb\n--probe p\n",
         OPT_CHECK(o.probe_sel.probe_wind == 1000 && o.probe_sel.probe == "p")},
        {{"--eqtl-summary", "a", "--beqtl-summary", "b"},
         "--eqtl-summary a\n--beqtl-summary b\n",
         OPT_CHECK(o.eqtl_first == "a" && o.eqtl_second == "b" && o.besd_input)},
        {{"--beqtl-summary", "a", "--eqtl-summary", "b", "--eqtl-summary", "c"},
         "--beqtl-summary a\n--eqtl-summary b\n--eqtl-summary c\n",
         OPT_CHECK(o.eqtl_first == "a" && o.eqtl_second == "c" && o.besd_input)},
        {{"--gwas-summary", "@F", "--gwas-summary", "@F2"},
         "--gwas-summary @F\n--gwas-summary @F2\n",
         OPT_CHECK(o.gwas_summary == f)},
        {{"--besd-flist", "@F", "--meta"}, "--besd-flist @F\n--meta \n", OPT_CHECK(!o.merge && o.meta && !o.zox)},
        {{"--meta", "--besd-flist", "@F"}, "--meta \n--besd-flist @F\n", OPT_CHECK(o.merge && o.meta && !o.zox)},
        {{"--maf", "0.1", "--maf", "0.2"}, "--maf 0.1\n--maf 0.2\n", OPT_CHECK(o.maf == 0.2)},
        {{"--rm-technical", "hyb", "--bfile", "r"},
         "--rm-technical hyb\n--bfile r\n",
         OPT_CHECK(o.rm_technical == "hyb" && o.bfile == "r")},
    };
    ParseFixture fx;
    for (const Case& c : cases) {
        ParseOutcome r = fx.parse(c.args);
        SCOPED_TRACE(describe(c.args));
        // None of these command lines may be refused, including those where --out, --query or a
        // window option is followed directly by another option. The message is streamed to show
        // why one was.
        ASSERT_FALSE(r.threw) << r.error;
        // Echo lines must follow the order of the command line, so swapping --trans and --cis-wind
        // 100 swaps their lines although cis_wind is 100 both times.
        EXPECT_EQ(r.out, fx.fill(c.echo) + "\n");
        // Looks at the state after the last option, which is where order shows: --besd-flist after
        // --meta leaves merge on, while --meta after --besd-flist turns it off. In the same way
        // --gemma-format clears esd_mode only if no --eqtl-flist follows it.
        EXPECT_TRUE(c.check(r.opt, fx.file()));
    }
}
