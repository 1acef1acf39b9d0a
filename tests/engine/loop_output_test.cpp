// The loop output in both modes, and the HEIDI settings every loop builds.
#include "engine/loop_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>

#include "engine/loop_internal.h"
#include "engine/probe_loop.h"
#include "support/capture.h"
#include "support/temp_files.h"

namespace {

// Checks LoopOutput, which takes one row per probe and, depending on its constructor argument,
// fills a vector of records or writes a table file with optional side files. The output tests go
// through open, add or write_side, and then finish or close_files, inside capture so that printed
// text and an ended run can be compared. Files land in a TempDir and are read back afterwards. The
// last test stands apart and checks how loop settings become HEIDI limits and a critical value.
ZoxRow row_of(const std::string& probe, double p_heidi) {
    ZoxRow r;
    r.probe_id = probe;
    r.b_gwas = 0.5;
    r.p_heidi = p_heidi;
    return r;
}

}  // namespace

TEST(LoopOutput, RecordsReplaceOldOnesAndAreCounted) {
    std::vector<ZoxResult> records(4);
    // The vector starts with four stale records, so the size of 2 checked below shows that they
    // were dropped and not appended to.
    LoopOutput out(records);
    EXPECT_FALSE(out.to_file());
    Captured c = capture([&] {
        out.open("ignored header\n");
        out.add(row_of("p1", 0.25));
        // The callback reports a failure if it is ever called, so memory mode must store the
        // record without building a text line.
        out.add(row_of("p2", -9), [](std::string&) { ADD_FAILURE() << "no line in memory"; });
        out.finish();
    });
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].probe_id, "p1");
    EXPECT_FLOAT_EQ(records[0].b_gwas, 0.5f);
    EXPECT_EQ(records[1].p_heidi, -9);
    EXPECT_EQ(c.out, "Results of 2 probes have been returned.\n");
    Captured quiet = capture([&] { out.finish(true); });
    EXPECT_EQ(quiet.out, "");
}

TEST(LoopOutput, FileGetsTheHeaderAndOneLinePerRow) {
    TempDir dir;
    const std::string name = dir.file("t.zox");
    LoopOutput out(name);
    EXPECT_TRUE(out.to_file());
    Captured c = capture([&] {
        out.open("head\n");
        // Each callback supplies its own newline. The expected content has nothing else between
        // rows, so add must not put in a separator.
        out.add(row_of("p1", 0.25), [](std::string& line) { line += "one\n"; });
        out.add(row_of("p2", 0.5), [](std::string& line) { line += "two\n"; });
        out.finish(true);  // quiet concerns the records only
    });
    ASSERT_FALSE(c.ended) << c.message;
    EXPECT_EQ(read_file(name), "head\none\ntwo\n");
    EXPECT_EQ(c.out, "Results of 2 probes have been saved in file " + name + ".\n");
}

TEST(LoopOutput, OpenAndWriteFailuresEndTheRun) {
    LoopOutput nowhere("/nonexistent_dir_zox/t.zox");
    Captured c = capture([&] { nowhere.open("head\n"); });
    EXPECT_TRUE(c.ended);
    EXPECT_EQ(c.message, "ERROR: open error /nonexistent_dir_zox/t.zox\n");

    TempDir dir;
    // /dev/full can be opened but refuses every write. The short header may sit in a buffer until
    // finish, so one capture covers both calls.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.zox").c_str()), 0);
    LoopOutput full(dir.file("full.zox"));
    Captured w = capture([&] {
        full.open("head\n");
        full.finish();
    });
    EXPECT_TRUE(w.ended);
    EXPECT_EQ(w.message, "ERROR: in writing file " + dir.file("full.zox") + " .\n");
    // The success line must not appear once a write has failed.
    EXPECT_EQ(w.out.find("saved"), std::string::npos);
}

TEST(LoopOutput, SideFilesAreCommittedWithTheTable) {
    TempDir dir;
    // The position in this list is the index that write_side and side_file take: 0 is t.a and 1 is
    // t.b.
    LoopOutput out(dir.file("t.mzox"), {dir.file("t.a"), dir.file("t.b")});
    Captured c = capture([&] {
        out.open("head\n");
        out.write_side(0, "one\n");
        out.add(row_of("p1", 0.25), [](std::string& line) { line += "row\n"; });
        out.write_side(1, "two\n");
        // Nothing shows under the final names before the close.
        EXPECT_FALSE(file_exists(dir.file("t.mzox")));
        EXPECT_FALSE(file_exists(dir.file("t.a")));
        out.close_files();
    });
    ASSERT_FALSE(c.ended) << c.message;
    // close_files prints nothing, unlike finish. The line count of 1 covers the table row and
    // leaves out the header and the side text.
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(out.lines(), 1);
    EXPECT_EQ(read_file(dir.file("t.mzox")), "head\nrow\n");
    EXPECT_EQ(read_file(dir.file("t.a")), "one\n");
    EXPECT_EQ(read_file(dir.file("t.b")), "two\n");
    EXPECT_EQ(out.side_file(1), dir.file("t.b"));

    // In memory the side files are not written.
    std::vector<ZoxResult> records;
    LoopOutput mem(records);
    Captured m = capture([&] {
        mem.open("head\n");
        mem.write_side(0, "ignored");
        mem.close_files();
    });
    EXPECT_FALSE(m.ended) << m.message;

    // A side file that cannot be opened is named in the given message; one
    // that cannot be written fails the close, and no file of the group stays.
    LoopOutput nowhere(dir.file("u.mzox"), {"/nonexistent_dir_zox/u.a"});
    Captured n = capture([&] { nowhere.open("head\n", "Open error "); });
    EXPECT_TRUE(ended_on_stdout(n, "Open error /nonexistent_dir_zox/u.a\n")) << n.message;
    ASSERT_EQ(symlink("/dev/full", dir.file("full.a").c_str()), 0);
    {
        // The inner block destroys this object before the folder is listed, so whatever its
        // destructor removes is gone by then.
        LoopOutput full(dir.file("v.mzox"), {dir.file("full.a")});
        Captured f = capture([&] {
            full.open("head\n");
            full.write_side(0, "x\n");
            full.close_files();
        });
        EXPECT_TRUE(ended_on_stdout(f, "ERROR: in writing file " + dir.file("full.a") + " .\n")) << f.message;
    }
    EXPECT_FALSE(file_exists(dir.file("v.mzox")));
    // full.a remains because it is the link made by the test itself. Listing the whole folder also
    // shows that no temporary name and no u.mzox was left behind.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"full.a", "t.a", "t.b", "t.mzox"}));
}

TEST(HeidiSettingsOfALoop, ThresholdLimitsAndOverlap) {
    ProbeLoopSettings s;
    s.ld_upper = 0.8;
    s.ld_lower = 0.1;
    s.heidi_min_m = 4;
    s.heidi_max_m = 30;
    // P(chi-square 1 df > 10) = erfc(sqrt(5)) = 1.5654e-3 to five digits.
    s.peqtl_heidi = std::erfc(std::sqrt(5.0));
    // The overlap flag comes from the second argument and not from the settings. The threshold
    // inverts p = erfc(sqrt(x / 2)), which gives x = 10 here.
    HeidiSettings h = heidi_settings(s, true);
    EXPECT_NEAR(h.threshold, 10.0, 1e-7);
    EXPECT_EQ(h.ld_upper, 0.8);
    EXPECT_EQ(h.ld_lower, 0.1);
    EXPECT_EQ(h.min_m, 4);
    EXPECT_EQ(h.max_m, 30);
    EXPECT_TRUE(h.sample_overlap);
    EXPECT_FALSE(heidi_settings(s, false).sample_overlap);
    // No critical value where HEIDI cannot run or every SNP passes.
    s.heidi_off = true;
    EXPECT_EQ(heidi_settings(s, false).threshold, 0);
    s.heidi_off = false;
    s.peqtl_heidi = 1;
    EXPECT_EQ(heidi_settings(s, false).threshold, 0);
    // The one critical-value step, also for the plot's own HEIDI test.
    EXPECT_NEAR(heidi_z2_threshold(std::erfc(std::sqrt(5.0))), 10.0, 1e-7);
    // No chi-square value has a tail above 1, so such a limit gives 0, just as a limit of 1 does.
    EXPECT_EQ(heidi_z2_threshold(1.5), 0);
}
