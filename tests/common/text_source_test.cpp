/*
 * Checks that a text reader gives the same bytes from plain and gzip files, whatever the size of
 * the reads, and that damaged gzip input ends in one fixed message. Helpers build rows from a
 * seed, compress them in memory and read a file back to its end, turning a thrown error into a
 * string. The size estimate test drives the reader directly instead, since it needs the state
 * between open and the first read.
 */
#include "common/text_source.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "common/error.h"
#include "support/temp_files.h"

namespace {

// Lines of SNP-like rows; `noise` digits make them compress poorly, so that
// members and blocks lie across the reader's 1 MiB input blocks.
std::string sample_text(size_t lines, unsigned seed = 7, int noise = 0) {
    std::mt19937 rng(seed);
    std::string t;
    for (size_t i = 0; i < lines; ++i) {
        t += "rs" + std::to_string(rng() % 100000) + "\tA\tG\t0." + std::to_string(rng() % 10000);
        for (int k = 0; k < noise; ++k) t += static_cast<char>('0' + rng() % 10);
        t += '\n';
    }
    return t;
}

std::string gzip_bytes(const std::string& text, int level = 6) {
    // The 64 spare bytes leave room for the gzip header and trailer, so that a single deflate call
    // with Z_FINISH can reach Z_STREAM_END.
    std::string out(compressBound(static_cast<uLong>(text.size())) + 64, '\0');
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);  // gzip wrapper
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The whole text of a file read `chunk` bytes at a time, or the message that
// ended the read.
std::string read_all(const std::string& path, size_t chunk, std::string* error = nullptr) {
    TextSource s;
    if (!s.open(path)) return "(cannot open)";
    std::string out, buf(chunk, '\0');
    try {
        // read returns 0 at the end of the text. Only the first n bytes are appended, as the rest
        // of buf may hold bytes of an earlier read.
        for (size_t n; (n = s.read(&buf[0], chunk)) > 0;) out.append(buf, 0, n);
    } catch (const ZoxError& e) {
        EXPECT_EQ(e.status(), 1);
        if (error) *error = e.what();
    }
    return out;
}

}  // namespace

TEST(TextSource, PlainAndGzipGiveTheSameTextInAnyChunks) {
    TempDir dir;
    const std::string text = sample_text(50000);
    write_file(dir.file("t.txt"), text);
    write_file(dir.file("t.dat"), gzip_bytes(text));  // told by its bytes, not its name
    // The empty member in the middle yields no text, and the reader must go on past it rather than
    // take it for the end.
    write_file(dir.file("two.gz"), gzip_bytes(text.substr(0, 1000)) + gzip_bytes("") + gzip_bytes(text.substr(1000)));
    // A row takes at most 19 bytes, so the text is at most 950000 bytes and the last chunk,
    // 3145728 bytes, exceeds it.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{3} << 20}) {
        for (const char* name : {"t.txt", "t.dat", "two.gz"}) {
            std::string err;
            EXPECT_EQ(read_all(dir.file(name), chunk, &err), text) << name << " " << chunk;
            EXPECT_EQ(err, "") << name << " " << chunk;
        }
    }
    write_file(dir.file("empty"), "");
    write_file(dir.file("empty.gz"), gzip_bytes(""));
    write_file(dir.file("one"), "x");
    EXPECT_EQ(read_all(dir.file("empty"), 10), "");
    EXPECT_EQ(read_all(dir.file("empty.gz"), 10), "");
    EXPECT_EQ(read_all(dir.file("one"), 10), "x");
    EXPECT_EQ(read_all(dir.file("missing"), 10), "(cannot open)");
}

TEST(TextSource, MembersAcrossInputBlocksReadWhole) {
    // Tiny members first, so that a member ends at nearly every byte around
    // the end of the first 1 MiB input blocks, then large ones that lie
    // across blocks.
    TempDir dir;
    std::string text, bytes;
    std::mt19937 rng(11);
    // The tiny members fill 2.5 MiB (5 * 2^19 bytes), which passes the ends of two input blocks.
    while (bytes.size() < (size_t{5} << 19)) {
        const std::string part = sample_text(1 + rng() % 3, rng());
        text += part;
        bytes += gzip_bytes(part, 1);
    }
    // bytes carries on from the first loop, so the large members start at about 2.5 MiB and run to
    // at least 6 MiB.
    while (bytes.size() < (size_t{6} << 20)) {
        const std::string part = sample_text(1 + rng() % 40000, rng(), 24);
        text += part;
        bytes += gzip_bytes(part, 1);
    }
    write_file(dir.file("many.gz"), bytes);
    std::string err;
    EXPECT_EQ(read_all(dir.file("many.gz"), size_t{1} << 20, &err), text);
    EXPECT_EQ(err, "");
}

TEST(TextSource, BgzipBlocksReadWhole) {
    TempDir dir;
    const std::string text = sample_text(40000);  // several 64 KiB blocks and the empty end block
    write_file(dir.file("t.txt"), text);
    // The bgzip command must be on the path; the assertion stops the test when the shell reports
    // failure.
    ASSERT_EQ(std::system(("bgzip -c " + dir.file("t.txt") + " > " + dir.file("t.txt.gz")).c_str()), 0);
    EXPECT_EQ(read_all(dir.file("t.txt.gz"), 1 << 16), text);
}

TEST(TextSource, TruncatedOrDamagedGzipIsAnError) {
    TempDir dir;
    const std::string gz = gzip_bytes(sample_text(20000));
    std::string flipped = gz;
    flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
    std::string bad_crc = gz;
    // A gzip member ends in 8 bytes, the CRC-32 and then the text length, both 4 bytes: size - 6
    // falls in the first and size - 2 in the second.
    bad_crc[gz.size() - 6] = static_cast<char>(bad_crc[gz.size() - 6] ^ 1);
    std::string bad_size = gz;
    bad_size[gz.size() - 2] = static_cast<char>(bad_size[gz.size() - 2] ^ 1);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"the first magic byte alone", gz.substr(0, 1)},
        {"the first magic byte and another", std::string("\x1f") + "abc\n"},
        {"only the header", gz.substr(0, 10)},
        {"cut in the middle", gz.substr(0, gz.size() / 2)},
        {"cut inside the trailer", gz.substr(0, gz.size() - 3)},
        {"a byte flipped", flipped},
        {"a wrong check value", bad_crc},
        {"a wrong length", bad_size},
        {"text after the member", gz + "junk\n"},
        {"one byte after the member", gz + std::string(1, '\0')},
        {"a second member cut", gz + gz.substr(0, 40)},
        {"a second member's first byte", gz + "\x1f"},
    };
    const std::string path = dir.file("bad.gz");
    for (const auto& c : cases) {
        write_file(path, c.bytes);
        // The message must not depend on how the caller splits the text, even at 3 bytes a read.
        for (size_t chunk : {size_t{1} << 16, size_t{3}}) {
            std::string err;
            read_all(path, chunk, &err);
            EXPECT_EQ(err, "ERROR: " + path + " is a truncated or damaged gzip file.\n") << c.what << " " << chunk;
        }
    }
}

TEST(TextSource, TextSizeEstimateFollowsTheCompressionSoFar) {
    TempDir dir;
    const std::string text = sample_text(400000);  // about 8 MB of uniform rows
    write_file(dir.file("t.txt"), text);
    write_file(dir.file("t.gz"), gzip_bytes(text));
    TextSource plain, gz;
    ASSERT_TRUE(plain.open(dir.file("t.txt")));
    ASSERT_TRUE(gz.open(dir.file("t.gz")));
    // A plain file's text size is known exactly before any read.
    EXPECT_EQ(plain.text_size_estimate(), text.size());
    EXPECT_EQ(gz.text_size_estimate(), 0u);  // nothing inflated yet
    std::string buf(size_t{1} << 20, '\0');
    ASSERT_GT(gz.read(&buf[0], buf.size()), 0u);
    const double estimate = static_cast<double>(gz.text_size_estimate());
    // At most 1 MiB of the roughly 8 MB has been read, yet the rows are uniform enough to put the
    // estimate within 5%.
    EXPECT_NEAR(estimate / static_cast<double>(text.size()), 1.0, 0.05);
}
