// The unnamed scratch file: data written come back, nothing shows in the folder.
#include "common/scratch_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/temp_files.h"

namespace {
// Counts the names in an existing folder without the . and .. entries that a directory lists for
// itself, so 0 means an empty folder.
size_t entries_in(const std::string& folder) {
    size_t n = 0;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
    return n;
}
}  // namespace

TEST(ScratchFile, WritesReadBackAndLeavesNoName) {
    TempDir dir;
    ScratchFile f;
    f.open(dir.path());
    // Checked while the file is still open, so the name must be absent during use and not just
    // after close.
    EXPECT_EQ(entries_in(dir.path()), 0u);
    std::vector<uint32_t> data(300000);
    // Multiplying by an odd number modulo 2^32 gives 300000 distinct values, so a block read back
    // from the wrong place would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint32_t>(i * 2654435761u);
    f.write(data.data(), 4 * 1000);
    f.write(data.data() + 1000, 4 * (data.size() - 1000));
    EXPECT_EQ(f.size(), 4 * data.size());
    // Reading continues from the current position, which has to return to the start first.
    f.rewind();
    std::vector<uint32_t> back(data.size());
    f.read(back.data(), 4 * back.size());
    EXPECT_EQ(back, data);
    // The position is now at the end, so even four more bytes must end the run with status 1.
    const Captured c = capture([&] { f.read(back.data(), 4); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("the file ended early"), std::string::npos);
    f.close();
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

TEST(ScratchFile, UnwritableFolderEndsTheRun) {
    ScratchFile f;
    const Captured c = capture([&] { f.open("/nonexistent/folder"); });
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.message.find("ERROR: failed to create a temporary file in the folder [/nonexistent/folder]"),
              std::string::npos);
    EXPECT_EQ(folder_of_path("a/b/c.besd"), "a/b");
    EXPECT_EQ(folder_of_path("c.besd"), "");
    EXPECT_EQ(folder_of_path("/c.besd"), "/");
}

TEST(ScratchFile, ReadsAtAnyOffsetBetweenWrites) {
    TempDir dir;
    ScratchFile f;
    f.open(dir.path());
    f.write("abcdef", 6);
    char got[4] = {};
    f.read_at(2, got, 3);
    EXPECT_EQ(std::string(got, 3), "cde");
    f.write("ghij", 4);  // still appended after a read
    // Offset 5 is the last byte of the first write, so this read crosses into the second.
    f.read_at(5, got, 4);
    EXPECT_EQ(std::string(got, 4), "fghi");
    f.read_at(0, got, 2);
    EXPECT_EQ(std::string(got, 2), "ab");
    EXPECT_EQ(f.size(), 10u);
    EXPECT_EQ(capture([&] { f.read_at(8, got, 4); }).status, 1);  // past the end
}
