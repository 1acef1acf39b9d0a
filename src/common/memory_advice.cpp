#include "common/memory_advice.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "common/output_lock.h"
#include "common/parallel_jobs.h"
#include "common/text_io.h"

PageBlock PageBlock::anonymous(size_t bytes) {
    if (bytes == 0) return {};
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return {p, bytes};
}

namespace {

// The live file views, for the bus-error handler: what it reads is written
// before an entry is published (its end last) and cleared before its view
// is unmapped.
struct FileView {
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<uint64_t> start{0};
    char name[4096] = {};  // the file's name, cut to fit
};
constexpr int kViews = 16;
FileView g_views[kViews];
std::mutex g_views_mutex;
std::once_flag g_handler_once;

void write_out(const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, text, n);
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}
void write_out(const char* text) { write_out(text, std::strlen(text)); }

// The console text printed so far and still in stdout's buffer, written
// straight from the buffer with write(2) and then marked written: no stdio
// routine is run, since the faulting thread may be inside a stdio call on
// stdout itself (a flush there could write a half-made buffer twice, or crash). Another thread that
// is printing is waited for by taking stdout's lock without blocking (a
// compare-and-swap; the lock is recursive, so the faulting thread's own hold
// gives way at once), for at most a tenth of a second: a console that does not
// drain never holds up the end of the run, whose buffered text is then left
// out rather than cut.
void write_console_text_so_far() {
    bool locked = false;
    for (int i = 0; i < 100 && !locked; ++i) {
        locked = ftrylockfile(stdout) == 0;
        if (!locked) {
            const timespec ms{0, 1000000};
            nanosleep(&ms, nullptr);
        }
    }
    if (!locked) return;
    char* from = stdout->_IO_write_base;
    const char* to = stdout->_IO_write_ptr;
    if (from == nullptr || to <= from) return;
    write_out(from, static_cast<size_t>(to - from));
    stdout->_IO_write_ptr = from;  // written: an exit path that flushes stdio must not write it again
}

// A bus error inside a live file view: its file has lost the bytes there.
void on_bus_error(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (const FileView& v : g_views) {
        const uintptr_t end = v.end.load(), begin = v.begin.load();
        if (at < begin || at >= end) continue;
        char digits[24];
        size_t k = sizeof digits;
        for (uint64_t byte = v.start.load() + (at - begin); k == sizeof digits || byte > 0; byte /= 10)
            digits[--k] = static_cast<char>('0' + byte % 10);
        // The run ends here: the outputs not yet renamed are removed (a failed
        // run leaves no new file), and the console text before the error is
        // written first.
        remove_output_temporaries_now();
        remove_output_lock_now();
        write_console_text_so_far();
        write_out("ERROR: file [");
        write_out(v.name);
        write_out("] at byte ");
        write_out(digits + k, sizeof digits - k);
        write_out(kFileCutShorterText);
        _exit(1);
    }
    // Any other bus error: the default action when the access is made again.
    signal(SIGBUS, SIG_DFL);
}

}  // namespace

PageBlock PageBlock::file_view(int fd, uint64_t start, size_t bytes, const std::string& name) {
    std::call_once(g_handler_once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_bus_error;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, nullptr);
    });
    std::lock_guard<std::mutex> lock(g_views_mutex);
    int slot = 0;
    while (slot < kViews && g_views[slot].end.load() != 0) ++slot;
    void* p = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
    if (p == MAP_FAILED) return {};
    if (slot == kViews) return {p, bytes};  // more views at once than are watched
    FileView& v = g_views[slot];
    const size_t n = std::min(name.size(), sizeof v.name - 1);
    std::memcpy(v.name, name.data(), n);
    v.name[n] = '\0';
    v.start.store(start);
    v.begin.store(reinterpret_cast<uintptr_t>(p));
    v.end.store(reinterpret_cast<uintptr_t>(p) + bytes);
    PageBlock block(p, bytes);
    block.view_ = slot;
    return block;
}

void PageBlock::unmap() {
    if (view_ >= 0) {
        std::lock_guard<std::mutex> lock(g_views_mutex);
        g_views[view_].end.store(0);
        g_views[view_].begin.store(0);
    }
    if (data_ != nullptr) munmap(data_, bytes_);
    data_ = nullptr;
    bytes_ = 0;
    view_ = -1;
}

void release_pages(const std::vector<MemoryBlock>& blocks, int threads,
                   const std::vector<std::function<void()>>& alongside) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // The whole pages of each block, numbered on from those of the blocks before it.
    struct Span {
        uintptr_t first_page;
        size_t pages;
        size_t before;
    };
    std::vector<Span> spans;
    size_t total = 0;
    for (const MemoryBlock& b : blocks) {
        if (b.data == nullptr || b.bytes == 0) continue;
        const uintptr_t at = reinterpret_cast<uintptr_t>(b.data);
        const uintptr_t first = (at + page - 1) / page, last = (at + b.bytes) / page;
        if (last <= first) continue;
        spans.push_back({first, static_cast<size_t>(last - first), total});
        total += static_cast<size_t>(last - first);
    }
    // Pages [from, to) of the numbering.
    auto release = [&](size_t from, size_t to) {
        auto span =
            std::upper_bound(spans.begin(), spans.end(), from, [](size_t n, const Span& s) { return n < s.before; }) -
            1;
        while (from < to) {
            const size_t skip = from - span->before, n = std::min(span->pages - skip, to - from);
            madvise(reinterpret_cast<void*>((span->first_page + skip) * page), n * page, MADV_DONTNEED);
            from += n;
            ++span;
        }
    };
    constexpr size_t kLeastPages = 256;  // a piece frees at least 1 MiB of 4 KiB pages
    const uint64_t pieces = total == 0 ? 0 : static_cast<uint64_t>(piece_count(total, threads, kLeastPages));
    const size_t first_piece = alongside.size();
    run_parallel_jobs(threads, static_cast<int64_t>(first_piece + pieces), [&](int, int64_t job) {
        const size_t j = static_cast<size_t>(job);
        if (j < first_piece) {
            alongside[j]();
            return;
        }
        const uint64_t k = j - first_piece;
        release(static_cast<size_t>(part_start(total, pieces, k)),
                static_cast<size_t>(part_start(total, pieces, k + 1)));
    });
}
