// A reference reader for the summary-read benchmark, written apart from the
// program's readers: the whole file through read() in large blocks, lines
// found with memchr, names and alleles in one arena (offsets per row),
// numbers in flat arrays, and an open-addressing name map of 64-bit slots
// (hash tag and row) filled 16 rows behind the reading with the slots loaded
// ahead, its slot table on huge pages. It parses fields with the program's own
// conversions (data/field_values.h), so that the two differ in the data model
// and the reading only. It checks nothing and reports no repeat: it is the
// floor to measure the readers against, not a reader to use.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/name_map.h"
#include "data/field_values.h"

namespace reference {

// A block of T, sized once, its pages untouched until used.
template <class T>
class Block {
  public:
    explicit Block(size_t n) : n_(n) {
        if (n == 0) return;
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
        p_ = static_cast<T*>(p);
    }
    ~Block() {
        if (p_) munmap(p_, n_ * sizeof(T));
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T& operator[](size_t i) { return p_[i]; }
    const T& operator[](size_t i) const { return p_[i]; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    size_t size() const { return n_; }

  private:
    T* p_ = nullptr;
    size_t n_ = 0;
};

// The lines of a plain file, read() in blocks of 4 MiB.
template <class Line>
void for_each_line(const std::string& path, Line&& line) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    std::vector<char> buf(size_t{8} << 20);
    size_t have = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buf.data() + have, buf.size() - have);
        if (got < 0) throw std::runtime_error("read failed");
        have += static_cast<size_t>(got);
        const char* p = buf.data();
        const char* end = buf.data() + have;
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!nl) break;
            line(std::string_view(p, static_cast<size_t>(nl - p)));
            p = nl + 1;
        }
        if (got == 0) {
            if (p < end) line(std::string_view(p, static_cast<size_t>(end - p)));
            break;
        }
        have = static_cast<size_t>(end - p);
        std::memmove(buf.data(), p, have);
    }
    ::close(fd);
}

// Names with their rows: slots of (32-bit hash tag, row + 1), rows entered
// 16 behind, the slot asked for when the row comes in. The slot table is sized
// after the first 16384 rows from the share of the file they took, and doubled
// should the file hold more.
class Names {
  public:
    Names(size_t max_rows, size_t max_bytes, size_t file_bytes)
        : arena_(max_bytes), start_(max_rows + 1), file_bytes_(file_bytes) {
        start_[0] = 0;
    }
    // Appends name, then a and b upper-cased, to the arena as row `rows()`;
    // line_bytes is the length of its line.
    void add(std::string_view name, std::string_view a, std::string_view b, size_t line_bytes) {
        char* out = arena_.data() + used_;
        std::memcpy(out, name.data(), name.size());
        out += name.size();
        *out++ = '\0';
        for (std::string_view allele : {a, b}) {
            for (char c : allele) *out++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
            *out++ = '\0';
        }
        used_ = static_cast<size_t>(out - arena_.data());
        start_[rows_ + 1] = used_;
        const uint64_t h = NameMap::hash_of(name);
        hash_at(rows_) = h;
        if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<size_t>(h) & (slots_.size() - 1)]);
        ++rows_;
        line_bytes_ += line_bytes + 1;
        if (rows_ == kEstimateRows) {
            const double rows = 1.02 * static_cast<double>(file_bytes_) * kEstimateRows / line_bytes_;
            resize(slot_count(static_cast<size_t>(rows)));
        } else if (rows_ > kEstimateRows + kDelay) {
            enter(rows_ - 1 - kDelay);
        }
    }
    void finish() {
        if (slots_.empty()) resize(slot_count(rows_));
        for (size_t r = rows_ > kEstimateRows + kDelay ? rows_ - kDelay : kEstimateRows; r < rows_; ++r) enter(r);
    }
    size_t rows() const { return rows_; }
    std::string_view name(size_t r) const { return std::string_view(arena_.data() + start_[r]); }
    uint64_t bytes() const { return used_ + 8 * rows_ + 8 * slots_.size(); }
    size_t repeats() const { return repeats_; }

  private:
    static constexpr size_t kDelay = 16, kEstimateRows = 16384;
    static size_t slot_count(size_t rows) {
        size_t n = 16;
        while (n * 5 < rows * 8) n *= 2;  // load at most 5/8
        return n;
    }
    // A table of n slots with the first rows (whose hashes are kept) entered.
    void resize(size_t n) {
        allocate(n);
        for (size_t r = 0; r < std::min(rows_, kEstimateRows); ++r) insert(r, first_hashes_[r]);
    }
    void allocate(size_t n) {
        std::vector<uint64_t>().swap(slots_);
        slots_.reserve(n);
        madvise_huge(slots_.data(), n * sizeof(uint64_t));
        slots_.resize(n, 0);
        entered_ = 0;
    }
    static void madvise_huge(void* p, size_t bytes) {
        const uintptr_t huge = uintptr_t{2} << 20;
        const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
        const uintptr_t e = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
        if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
    }
    void enter(size_t r) {
        if ((entered_ + 1) * 8 > slots_.size() * 5) {  // more rows than the estimate: twice the slots
            const size_t upto = entered_;
            allocate(slots_.size() * 2);
            for (size_t k = 0; k < upto; ++k) insert(k, NameMap::hash_of(name(k)));
        }
        insert(r, hash_at(r));
    }
    void insert(size_t r, uint64_t h) {
        const std::string_view key = name(r);
        const size_t mask = slots_.size() - 1;
        const uint64_t tag = h & 0xFFFFFFFF00000000ull;
        ++entered_;
        for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
            const uint64_t s = slots_[i];
            if (s == 0) {
                slots_[i] = tag | (r + 1);
                return;
            }
            if ((s & 0xFFFFFFFF00000000ull) == tag && name((s & 0xFFFFFFFFu) - 1) == key) {
                ++repeats_;  // the program renames; the reference only counts
                return;
            }
        }
    }

    Block<char> arena_;
    Block<uint64_t> start_;
    // The hashes of the first rows, then of the rows waiting to be entered.
    uint64_t& hash_at(size_t r) { return r < kEstimateRows ? first_hashes_[r] : ring_[r % kRing]; }
    static constexpr size_t kRing = 64;
    std::vector<uint64_t> first_hashes_ = std::vector<uint64_t>(kEstimateRows);
    uint64_t ring_[kRing] = {};
    std::vector<uint64_t> slots_;
    size_t file_bytes_;
    size_t used_ = 0, rows_ = 0, entered_ = 0, repeats_ = 0;
    double line_bytes_ = 0;
};

// GWAS summary rows: SNP A1 A2 freq b se p n after one header line.
struct Gwas {
    explicit Gwas(size_t max_rows, size_t file_bytes)
        : names(max_rows, file_bytes, file_bytes),
          freq(max_rows),
          beta(max_rows),
          se(max_rows),
          p(max_rows),
          n(max_rows) {}
    Names names;
    Block<double> freq, beta, se, p;
    Block<int> n;
    uint64_t bytes() const { return names.bytes() + names.rows() * (4 * sizeof(double) + sizeof(int)); }
};

inline void read_gwas(Gwas& g, const std::string& path) {
    bool header = true;
    std::string_view f[9];
    for_each_line(path, [&](std::string_view line) {
        if (header) {
            header = false;
            return;
        }
        if (line.empty() || split_row(line, f, 9) != 8) return;
        const size_t r = g.names.rows();
        g.names.add(f[0], f[1], f[2], line.size());
        g.freq[r] = field_is_na(f[3]) ? -9 : field_to_double(f[3]);
        g.beta[r] = field_is_na(f[4]) ? 0 : field_to_double(f[4]);
        g.se[r] = field_is_na(f[5]) ? -9 : field_to_double(f[5]);
        g.p[r] = field_is_na(f[6]) ? -9 : field_to_double(f[6]);
        g.n[r] = field_to_int(f[7]);
    });
    g.names.finish();
}

// .esi rows: chr SNP gd bp A1 A2 [freq].
struct Esi {
    explicit Esi(size_t max_rows, size_t file_bytes)
        : names(max_rows, file_bytes, file_bytes), chr(max_rows), gd(max_rows), bp(max_rows), freq(max_rows) {}
    Names names;
    Block<int> chr, gd, bp;
    Block<float> freq;
    uint64_t bytes() const { return names.bytes() + names.rows() * (3 * sizeof(int) + sizeof(float)); }
};

inline void read_esi(Esi& e, const std::string& path) {
    std::string_view f[8];
    for_each_line(path, [&](std::string_view line) {
        if (line.empty()) return;
        const uint32_t k = split_row(line, f, 8);
        if (k != 6 && k != 7) return;
        const size_t r = e.names.rows();
        e.names.add(f[1], f[4], f[5], line.size());
        e.chr[r] = field_to_chromosome(f[0]);
        e.gd[r] = field_to_int(f[2]);
        e.bp[r] = field_to_int(f[3]);
        e.freq[r] = k == 7 && !field_is_na(f[6]) ? static_cast<float>(field_to_double(f[6])) : -9.0f;
    });
    e.names.finish();
}

// The floor of a whole BESD read: the file's bytes read() into one array.
inline uint64_t read_whole(const std::string& path, size_t bytes) {
    Block<char> to(bytes);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    size_t at = 0;
    while (at < bytes) {
        const ssize_t got = ::read(fd, to.data() + at, std::min<size_t>(bytes - at, size_t{64} << 20));
        if (got <= 0) break;
        at += static_cast<size_t>(got);
    }
    ::close(fd);
    uint64_t sum = 0;  // the bytes are used, so the read is not optimised away
    for (size_t i = 0; i < at; i += 4096) sum += static_cast<unsigned char>(to[i]);
    return sum + at;
}

}  // namespace reference
