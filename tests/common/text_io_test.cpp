#include "common/text_io.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/error.h"
#include "common/file_util.h"
#include "support/test_util.h"

TEST(LineReader, ReadsLinesWithAndWithoutFinalBreak) {
    TempDir dir;
    write_file(dir.file("a.txt"), "one\ntwo\r\n\nlast");
    LineReader r;
    ASSERT_TRUE(r.open(dir.file("a.txt")));
    std::string_view line;
    std::vector<std::string> got;
    while (r.next_line(line)) got.emplace_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two\r", "", "last"}));
    EXPECT_EQ(r.line_number(), 4u);
}

TEST(LineReader, ReadsGzipAndLongLines) {
    TempDir dir;
    std::string longline(3 << 20, 'x');
    std::string content = "h\n" + longline + "\nend\n";
    gzFile gz = gzopen(dir.file("a.gz").c_str(), "wb");
    gzwrite(gz, content.data(), static_cast<unsigned>(content.size()));
    gzclose(gz);
    LineReader r;
    ASSERT_TRUE(r.open(dir.file("a.gz")));
    std::string_view line;
    ASSERT_TRUE(r.next_line(line));
    EXPECT_EQ(line, "h");
    ASSERT_TRUE(r.next_line(line));
    EXPECT_EQ(line.size(), longline.size());
    ASSERT_TRUE(r.next_line(line));
    EXPECT_EQ(line, "end");
    EXPECT_FALSE(r.next_line(line));
}

TEST(LineReader, MissingFileFailsToOpen) {
    LineReader r;
    EXPECT_FALSE(r.open("/nonexistent/zox/file"));
}

TEST(FileWriter, FailedWriteIsAnError) {
    FileWriter w;
    ASSERT_TRUE(w.open("/dev/full"));
    w.write(std::string(100, 'a'));
    try {
        w.close();
        FAIL() << "close of /dev/full succeeded";
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_EQ(std::string(e.what()), "ERROR: failed to write file /dev/full.\n");
    }
    EXPECT_TRUE(file_exists("/dev/full"));  // a device is never removed
}

TEST(FileWriter, DiscardRemovesThePartialFile) {
    TempDir dir;
    FileWriter w;
    ASSERT_TRUE(w.open(dir.file("part.txt")));
    w.write("half a table");
    w.discard();
    EXPECT_FALSE(file_exists(dir.file("part.txt")));
}

TEST(FileUtil, PrefixSuffixAndReadable) {
    EXPECT_TRUE(has_suffix("x.gz", "gz"));
    EXPECT_FALSE(has_suffix("z", "gz"));
    EXPECT_FALSE(has_suffix("x.GZ", "gz"));
    EXPECT_TRUE(has_prefix("--", "--"));
    EXPECT_FALSE(has_prefix("-", "--"));
    EXPECT_TRUE(has_prefix("abc", ""));
    TempDir dir;
    write_file(dir.file("empty"), "");
    EXPECT_NO_THROW(check_file_readable(dir.file("empty")));
    EXPECT_THROW(check_file_readable(dir.path()), ZoxError);
    try {
        check_file_readable(dir.file("missing"));
        FAIL();
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Message);
        EXPECT_EQ(std::string(e.what()), "Error: can not open the file [" + dir.file("missing") + "] to read.");
    }
}
