#include "data/name_map_fill.h"

#include <cstdio>

#include "data/page_warmer.h"

namespace {
// Rows hashed ahead of their insertion, so that the slot each one needs is
// already on its way from memory when its turn comes.
constexpr size_t kAhead = 16;
}  // namespace

NameMapFiller::NameMapFiller(std::vector<std::string>& names, NameMap& map,
                             const char* warning_head, uint64_t suffix_base)
    : names_(names), map_(map), warning_head_(warning_head), suffix_base_(suffix_base) {
    map_.clear();
    thread_ = std::thread([this] { run(); });
}

NameMapFiller::~NameMapFiller() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void NameMapFiller::rows_ready(size_t n, size_t expected_rows) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready_ = n;
        if (expected_ == 0) expected_ = expected_rows;
    }
    work_.notify_one();
}

void NameMapFiller::wait_idle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return entered_ == ready_ || error_; });
}

void NameMapFiller::finish() {
    rows_ready(names_.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    std::fputs(warnings_.c_str(), stdout);
    warnings_.clear();
}

void NameMapFiller::run() {
    size_t reserved = 0;
    PageWarmer warmer;  // of the map's entries, once they are reserved
    size_t warm_from = 0;
    try {
        for (;;) {
            size_t from, to, expected;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_.wait(lock, [this] { return ready_ > entered_ || stop_; });
                if (ready_ == entered_) return;  // stopped with nothing left
                from = entered_;
                to = ready_;
                expected = expected_;
            }
            if (expected > reserved) {
                warmer.stop();
                map_.reserve(expected);
                reserved = expected;
                warm_from = map_.size();
                warmer.add(map_.begin(), warm_from * sizeof(NameMap::value_type),
                           map_.capacity() * sizeof(NameMap::value_type), sizeof(NameMap::value_type));
                warmer.start();
            }
            // Each row adds one entry; past the capacity the entries move.
            if (map_.size() + (to - from) > map_.capacity()) warmer.stop();
            enter_rows(from, to);
            warmer.rows_read(map_.size() - warm_from);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                entered_ = to;
            }
            idle_.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
        }
        idle_.notify_all();
    }
}

void NameMapFiller::enter_rows(size_t from, size_t to) {
    uint64_t hashes[kAhead];
    const size_t n = to - from;
    for (size_t k = 0; k < n + kAhead; ++k) {
        if (k >= kAhead) {
            const size_t row = from + k - kAhead;
            std::string& name = names_[row];
            if (!map_.emplace_hashed(hashes[row % kAhead], name, static_cast<int>(row)).second) {
                warnings_ += warning_head_;
                warnings_ += "\"" + name + "\" ";
                name += "_" + std::to_string(row + suffix_base_);
                warnings_ += "has been changed to \"" + name + "\".\n";
                map_.emplace(name, static_cast<int>(row));
            }
        }
        if (k < n) {
            hashes[(from + k) % kAhead] = NameMap::hash_of(names_[from + k]);
            map_.prefetch(hashes[(from + k) % kAhead]);
        }
    }
}
