// The set of (probe, SNP) pairs already read from a QTL table, to refuse a
// second row for one pair.
//
// Tools write a probe's rows together, so while every probe's rows form one
// run a pair repeats only inside the current probe's run, and the SNP's last
// probe tells it: one word per SNP and no per-row memory. The first row of a
// probe met before, outside its run, turns the set into a hash set of all pairs
// so far (the caller replays them), which then holds every later pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PairSet {
  public:
    // Enters the pair; false when it was there already. probe_new says the
    // probe has no earlier row. replay(emit) must call emit(probe, snp) for every
    // pair entered before (it runs at most once).
    template <class Replay>
    bool insert(uint32_t probe, uint32_t snp, bool probe_new, Replay&& replay) {
        if (!hashed_) {
            if (probe == current_ || probe_new) {
                current_ = probe;
                if (snp >= last_probe_.size()) last_probe_.resize(snp + size_t{1} + snp / 2, 0);
                if (last_probe_[snp] == probe + uint64_t{1}) return false;
                last_probe_[snp] = static_cast<uint32_t>(probe + 1);
                return true;
            }
            start_hashing();
            replay([this](uint32_t p, uint32_t s) { insert_key(key_of(p, s)); });
        }
        return insert_key(key_of(probe, snp));
    }
    bool hashed() const { return hashed_; }

  private:
    static uint64_t key_of(uint32_t probe, uint32_t snp) { return (uint64_t{probe} << 32) | snp; }
    void start_hashing();
    bool insert_key(uint64_t key);
    void grow();

    bool hashed_ = false;
    uint32_t current_ = UINT32_MAX;
    std::vector<uint32_t> last_probe_;  // per SNP: its last probe + 1, 0 for none
    std::vector<uint64_t> slots_;
    uint64_t used_ = 0;
};
