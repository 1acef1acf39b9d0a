/*
 * Runs LineReader and FileWriter on real files and compares the bytes, line counts, folder
 * contents and exact error texts. Reader tests write a plain or gzip file and read it back by
 * lines or by blocks. Writer tests go through open, write and close, then list the folder to see
 * that a result appears whole or not at all. Failures come from the system itself, through
 * /dev/full, /dev/zero and a lowered file size limit, and arrive as a ZoxError that is caught
 * directly or as an ending recorded by capture.
 */
#include "common/text_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>

#include "common/error.h"
#include "common/file_checks.h"
#include "support/capture.h"
#include "support/temp_files.h"

TEST(LineReader, ReadsLinesWithAndWithoutFinalBreak) {
    TempDir dir;
    write_file(dir.file("a.txt"), "one\ntwo\r\n\nlast");
    LineReader r;
    ASSERT_TRUE(r.open(dir.file("a.txt")));
    std::string_view line;
    std::vector<std::string> got;
    std::vector<bool> ended;
    while (r.next_line(line)) {
        got.emplace_back(line);
        ended.push_back(r.line_ended());
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two\r", "", "last"}));
    // The final false is what tells "last" from "last\n", since the line text is the same in both
    // cases. The CR stays in "two\r"; only the newline is removed.
    EXPECT_EQ(ended, (std::vector<bool>{true, true, true, false}));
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
    // The break after "end" closes that line and does not start an empty fourth one.
    EXPECT_FALSE(r.next_line(line));
}

// Blocks of whole lines give back the file's bytes cut only after line breaks,
// each holding at least one line, with the line count going on over them;
// plain and gzip, with and without a final break, blank and long lines (past
// the first buffer), and block sizes from one byte to more than the file.
TEST(LineReader, BlocksOfWholeLinesCoverTheFile) {
    TempDir dir;
    std::string many;
    // The blank line after each row number divisible by 97, 413 of them counting row 0, brings the
    // 40000 rows to 40413 lines.
    for (int i = 0; i < 40000; ++i) many += "row " + std::to_string(i) + (i % 97 == 0 ? "\n\n" : "\n");
    const std::string huge(3 << 20, 'y');
    struct Case {
        std::string text;
        bool gzip;
    };
    const std::vector<Case> cases = {{"", false},
                                     {"one", false},
                                     {"one\n", false},
                                     {"a\n\nb\r\nc", false},
                                     {many, false},
                                     {many + "tail", true},
                                     {"h\n" + huge + "\nend\n", false},
                                     {"h\n" + huge, true}};
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = dir.file("b" + std::to_string(k++) + (c.gzip ? ".gz" : ".txt"));
        if (c.gzip) {
            gzFile gz = gzopen(path.c_str(), "wb");
            gzwrite(gz, c.text.data(), static_cast<unsigned>(c.text.size()));
            gzclose(gz);
        } else {
            write_file(path, c.text);
        }
        // A tail without a break counts as a line: "a\n\nb\r\nc" has three breaks and a tail, so
        // 4, while the empty file has 0.
        const uint64_t lines = static_cast<uint64_t>(std::count(c.text.begin(), c.text.end(), '\n')) +
                               (!c.text.empty() && c.text.back() != '\n' ? 1 : 0);
        // The size is a target and not a limit: at 1 byte a block still has to stretch to the end
        // of its line, and at 8 MiB one request exceeds the largest text, a little over 3 MiB.
        for (size_t bytes : {size_t{1}, size_t{100}, size_t{1} << 16, size_t{8} << 20}) {
            LineReader r;
            ASSERT_TRUE(r.open(path));
            std::string joined;
            std::string_view block;
            uint64_t counted = 0;
            while (r.next_block(block, bytes)) {
                // Fatal on purpose: back() on an empty view is undefined, and a reader that kept
                // returning empty blocks would never end this loop.
                ASSERT_FALSE(block.empty());
                const uint64_t in_block = static_cast<uint64_t>(std::count(block.begin(), block.end(), '\n'));
                const bool ended = block.back() == '\n';
                // After a block the line number is that of its last line, an unfinished tail
                // included, not that of its first.
                counted += in_block + (ended ? 0 : 1);
                EXPECT_EQ(r.line_number(), counted) << path << " " << bytes;
                EXPECT_EQ(r.line_ended(), ended);
                // Only the last block of the file may end without a break.
                if (!ended) {
                    EXPECT_EQ(joined.size() + block.size(), c.text.size());
                }
                joined.append(block);
            }
            EXPECT_EQ(joined, c.text) << path << " " << bytes;
            EXPECT_EQ(counted, lines) << path << " " << bytes;
        }
    }
}

// Every line of the file, or the message that ended the read.
std::string read_all_or_error(const std::string& path, size_t* lines = nullptr) {
    LineReader r;
    // Given a text of its own, so that a failed open cannot pass for success, which is the empty
    // string.
    if (!r.open(path)) return "cannot open";
    std::string_view line;
    size_t n = 0;
    try {
        while (r.next_line(line)) ++n;
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_EQ(e.status(), 1);
        return e.what();
    }
    // Set only after the whole file was read; when the read ends in an error the caller's count
    // keeps its old value.
    if (lines) *lines = n;
    return "";
}

TEST(LineReader, ATruncatedOrDamagedGzipFileIsAnError) {
    TempDir dir;
    // 2000 lines, flushed after line 1000 so that the compressed bytes up to
    // there decompress to whole lines: a cut there looks like a shorter file.
    const std::string path = dir.file("full.gz");
    gzFile gz = gzopen(path.c_str(), "wb");
    for (int i = 0; i < 2000; ++i) {
        const std::string line = "rs" + std::to_string(i) + "\tA\tG\t0.5\t0.01\t0.002\t1e-5\t1000\n";
        gzwrite(gz, line.data(), static_cast<unsigned>(line.size()));
        if (i == 999) gzflush(gz, Z_SYNC_FLUSH);
    }
    // Measured before gzclose, while the stream still lacks its final block and trailer.
    const size_t at_line_end = read_file(path).size();
    gzclose(gz);
    const std::string whole = read_file(path);
    size_t lines = 0;
    EXPECT_EQ(read_all_or_error(path, &lines), "");
    EXPECT_EQ(lines, 2000u);
    // Two members one after the other are one complete file.
    write_file(dir.file("two.gz"), whole + whole);
    EXPECT_EQ(read_all_or_error(dir.file("two.gz"), &lines), "");
    EXPECT_EQ(lines, 4000u);

    std::string bad_crc = whole;
    // A gzip member ends in four bytes of CRC and four of length, so the sixth byte from the end
    // belongs to the CRC. Flipping bits there leaves the data and the length intact, and only the
    // check value can reveal the damage.
    bad_crc[bad_crc.size() - 6] ^= 0x55;
    // Each entry must give the same message, whatever zlib would make of it. The single byte is
    // too short for the two-byte magic and could otherwise be read as a line of plain text, and
    // the plain row behind a complete member could be silently ignored.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"inside the header", whole.substr(0, 5)},
        {"after the first magic byte", whole.substr(0, 1)},
        {"inside a line", whole.substr(0, whole.size() / 3)},
        {"at a line end", whole.substr(0, at_line_end)},
        {"before the trailer", whole.substr(0, whole.size() - 8)},
        {"inside the trailer", whole.substr(0, whole.size() - 3)},
        {"a wrong check value", bad_crc},
        {"a cut second member", whole + whole.substr(0, whole.size() / 2)},
        {"bytes after the last member", whole + "rs1\tA\tG\n"},
    };
    for (const auto& c : cases) {
        const std::string cut = dir.file("cut.gz");
        write_file(cut, c.bytes);
        EXPECT_EQ(read_all_or_error(cut), "ERROR: " + cut + " is a truncated or damaged gzip file.\n") << c.what;
    }
}

TEST(LineReader, ALineBeyondTheLimitIsAnErrorNamingTheFileAndRow) {
    TempDir dir;
    const std::string path = dir.file("long.txt");
    std::string text = "header\nrow two\n";
    // The limit counts the bytes of the line without its break, so exactly 67108864 (64 MiB) pass.
    // The message below spells the number out and has to change together with the constant.
    text.append(LineReader::kMaxLineBytes, 'x');
    text += "\n";
    write_file(path, text);
    const std::string message = "ERROR: line 3 of the file " + path + " is longer than 67108864 bytes.\n";
    EXPECT_EQ(read_all_or_error(path), "") << "a line of exactly the limit is read";
    // Inserted before the final newline, which makes the third line one byte too long without
    // adding a line. For /dev/zero, which has no newline and no end, the limit is the one thing
    // that stops the read.
    text.insert(text.size() - 1, "x");
    write_file(path, text);
    EXPECT_EQ(read_all_or_error(path), message);
    // A file without a line break at all.
    EXPECT_EQ(read_all_or_error("/dev/zero"), "ERROR: line 1 of the file /dev/zero is longer than 67108864 bytes.\n");
}

TEST(LineReader, MissingFileFailsToOpen) {
    LineReader r;
    EXPECT_FALSE(r.open("/nonexistent/zox/file"));
}

TEST(FileWriter, FailedWriteIsAnError) {
    FileWriter w;
    ASSERT_TRUE(w.open("/dev/full"));
    // Outside the try block because nothing fails yet: 100 bytes stay in the buffer, and the
    // device refuses them when close writes them out.
    w.write(std::string(100, 'a'));
    try {
        w.close();
        FAIL() << "close of /dev/full succeeded";
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Exit);
        EXPECT_EQ(std::string(e.what()), "ERROR: failed to write file /dev/full (No space left on device).\n");
    }
    EXPECT_TRUE(file_exists("/dev/full"));  // a device is never removed
}

TEST(FileWriter, WriteAtReplacesBytesWrittenBeforeAndWritingGoesOn) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    FileWriter w;
    ASSERT_TRUE(w.open(path, true));
    w.write("hello ");
    w.write_at(0, "J", 1);  // still in the buffer when replaced
    const std::string big(3 << 20, 'x');
    w.write(big);
    w.write_at(6, "yz", 2);  // long written out
    w.write("!");
    w.close();
    // "hello " takes offsets 0 to 5, so the write at 6 replaces the first two x of the big block,
    // and "!" still goes to the end of the file.
    EXPECT_EQ(read_file(path), "Jello yz" + big.substr(2) + "!");

    FileWriter full;
    ASSERT_TRUE(full.open("/dev/full", true));
    // Nothing is buffered for this offset, so write_at goes to the device itself and reports the
    // failure at once, without waiting for close.
    const Captured c = capture([&] { full.write_at(0, "x", 1); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: failed to write file /dev/full (No space left on device).\n")) << c.message;
}

TEST(FileWriter, ResultAppearsOnlyAtClose) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    FileWriter w;
    ASSERT_TRUE(w.open(path));
    w.write("complete\n");
    // Written beside its name, invisible under it until the close.
    EXPECT_FALSE(file_exists(path));
    // `path` does not exist yet, so the single entry is the unfinished file under another name.
    EXPECT_EQ(folder_entries(dir.path()).size(), 1u);
    w.close();
    EXPECT_EQ(read_file(path), "complete\n");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.txt"}));
    w.discard();  // after the close the result is the user's
    EXPECT_TRUE(file_exists(path));
}

TEST(FileWriter, UnclosedWriterLeavesNothingAndKeepsTheEarlierResult) {
    TempDir dir;
    const std::string path = dir.file("out.txt");
    write_file(path, "earlier good result\n");
    {
        FileWriter w;
        ASSERT_TRUE(w.open(path));
        w.write("half a table");
    }  // destroyed before close, as when a task throws
    {
        FileWriter w;
        ASSERT_TRUE(w.open(path));
        w.write("half a table");
        w.discard();
    }
    EXPECT_EQ(read_file(path), "earlier good result\n");
    // A single entry shows that both ways of giving up, the destructor and discard, removed their
    // working file.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.txt"}));
}

TEST(FileWriter, WritesThroughALinkAndIntoADevice) {
    TempDir dir;
    write_file(dir.file("target.txt"), "old\n");
    ASSERT_EQ(symlink(dir.file("target.txt").c_str(), dir.file("link.txt").c_str()), 0);
    FileWriter w;
    ASSERT_TRUE(w.open(dir.file("link.txt")));
    w.write("new\n");
    w.close();
    // Putting a finished file in place of the link's own name would leave the target at "old". The
    // result has to go to the file the link points to.
    EXPECT_EQ(read_file(dir.file("target.txt")), "new\n");
    char buf[256] = {};
    // readlink gives -1 for anything but a link. The text is not used, so it does not matter that
    // readlink adds no terminator.
    EXPECT_GT(readlink(dir.file("link.txt").c_str(), buf, sizeof buf - 1), 0);  // still a link
    FileWriter null_out;
    ASSERT_TRUE(null_out.open("/dev/null"));
    null_out.write("x");
    EXPECT_NO_THROW(null_out.close());
    EXPECT_TRUE(file_exists("/dev/null"));
}

TEST(FileWriter, OpenFailsInAMissingFolder) {
    TempDir dir;
    FileWriter w;
    EXPECT_FALSE(w.open(dir.file("no/such/out.txt")));
}

// Files may grow to `bytes` only while f runs; writes beyond fail.
template <class F>
void with_file_size_limit(rlim_t bytes, F&& f) {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored
    // the write fails with EFBIG instead, the "File too large" in the expected messages.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the old value can be restored without special rights.
    small.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // `f` has to handle its own exceptions: the two calls that restore the limit and the signal
    // run only once it returns. Both settings hold for the whole process, so every file written
    // meanwhile is bound by them.
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
}

TEST(FileWriter, GroupAppearsOnlyWhenEveryFileIsComplete) {
    TempDir dir;
    write_file(dir.file("set.esi"), "earlier esi\n");
    with_file_size_limit(4096, [&] {
        FileWriter a, b;
        ASSERT_TRUE(a.open(dir.file("set.esi")));
        ASSERT_TRUE(b.open(dir.file("set.besd"), true));
        a.write("new esi\n");
        try {
            // 8192 bytes against a limit of 4096. The write and the group close share the try
            // block, so the test holds whether the error comes from the write or from the flush at
            // close.
            b.write(std::string(8192, 'v'));  // beyond the limit
            close_together({&a, &b});
            FAIL() << "the group closed";
        } catch (const ZoxError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "ERROR: failed to write file " + dir.file("set.besd") + " (File too large).\n");
        }
    });
    // The .esi file was small enough to be complete, yet the earlier one stays, because its
    // partner failed. Both writers died with the lambda, so their working files are gone when the
    // folder is listed.
    EXPECT_EQ(read_file(dir.file("set.esi")), "earlier esi\n");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"set.esi"}));

    FileWriter a, b;
    ASSERT_TRUE(a.open(dir.file("set.esi")));
    ASSERT_TRUE(b.open(dir.file("set.besd"), true));
    a.write("new esi\n");
    b.write("values");
    close_together({&a, &b});
    EXPECT_EQ(read_file(dir.file("set.esi")), "new esi\n");
    EXPECT_EQ(read_file(dir.file("set.besd")), "values");
}

// Blocks larger than the write buffer, and reserved space, which is a hint:
// the file holds exactly the bytes written, in order, whatever the mix.
TEST(FileWriter, LargeBlocksAndReservedSpaceKeepTheBytesInOrder) {
    constexpr size_t kBuffer = size_t{1} << 20;
    auto block = [](size_t bytes, char first) {
        std::string b(bytes, first);
        // Markers 4093 bytes apart do not line up with power-of-two block sizes, so a chunk that
        // is shifted, repeated or left out changes the comparison.
        for (size_t i = 0; i < bytes; i += 4093) b[i] = static_cast<char>(first + 1 + i % 7);
        return b;
    };
    struct Case {
        const char* name;
        uint64_t reserve;
        std::vector<size_t> writes;
    };
    const std::vector<Case> cases = {
        {"small, then blocks of the buffer's size and beyond", 0, {10, kBuffer, kBuffer + 3, 5, 2 * kBuffer + 1}},
        {"blocks of 64 KiB and about", 0, {65535, 65536, 3, 65537, 1000, 200000, 65535}},
        {"space reserved beyond what is written", 64 * kBuffer, {kBuffer - 1, kBuffer, 7}},
        {"space reserved short of what is written", 100, {3, kBuffer + 17, kBuffer, 1}},
        {"one large block only, reserved exactly", 3 * kBuffer, {3 * kBuffer}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("out.bld");
        FileWriter w;
        ASSERT_TRUE(w.open(path, true));
        w.reserve(c.reserve);
        std::string expected;
        char first = 'a';
        for (size_t bytes : c.writes) {
            // Each write gets its own first letter, so blocks written in the wrong order differ
            // even when their sizes are equal.
            const std::string b = block(bytes, first++);
            w.write(b);
            expected += b;
        }
        // Bytes replaced inside a block written out before.
        w.write_at(65540, "XY", 2);
        // Every case writes past this offset. In the 64 KiB case it is byte 5 of the second block
        // (65540 - 65535).
        expected.replace(65540, 2, "XY");
        // The replacement must not move the append position: these three bytes belong at the end
        // of the file, not after "XY".
        w.write("end");
        expected += "end";
        w.close();
        const std::string got = read_file(path);
        // Reserved space must not show in the size. With 64 MiB reserved, the third case still
        // ends at 2097161 bytes: two MiB less 1, plus 7, plus the 3 of "end".
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        // Compared as a boolean because EXPECT_EQ would print both texts, which can be megabytes
        // long, on a mismatch.
        EXPECT_TRUE(got == expected) << c.name;
        EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"out.bld"})) << c.name;
    }
    // A large block that cannot be written is an error, on a device and past a size limit.
    FileWriter full;
    ASSERT_TRUE(full.open("/dev/full", true));
    full.reserve(4 * kBuffer);
    const Captured c = capture([&] { full.write(std::string(2 * kBuffer, 'v')); });
    EXPECT_TRUE(ended_on_stdout(c, "ERROR: failed to write file /dev/full (No space left on device).\n")) << c.message;
    TempDir dir;
    with_file_size_limit(kBuffer, [&] {
        FileWriter w;
        ASSERT_TRUE(w.open(dir.file("cut.bld"), true));
        // Asks for 4 MiB under a limit of 1 MiB. It stands outside the capture, since a
        // reservation that cannot be met is no error; the write that follows reports the failure.
        w.reserve(4 * kBuffer);
        w.write("head");
        const Captured cut = capture([&] { w.write(std::string(2 * kBuffer, 'v')); });
        EXPECT_TRUE(ended_on_stdout(cut, "ERROR: failed to write file " + dir.file("cut.bld") + " (File too large).\n"))
            << cut.message;
    });
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// Parts written straight from the caller's memory go after the buffered bytes
// and before later ones, in order, however many and whatever their sizes.
TEST(FileWriter, PartsGoInOrderBetweenBufferedWrites) {
    constexpr size_t kMiB = size_t{1} << 20;
    auto block = [](size_t bytes, int seed) {
        std::string b(bytes, '\0');
        // The values repeat every 251 bytes, a prime, and so never in step with a power-of-two
        // block; the seed shifts the pattern from part to part.
        for (size_t i = 0; i < bytes; ++i) b[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) % 251);
        return b;
    };
    struct Case {
        const char* name;
        size_t head;                             // buffered bytes before the parts
        std::vector<std::vector<size_t>> calls;  // the part sizes of each call
    };
    const std::vector<Case> cases = {
        {"a header of no round size, then parts ending at whole MiB", 32817, {{kMiB - 32817}, {200000, kMiB - 200000}}},
        {"empty parts and empty calls among others", 5, {{0, 7, 0}, {}, {0}, {3 * kMiB + 1}}},
        {"more parts in one call than one system call takes", 0, {std::vector<size_t>(300, 4099)}},
        {"parts only, no buffered bytes", 0, {{1}, {kMiB, 2}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FileWriter w;
        ASSERT_TRUE(w.open(dir.file("out.bld"), true));
        std::string expected = block(c.head, 1);
        w.write(expected);
        int seed = 2;
        for (const std::vector<size_t>& sizes : c.calls) {
            std::vector<std::string> blocks;
            std::vector<iovec> parts;
            for (size_t bytes : sizes) blocks.push_back(block(bytes, seed++));
            // A second loop, because growing `blocks` can move its strings, and short ones keep
            // their bytes inside the string object. Addresses taken while it was being filled
            // could be left dangling.
            for (std::string& b : blocks) {
                parts.push_back({b.data(), b.size()});
                expected += b;
            }
            // The empty call passes a count of 0, and possibly a null pointer, and has to write
            // nothing. The memory behind the parts belongs to the caller and must last until this
            // returns.
            w.write_parts(parts.data(), parts.size());
            // The size covers all bytes handed over so far, whether they are still in the buffer
            // or already written.
            EXPECT_EQ(w.size(), expected.size()) << c.name;
            w.printf("<%d>", seed);  // buffered again between the calls
            expected += "<" + std::to_string(seed) + ">";
        }
        // In the last case offset 3 is the ">" of "<3>" and offset 4 the first byte of the next
        // part, so the two bytes span a buffered write and a direct one.
        w.write_at(3, "XY", 2);
        expected.replace(3, 2, "XY");
        w.close();
        const std::string got = read_file(dir.file("out.bld"));
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
    }
    // Parts that cannot be written are an error, on a device and past a size
    // limit (a part cut short), and no file is left.
    std::string big = block(2 * kMiB, 9);
    iovec part{big.data(), big.size()};
    FileWriter full;
    ASSERT_TRUE(full.open("/dev/full", true));
    const Captured f = capture([&] { full.write_parts(&part, 1); });
    EXPECT_TRUE(ended_on_stdout(f, "ERROR: failed to write file /dev/full (No space left on device).\n")) << f.message;
    TempDir dir;
    with_file_size_limit(kMiB, [&] {
        FileWriter w;
        ASSERT_TRUE(w.open(dir.file("cut.bld"), true));
        w.write("head");
        // After "head" only 1048572 of the 2097152 bytes fit under the limit. The system can
        // accept those as a short write, and the failure then shows only when the rest is tried.
        const Captured cut = capture([&] { w.write_parts(&part, 1); });
        EXPECT_TRUE(ended_on_stdout(cut, "ERROR: failed to write file " + dir.file("cut.bld") + " (File too large).\n"))
            << cut.message;
    });
    EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(FileWriter, RunEndOutputsWaitForTheRunsEnd) {
    TempDir dir;
    {
        FileWriter w;
        ASSERT_TRUE(w.open(dir.file("kept.list")));
        w.write("row\n");
        // Hands the finished file over to a list outside the writer, which commit_run_outputs and
        // discard_run_outputs work on without arguments. Until one of them runs, the result does
        // not appear under its name.
        w.close_at_run_end();
    }  // the writer's end does not remove a file held for the run's end
    EXPECT_FALSE(file_exists(dir.file("kept.list")));
    commit_run_outputs();
    EXPECT_EQ(read_file(dir.file("kept.list")), "row\n");

    FileWriter w;
    ASSERT_TRUE(w.open(dir.file("dropped.list")));
    w.write("row\n");
    w.close_at_run_end();
    discard_run_outputs();  // the run failed
    commit_run_outputs();   // nothing is left to commit
    // "kept.list" was committed before the discard and is no longer pending, so the discard does
    // not touch it.
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"kept.list"}));
}

TEST(FileUtil, PrefixSuffixAndReadable) {
    EXPECT_TRUE(has_suffix("x.gz", "gz"));
    // The text is shorter than the suffix, so the length has to be compared before any bytes are.
    EXPECT_FALSE(has_suffix("z", "gz"));
    EXPECT_FALSE(has_suffix("x.GZ", "gz"));
    EXPECT_TRUE(has_prefix("--", "--"));
    EXPECT_FALSE(has_prefix("-", "--"));
    EXPECT_TRUE(has_prefix("abc", ""));
    TempDir dir;
    write_file(dir.file("empty"), "");
    // Readable means that the file can be opened, not that it holds data. The folder on the next
    // line exists too and is still refused.
    EXPECT_NO_THROW(check_file_readable(dir.file("empty")));
    EXPECT_THROW(check_file_readable(dir.path()), ZoxError);
    try {
        check_file_readable(dir.file("missing"));
        FAIL();
    } catch (const ZoxError& e) {
        // A failed check is of kind Message, while the read and write failures caught above are of
        // kind Exit, so a handler has to tell them apart by kind.
        EXPECT_EQ(e.kind(), ErrorKind::Message);
        EXPECT_EQ(std::string(e.what()), "Error: can not open the file [" + dir.file("missing") + "] to read.");
    }
}
