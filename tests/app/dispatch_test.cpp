// The choice of the task from the parsed options, row by row and in the
// combinations where the priority of the rows decides.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/parse_fixture.h"

using namespace app_test;

namespace {

using Setup = void (*)(Options&);

// Setup edits a default-constructed Options, so a field a row doesn't name keeps its default, and
// the default then takes part in the choice.
struct RowCase {
    // Printed when the row fails; with a shared loop it is the one clue to which entry went wrong.
    const char* what;
    // A plain function pointer, which accepts a lambda only if it captures nothing; a setup
    // therefore can't depend on local variables.
    Setup setup;
    DispatchRow row;
};

// The body is a single macro argument, and braces don't shield commas from the preprocessor.
// Statements must be joined by semicolons; a comma outside parentheses would split the argument
// and stop the build.
#define SET(body) [](Options& o) { body; }

// Order decides when several options are set: make_besd alone gives MakeSparseBesd, adding merge
// gives MergeBesd, and adding meta to both gives MetaAnalysis. Format fields such as gemma_format
// count only together with make_besd; without it the result is CisAnalysis. The row "nothing"
// shows that zox is on by default, and switching it off yields NoTask even with trans set. A
// filled eqtl_second is enough for ExposureOutcome, with eqtl_first left empty.
const std::vector<RowCase> kRows = {
    // Each row alone.
    {"show-n", SET(o.show_n = true), DispatchRow::ShowSampleSize},
    {"make-bld", SET(o.make_bld = true), DispatchRow::MakeBld},
    {"make-besd + matrix eqtl", SET(o.make_besd = true; o.matrix_eqtl_format = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"make-besd + fastqtl nominal", SET(o.make_besd = true; o.fastqtl_nominal_format = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"make-besd + fastqtl permu", SET(o.make_besd = true; o.fastqtl_permu_format = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"make-besd + qtltools nominal", SET(o.make_besd = true; o.qtltools_nominal_format = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"make-besd + qtltools permu", SET(o.make_besd = true; o.qtltools_permu_format = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"make-besd + esd mode", SET(o.make_besd = true; o.esd_mode = true), DispatchRow::MakeBesdFromEqtlFlist},
    {"make-besd + plink qassoc", SET(o.make_besd = true; o.plink_qassoc_format = true),
     DispatchRow::MakeBesdFromEqtlFlist},
    {"make-besd + gemma", SET(o.make_besd = true; o.gemma_format = true), DispatchRow::MakeBesdFromEqtlFlist},
    {"make-besd + bolt", SET(o.make_besd = true; o.bolt_assoc_format = true), DispatchRow::MakeBesdFromEqtlFlist},
    {"make-besd + merlin", SET(o.make_besd = true; o.merlin_fastassoc_format = true),
     DispatchRow::MakeBesdFromEqtlFlist},
    {"make-besd + qfile", SET(o.make_besd = true; o.qfile_mark = true), DispatchRow::MakeBesdFromQueryFile},
    {"meta", SET(o.meta = true; o.zox = false), DispatchRow::MetaAnalysis},
    {"mecs", SET(o.meta = true; o.mecs = true), DispatchRow::MetaAnalysis},
    {"besd-flist", SET(o.merge = true), DispatchRow::MergeBesd},
    {"make-besd-dense", SET(o.make_besd = true; o.make_besd_dense = true), DispatchRow::RemakeBesdSameFormat},
    {"make-besd", SET(o.make_besd = true), DispatchRow::MakeSparseBesd},
    {"plot + two sets", SET(o.plot = true; o.eqtl_first = "a"; o.eqtl_second = "b"), DispatchRow::PlotWithMqtl},
    {"plot", SET(o.plot = true; o.eqtl_first = "a"), DispatchRow::Plot},
    {"two sets", SET(o.eqtl_first = "a"; o.eqtl_second = "b"), DispatchRow::ExposureOutcome},
    {"query + bld", SET(o.query = true; o.bld = "l"), DispatchRow::QueryBld},
    {"query", SET(o.query = true), DispatchRow::QueryBesd},
    {"descriptive-cis", SET(o.descriptive_cis = true), DispatchRow::DescribeCis},
    {"descriptive-trans", SET(o.descriptive_trans = true), DispatchRow::DescribeTrans},
    {"update-freq", SET(o.update_freq = "f"), DispatchRow::UpdateFrequencies},
    {"update-epi", SET(o.update_epi = "e"), DispatchRow::UpdateEpiEsi},
    {"update-esi", SET(o.update_esi = "s"), DispatchRow::UpdateEpiEsi},
    {"recode", SET(o.recode = true), DispatchRow::Recode},
    {"zox-multi", SET(o.zox_multi = true), DispatchRow::MultiSnp},
    {"nothing", SET((void)o), DispatchRow::CisAnalysis},
    {"trans", SET(o.trans = true), DispatchRow::TransAnalysis},
    {"zox off", SET(o.zox = false), DispatchRow::NoTask},
    {"zox off + trans", SET(o.zox = false; o.trans = true), DispatchRow::NoTask},

    // The earlier row wins.
    {"show-n beats everything",
     SET(o.show_n = true; o.make_bld = true; o.make_besd = true; o.meta = true; o.query = true; o.bld = "l";
         o.eqtl_second = "b"),
     DispatchRow::ShowSampleSize},
    {"make-bld beats query with bld", SET(o.make_bld = true; o.query = true; o.bld = "l"), DispatchRow::MakeBld},
    {"tool output beats ESD list",
     SET(o.make_besd = true; o.matrix_eqtl_format = true; o.esd_mode = true; o.qfile_mark = true),
     DispatchRow::MakeBesdFromToolOutput},
    {"ESD list beats qfile", SET(o.make_besd = true; o.gemma_format = true; o.qfile_mark = true),
     DispatchRow::MakeBesdFromEqtlFlist},
    {"meta with make-besd", SET(o.make_besd = true; o.meta = true; o.zox = false), DispatchRow::MetaAnalysis},
    {"mecs with make-besd and besd-flist", SET(o.make_besd = true; o.meta = true; o.merge = true),
     DispatchRow::MetaAnalysis},
    {"make-besd with besd-flist merges", SET(o.make_besd = true; o.merge = true), DispatchRow::MergeBesd},
    {"make-besd-dense with besd-flist merges", SET(o.make_besd = true; o.make_besd_dense = true; o.merge = true),
     DispatchRow::MergeBesd},
    {"make-besd with plot", SET(o.make_besd = true; o.plot = true), DispatchRow::MakeSparseBesd},
    {"two sets with query", SET(o.eqtl_second = "b"; o.query = true), DispatchRow::ExposureOutcome},
    {"two sets with recode", SET(o.eqtl_second = "b"; o.recode = true), DispatchRow::ExposureOutcome},
    {"two sets with zox-multi", SET(o.eqtl_second = "b"; o.zox_multi = true), DispatchRow::ExposureOutcome},
    {"query with bld and a data set", SET(o.query = true; o.bld = "l"; o.eqtl_first = "a"), DispatchRow::QueryBld},
    {"bld without query", SET(o.bld = "l"), DispatchRow::CisAnalysis},
    {"descriptive cis and trans", SET(o.descriptive_cis = true; o.descriptive_trans = true), DispatchRow::DescribeCis},
    {"update-freq with update-epi", SET(o.update_freq = "f"; o.update_epi = "e"), DispatchRow::UpdateFrequencies},
    {"update-epi with update-esi", SET(o.update_epi = "e"; o.update_esi = "s"), DispatchRow::UpdateEpiEsi},
    {"recode with zox-multi", SET(o.recode = true; o.zox_multi = true), DispatchRow::Recode},
    {"zox-multi with trans", SET(o.zox_multi = true; o.trans = true), DispatchRow::MultiSnp},
    {"gemma without make-besd", SET(o.gemma_format = true), DispatchRow::CisAnalysis},
    {"matrix eqtl without make-besd", SET(o.matrix_eqtl_format = true), DispatchRow::CisAnalysis},
    {"qfile without make-besd", SET(o.qfile_mark = true), DispatchRow::CisAnalysis},
    {"ESD mode without make-besd and trans", SET(o.esd_mode = true; o.trans = true), DispatchRow::TransAnalysis},
};

}  // namespace

// Fills Options by hand and calls choose_task directly, so a failure here points at the order of
// the rows and not at the scan of the command line.
TEST(Dispatch, EveryRowAndItsPriority) {
    for (const RowCase& c : kRows) {
        // A new object for each row; a shared one would carry the settings of earlier rows along
        // and change which row wins.
        Options o;
        c.setup(o);
        // EXPECT lets the loop go on, so one run reports all the rows that a change of priority
        // has moved.
        EXPECT_EQ(choose_task(o), c.row) << c.what;
    }
}

// Command lines whose row depends on what the scan makes of them.
TEST(Dispatch, CommandLinesThroughTheScan) {
    // Pairs a command line with the expected row and a condition on the parsed options, because
    // the right row can be reached with a wrongly filled field.
    struct Case {
        std::vector<std::string> args;
        DispatchRow row;
        // Called with the parsed options and the fixture's file. OPT_CHECK(true) accepts anything,
        // which leaves the row as the only claim of that case.
        Check check;
    };
    // The mark @F stands for the fixture's file. Some rows rest on how the scan fills a field:
    // --trans alone leaves cis_wind at 5000, while --trans --cis-wind 300 keeps 300. A second
    // --beqtl-summary fills eqtl_second, which turns a query into ExposureOutcome. In --make-besd
    // --eqtl-flist --gemma-format the list option is followed by a flag, so eqtl_flist stays empty
    // and esd_mode off, and the gemma format alone selects the row.
    const std::vector<Case> cases = {
        {{"--make-besd", "--besd-flist", "@F"}, DispatchRow::MergeBesd, OPT_CHECK(!o.make_besd_dense)},
        {{"--make-besd-dense", "--besd-flist", "@F"}, DispatchRow::MergeBesd, OPT_CHECK(o.make_besd_dense)},
        {{"--besd-flist", "@F", "--meta"}, DispatchRow::MetaAnalysis, OPT_CHECK(!o.mecs)},
        {{"--meta", "--make-besd"}, DispatchRow::MetaAnalysis, OPT_CHECK(true)},
        {{"--mecs", "--make-besd", "--besd-flist", "@F"}, DispatchRow::MetaAnalysis, OPT_CHECK(o.mecs)},
        {{"--meta", "--trans"}, DispatchRow::MetaAnalysis, OPT_CHECK(true)},
        {{"--trans"}, DispatchRow::TransAnalysis, OPT_CHECK(o.cis_wind == 5000)},
        {{"--trans", "--cis-wind", "300"}, DispatchRow::TransAnalysis, OPT_CHECK(o.cis_wind == 300)},
        {{"--eqtl-summary", "a", "--beqtl-summary", "b", "--plot"},
         DispatchRow::PlotWithMqtl,
         OPT_CHECK(o.eqtl_first == "a" && o.eqtl_second == "b")},
        {{"--beqtl-summary", "a", "--beqtl-summary", "b", "--query"}, DispatchRow::ExposureOutcome, OPT_CHECK(true)},
        {{"--beqtl-summary", "a", "--query", "--bld", "l"}, DispatchRow::QueryBld, OPT_CHECK(true)},
        {{"--gemma-format", "--eqtl-flist", "l"}, DispatchRow::CisAnalysis, OPT_CHECK(o.esd_mode)},
        {{"--make-besd", "--eqtl-flist", "--gemma-format"},
         DispatchRow::MakeBesdFromEqtlFlist,
         OPT_CHECK(!o.esd_mode && o.eqtl_flist.empty())},
        {{"--make-besd", "--zox-format"}, DispatchRow::MakeBesdFromEqtlFlist, OPT_CHECK(true)},
        {{"--make-besd-dense", "--qfile", "q"}, DispatchRow::MakeBesdFromQueryFile, OPT_CHECK(o.make_besd_dense)},
        {{"--show-n", "--make-bld"}, DispatchRow::ShowSampleSize, OPT_CHECK(true)},
        {{"--heidi-off"}, DispatchRow::CisAnalysis, OPT_CHECK(true)},
    };
    // One fixture serves all the command lines; the checks read r.opt of the latest parse, so
    // nothing may carry over from the one before.
    ParseFixture fx;
    for (const Case& c : cases) {
        ParseOutcome r = fx.parse(c.args);
        // Adds the command line to the messages of the assertions below, which otherwise show only
        // the two differing rows.
        SCOPED_TRACE(describe(c.args));
        // A refused scan may have stopped halfway, and a row chosen from such options would mean
        // nothing. ASSERT leaves the whole test, so the later cases don't run either.
        ASSERT_FALSE(r.threw) << r.error;
        EXPECT_EQ(choose_task(r.opt), c.row);
        // Looks at the options apart from the row: --make-besd-dense with --besd-flist has to
        // merge and still keep make_besd_dense set.
        EXPECT_TRUE(c.check(r.opt, fx.file()));
    }
}
