#include "common/binary_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error.h"
#include "common/text_io.h"
#include "support/temp_files.h"

namespace {
std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// Runs f, expecting an Exit error on stdout with the status; returns its text.
template <class F>
std::string exit_text(F&& f, int status = 1) {
    try {
        f();
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_FALSE(e.to_stderr());
        EXPECT_EQ(e.status(), status);
        return e.what();
    }
    ADD_FAILURE() << "no failure";
    return "";
}
}  // namespace

TEST(BinaryIo, PlainReadsAreLittleEndian) {
    TempDir dir;
    float f = -1.5f;
    std::string content = bytes_of({1, 0, 0, 0, 0, 0, 0, 0}) + bytes_of({0x78, 0x56, 0x34, 0x12}) +
                          bytes_of({0xFE, 0xFF, 0xFF, 0xFF}) + std::string(reinterpret_cast<char*>(&f), 4) +
                          bytes_of({7});
    write_file(dir.file("b"), content);
    std::FILE* fp = std::fopen(dir.file("b").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(read_uint64(fp), 1u);
    EXPECT_EQ(read_uint32(fp), 0x12345678u);
    EXPECT_EQ(read_int32(fp), -2);
    EXPECT_EQ(read_float32(fp), -1.5f);
    EXPECT_EQ(read_uint32(fp), 7u);  // only one byte was left: the rest reads as zero
    EXPECT_EQ(read_uint32(fp), 0u);
    std::fclose(fp);
}

TEST(BinaryReader, ExactReadsAndOffsets) {
    TempDir dir;
    std::string content =
        bytes_of({5, 0, 0, 0}) + bytes_of({0, 0, 128, 63, 0, 0, 0, 64}) + bytes_of({9, 0, 0, 0, 0, 0, 0, 0});
    write_file(dir.file("b"), content);
    BinaryReader r;
    ASSERT_TRUE(r.open(dir.file("b")));
    EXPECT_EQ(r.size(), 20u);
    EXPECT_EQ(r.read_u32("format word"), 5u);
    float v[2];
    r.read_f32s(v, 2, "values");
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(r.offset(), 12u);
    EXPECT_EQ(r.read_u64("count"), 9u);
    EXPECT_EQ(r.remaining(), 0u);
    r.seek(4);
    EXPECT_EQ(r.read_i32("x"), 0x3f800000);
    r.seek(20);  // the end itself is a valid position
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(BinaryReader, FailuresNameFileAndOffset) {
    TempDir dir;
    write_file(dir.file("short.besd"), bytes_of({1, 2, 3, 4, 5, 6}));
    const std::string name = dir.file("short.besd");
    BinaryReader r;
    ASSERT_TRUE(r.open(name));
    r.read_u32("format word");
    EXPECT_EQ(exit_text([&] { r.read_u32("count"); }),
              "ERROR: file [" + name + "] at byte 4: 4 bytes of count needed, only 2 left.\n");
    EXPECT_EQ(exit_text([&] { r.seek(7); }),
              "ERROR: file [" + name + "] at byte 4: cannot move to byte 7 of a file of 6 bytes.\n");
    r.set_fail_status(2);
    std::string text = exit_text([&] { r.skip(3, "row ids"); }, 2);
    EXPECT_NE(text.find("3 bytes of row ids needed, only 2 left"), std::string::npos);
    // A count whose byte size overflows 64 bits is refused before any read.
    float dst[1];
    text = exit_text([&] { r.read_f32s(dst, UINT64_C(1) << 62, "values"); }, 2);
    EXPECT_NE(text.find("is too large"), std::string::npos);
    EXPECT_EQ(r.offset(), 4u);
}

// Positioned reads leave the reader's position alone and fail at their own
// offset, also past the end of the file.
TEST(BinaryReader, PositionedReads) {
    TempDir dir;
    write_file(dir.file("b"), bytes_of({1, 0, 0, 0, 2, 0, 0, 0, 3, 0}));
    const std::string name = dir.file("b");
    BinaryReader r;
    ASSERT_TRUE(r.open(name));
    r.seek(2);
    uint32_t v = 0;
    r.read_at(4, &v, 4, "rows");
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(r.offset(), 2u);
    r.read_at(10, &v, 0, "rows");  // nothing at the very end
    struct Case {
        uint64_t offset, bytes;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{{8, 4, "at byte 8: 4 bytes of rows needed, only 2 left."},
                                           {12, 1, "at byte 12: 1 bytes of rows needed, only 0 left."}}) {
        char buf[8];
        EXPECT_EQ(exit_text([&] { r.read_at(c.offset, buf, c.bytes, "rows"); }),
                  "ERROR: file [" + name + "] " + c.message + "\n");
    }
    EXPECT_EQ(r.offset(), 2u);
}

TEST(BinaryReader, MappedViewsHoldTheFilesBytesAndAreCheckedLikeReads) {
    TempDir dir;
    const std::string name = dir.file("b");
    // Three pages and a bit, each byte its own offset's low bits.
    std::string content(3 * 4096 + 100, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    write_file(name, content);
    BinaryReader r;
    ASSERT_TRUE(r.open(name));
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        uint64_t offset, bytes;
    };
    for (const Case& c : std::vector<Case>{{0, 10}, {4097, 5000}, {8191, 1}, {0, content.size()}, {12380, 8}}) {
        const PageBlock view = r.map_at(c.offset, c.bytes, "values");
        ASSERT_NE(view.data(), nullptr);
        ASSERT_GE(view.bytes(), c.offset % page + c.bytes);
        const char* at = static_cast<const char*>(view.data()) + c.offset % page;
        EXPECT_EQ(std::string(at, c.bytes), content.substr(c.offset, c.bytes)) << c.offset;
    }
    EXPECT_EQ(r.map_at(content.size(), 0, "values").data(), nullptr);
    // The view outlives the reader's file.
    PageBlock kept = r.map_at(5, 3, "values");
    r.close();
    EXPECT_EQ(std::string(static_cast<const char*>(kept.data()) + 5, 3), content.substr(5, 3));
    ASSERT_TRUE(r.open(name));
    EXPECT_EQ(exit_text([&] { r.map_at(12000, 500, "values"); }),
              "ERROR: file [" + name + "] at byte 12000: 500 bytes of values needed, only 388 left.\n");
    // A file cut shorter after it was opened is refused, not mapped.
    write_file(name, content.substr(0, 5000));
    EXPECT_EQ(exit_text([&] { r.map_at(4000, 2000, "values"); }),
              "ERROR: file [" + name + "] at byte 4000: the file has shrunk below the values.\n");
}

// A file cut shorter while a view of it lives: a read of the lost bytes ends
// the run with a message naming the file and the byte, not a bus error.
TEST(BinaryReaderDeathTest, AReadOfAViewBeyondTheEndOfAFileCutShorterEndsTheRun) {
    TempDir dir;
    const std::string name = dir.file("b"), out = dir.file("out");
    write_file(name, std::string(3 * 4096, 'x'));
    auto cut_and_read = [&] {
        if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
        // Console text still in the buffer, an output being written and one
        // held for the run's end: the text comes before the error, and
        // neither output leaves a file.
        std::fputs("Reading the values ...\n", stdout);
        FileWriter open_out, held_out;
        if (!open_out.open(dir.file("table.zox")) || !held_out.open(dir.file("list.txt"))) std::_Exit(7);
        open_out.write("half a table");
        held_out.write("a whole list\n");
        held_out.close_at_run_end();
        BinaryReader r;
        if (!r.open(name)) std::_Exit(4);
        const PageBlock view = r.map_at(4096, 8192, "values");
        write_file(name, std::string(100, 'x'));
        const volatile char* at = static_cast<const volatile char*>(view.data());
        std::_Exit(at[4] == 'x' ? 5 : 6);
    };
    EXPECT_EXIT(cut_and_read(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file(out), "Reading the values ...\nERROR: file [" + name +
                                  "] at byte 4100: the file was cut shorter while it was read.\n");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"b", "out"}));
    // Views given up before the cut are not watched: other bus errors keep their default.
    BinaryReader r;
    ASSERT_TRUE(r.open(name));
    EXPECT_EQ(std::string(static_cast<const char*>(r.map_at(0, 100, "values").data()), 100), std::string(100, 'x'));
}

TEST(BinaryReader, OpenRefusesMissingFilesAndFolders) {
    TempDir dir;
    BinaryReader r;
    EXPECT_FALSE(r.open(dir.file("missing")));
    EXPECT_FALSE(r.open(dir.path()));
    EXPECT_FALSE(r.is_open());
}
