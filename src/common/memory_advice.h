// Hints to the kernel about large blocks of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The end of the message for a read beyond the end of a file cut shorter
// while it was read, after "ERROR: file [NAME] at byte N" (file views and the
// readers that read such files by position give the same text).
inline constexpr char kFileCutShorterText[] = ": the file was cut shorter while it was read.\n";

// A block of memory [data, data + bytes) (data may be null when bytes is 0).
struct MemoryBlock {
    void* data = nullptr;
    size_t bytes = 0;
};

// Pages mapped for the process on their own, unmapped when the block is
// destroyed: fresh anonymous pages (zeros, each faulted in when first
// touched: no fill pass), or a read-only view of a file (BinaryReader::map_at).
class PageBlock {
  public:
    PageBlock() = default;
    // Takes over the mapping [data, data + bytes) (nothing when data is null).
    PageBlock(void* data, size_t bytes) : data_(data), bytes_(data ? bytes : 0) {}
    ~PageBlock() { unmap(); }
    PageBlock(PageBlock&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          bytes_(std::exchange(o.bytes_, 0)),
          view_(std::exchange(o.view_, -1)) {}
    PageBlock& operator=(PageBlock&& o) noexcept {
        if (this != &o) {
            unmap();
            data_ = std::exchange(o.data_, nullptr);
            bytes_ = std::exchange(o.bytes_, 0);
            view_ = std::exchange(o.view_, -1);
        }
        return *this;
    }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // `bytes` of fresh zero pages (none for 0); throws std::bad_alloc when the
    // system refuses them.
    static PageBlock anonymous(size_t bytes);
    // A read-only view of `bytes` bytes (more than 0) of the open file fd from
    // byte `start` (a multiple of the page size), or an empty block when the
    // system refuses (errno says why). A read of the view beyond the end of a
    // file cut shorter while the view lives ends the process with status 1
    // and "ERROR: file [NAME] at byte N: the file was cut shorter while it was
    // read." on stdout, instead of a bus error; the temporary files of the
    // outputs not yet renamed are removed first.
    static PageBlock file_view(int fd, uint64_t start, size_t bytes, const std::string& name);

    void* data() const { return data_; }
    size_t bytes() const { return bytes_; }
    MemoryBlock block() const { return {data_, bytes_}; }

  private:
    void unmap();
    void* data_ = nullptr;
    size_t bytes_ = 0;
    int view_ = -1;  // the view's entry among the live file views, -1: none
};

// Gives the whole pages inside each block back to the system now: they read
// as zeros afterwards, the bytes of a block outside them (a partial page at
// either end, a block smaller than a page) stay as they were. The pages of
// all blocks are cut into pieces of near-equal page counts, given back on
// `threads` threads (the kernel frees pages of one process on several threads
// at once); on one thread, one call per block on the calling thread. Used on
// large buffers just before they are freed, whose free then finds no pages:
// freeing a gigabyte on the one thread that destroys the records took as
// long as several parallel stages of a run. The `alongside` jobs (freeing
// other blocks whole) are taken by the same threads first, one each, and run
// at the same time as the pieces.
void release_pages(const std::vector<MemoryBlock>& blocks, int threads,
                   const std::vector<std::function<void()>>& alongside = {});
