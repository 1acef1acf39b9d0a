/*
 * Decides which of a probe's entries are kept, in one forward scan over entries sorted by
 * chromosome and position. Each entry with a usable SE is taken as cis, as the top of a trans
 * region, as a single other entry, or left out. A region top starts a walk both ways that keeps
 * neighbours, absorbs other entries kept earlier and may join the region before it; the scan then
 * resumes behind it. The bookkeeping must add up to the number kept before the summary line is
 * written. The outer functions wrap this scan for callers that append, sort or write to a file.
 */
#include "besd/text/cis_trans_selection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "besd/text/text_key_set.h"
#include "common/chi_square.h"
#include "common/error.h"
#include "common/name_map.h"
#include "common/value_text.h"
#include "data/besd_write.h"

namespace {

// One call of the selection: the probe's entries and the bookkeeping of what
// is kept (cis list, other map, trans regions).
class Selection {
  public:
    // The p-values, names and marks live in thread-local storage that each construction resets, so
    // a thread may have only one Selection in use at a time. The references to probe, entries and
    // settings must outlive it.
    Selection(std::vector<int32_t>& kept, const TextProbe& probe, const std::vector<TextEntry>& entries,
              const SelectionSettings& s, const EntryNameNumbers* numbers)
        : kept_(kept),
          probe_(probe),
          e_(entries),
          s_(s),
          p_(scratch_p()),
          kept_names_(scratch_names()),
          numbers_(numbers) {
        p_.assign(entries.size(), std::numeric_limits<double>::quiet_NaN());
        if (numbers) {
            // A new mark for this call; the slots of numbers not met yet hold less.
            std::vector<uint32_t>& marks = scratch_marks();
            if (marks.size() < numbers->count) marks.resize(numbers->count, 0);
            // Raising the mark forgets all names of the last call without clearing the slots. When
            // the counter wraps to 0, old marks could match again, so the slots are zeroed and
            // counting restarts at 1.
            if (++mark_ == 0) std::fill(marks.begin(), marks.end(), 0), mark_ = 1;
        } else {
            kept_names_.clear();
        }
        low_ = std::max<int64_t>(0, int64_t{probe.bp} - s.cis_window_bp);
        // Bounds are 64-bit so that position plus window cannot overflow. A probe at 1500000 with
        // a window of 2000000 gets 0 to 3500000; with the lower bound held at 0, an entry at a
        // negative position is never cis.
        high_ = int64_t{probe.bp} + s.cis_window_bp;
    }
    void run();
    void check() const;
    void append_summary(std::string& summary) const;

  private:
    bool valid(size_t i) const { return !besd_se_is_missing(e_[i].se); }
    // The entry's p-value, computed when first asked for (cis entries need none).
    double p(size_t i) {
        // NaN marks a value not computed yet. A p that itself comes out as NaN is computed again
        // at each request and passes no threshold, since comparisons with NaN are false.
        if (std::isnan(p_[i])) {
            // The quotient in single precision, its square in double.
            const double z = static_cast<double>(e_[i].beta / e_[i].se);
            p_[i] = chi_square_p_value(z * z, 1.0);
        }
        return p_[i];
    }
    bool is_cis(size_t i) const { return e_[i].chr == probe_.chr && low_ <= e_[i].bp && e_[i].bp <= high_; }
    // True when the entry's name was not kept yet: it is kept now.
    bool enters(size_t i) {
        // This changes state, so callers test it last, after the conditions that could still
        // reject the entry.
        if (!numbers_) return kept_names_.insert(e_[i].snp);
        uint32_t& m = scratch_marks()[(*numbers_->number)[i]];
        if (m == mark_) return false;
        m = mark_;
        return true;
    }
    void keep(size_t i) { kept_.push_back(static_cast<int32_t>(i)); }
    size_t grow_region(size_t top);
    void report_cis(size_t i);

    std::vector<int32_t>& kept_;
    const TextProbe& probe_;
    const std::vector<TextEntry>& e_;
    const SelectionSettings& s_;
    // The p-values and the kept names use storage kept from probe to probe.
    static std::vector<double>& scratch_p() {
        static thread_local std::vector<double> p;
        return p;
    }
    static TextKeySet& scratch_names() {
        static thread_local TextKeySet names;
        return names;
    }
    // Per name number, the mark of the last call that kept the name.
    static std::vector<uint32_t>& scratch_marks() {
        static thread_local std::vector<uint32_t> marks;
        return marks;
    }
    static thread_local uint32_t mark_;
    std::vector<double>& p_;
    int64_t low_ = 0, high_ = 0;
    TextKeySet& kept_names_;
    const EntryNameNumbers* numbers_;
    // Its entries are in kept_ already; the map serves to count them and to find those a later
    // region takes over.
    NameMap other_;  // other entries no region has absorbed
    std::vector<size_t> cis_;
    std::vector<SummaryRegion> regions_;
};

thread_local uint32_t Selection::mark_ = 0;

void Selection::run() {
    for (size_t i = 0; i < e_.size(); ++i) {
        // The cis test comes first, so a cis entry never starts a region however small its p.
        // Reported cis entries skip the name check, so a repeated name is reported each time.
        if (!valid(i)) continue;
        if (is_cis(i)) {
            if (s_.drop_and_report_cis) {
                report_cis(i);
            } else if (enters(i)) {
                keep(i);
                cis_.push_back(i);
            }
        } else if (!s_.cis_only && p(i) <= s_.trans_p) {
            // The loop's own increment moves past the returned index, so entries the region has
            // kept are not scanned again.
            i = grow_region(i);
        } else if (!s_.cis_only && p(i) < s_.other_p && enters(i)) {
            keep(i);
            other_.emplace(e_[i].snp, static_cast<int>(i));
        }
    }
}

// Builds the region around the top entry; returns the index the scan goes on after.
size_t Selection::grow_region(size_t top) {
    const int64_t w = s_.trans_window_bp;
    const int32_t chr = e_[top].chr;
    int64_t top_bp = e_[top].bp;
    uint64_t count = 0;
    if (enters(top)) keep(top), ++count;
    // These bounds stand only if the walk meets no valid neighbour on that side; otherwise the
    // last one met sets the edge. With a top at 5000000 and a window of 1000000, left is 4000000,
    // but 4700000 if the only earlier neighbour lies there.
    int64_t left = std::max<int64_t>(0, top_bp - w), right = top_bp + w;
    bool merged = false;
    for (size_t k = top; k-- > 0;) {
        if (e_[k].chr != chr || top_bp - e_[k].bp > w) break;
        if (!valid(k)) continue;
        // Regions are built in ascending order, so only the latest can reach back to this entry.
        // Its count is added here and the walk ends, as what lies further back was handled when
        // that region grew.
        if (!regions_.empty() && regions_.back().chr == chr && static_cast<int64_t>(regions_.back().end) >= e_[k].bp) {
            count += regions_.back().snp_count;
            merged = true;
            break;
        }
        if (is_cis(k)) {
            left = e_[k].bp;
            break;
        }
        auto other = other_.find(e_[k].snp);
        if (other != other_.end()) {
            // The entry stays in kept_; only its count moves from the other entries to the region,
            // which keeps the total in check() unchanged.
            other_.erase(other);
            ++count;
        } else if (enters(k)) {
            keep(k);
            ++count;
        }
        left = e_[k].bp;
    }
    size_t last = top;
    for (size_t k = top + 1; k < e_.size(); ++k) {
        if (e_[k].chr != chr || e_[k].bp - top_bp > w) break;
        if (!valid(k)) continue;
        if (is_cis(k)) {
            right = e_[k].bp;
            break;
        }
        if (enters(k)) {
            keep(k);
            ++count;
            last = k;
            // With a window of 1000000 and a top at 5000000, a newly kept entry at 5800000 below
            // the threshold extends the reach to 6800000. The backward walk is over by then, so
            // moving top_bp affects only this loop.
            if (p(k) < s_.trans_p) top_bp = e_[k].bp;  // the window moves on with the region
        }
        right = e_[k].bp;
    }
    auto bound = [](int64_t v) { return static_cast<uint64_t>(std::max<int64_t>(0, v)); };
    // A merged region keeps its old start, and count already includes its former entries, so it
    // replaces the stored number instead of being added.
    if (merged) {
        regions_.back().end = bound(right);
        regions_.back().snp_count = count;
    } else {
        regions_.push_back({chr, bound(left), bound(right), count});
    }
    return last;
}

void Selection::report_cis(size_t i) {
    const TextEntry& t = e_[i];
    auto text = [](const char* s) { return std::string(s ? s : "NA"); };
    const std::string row = text(t.snp) + "\t" + int_to_string(t.chr) + "\t" + int_to_string(t.bp) + "\t" + text(t.a1) +
                            "\t" + text(t.a2) + "\t" + float_to_string(t.freq) + "\t" + text(probe_.probe_id) + "\t" +
                            int_to_string(probe_.chr) + "\t" + int_to_string(probe_.bp) + "\t" + text(probe_.gene) +
                            "\t" + char_to_string(probe_.orientation) + "\t" + float_to_string(t.beta) + "\t" +
                            float_to_string(t.se) + "\t" + double_to_sci_string(p(i)) + "\n";
    // The row ends in a newline of its own, so on standard output a blank line follows it, while
    // the log gets the row alone.
    if (s_.technical_log) s_.technical_log->write(row);
    std::printf("%s\n", row.c_str());
}

void Selection::check() const {
    uint64_t in_regions = 0;
    for (const SummaryRegion& r : regions_) in_regions += r.snp_count;
    // For example, 3 cis entries, 2 others and one region of 4 require 9 kept indices.
    if (kept_.size() != cis_.size() + other_.size() + in_regions)
        fail_stdout("Something is wrong with this selection methold. Please report this bug.\n");
}

void Selection::append_summary(std::string& summary) const {
    SummaryLine line;
    line.probe_id = probe_.probe_id ? probe_.probe_id : "";
    line.probe_chr = probe_.chr;
    line.probe_bp = probe_.bp;
    line.cis_count = cis_.size();
    if (!cis_.empty()) {
        // Cis entries are collected in scan order, so front and back hold the lowest and highest
        // position.
        line.cis_first_bp = e_[cis_.front()].bp;
        line.cis_last_bp = e_[cis_.back()].bp;
    }
    line.regions = &regions_;
    line.other_count = other_.size();
    append_selection_summary_line(summary, line);
}

}  // namespace

void select_cis_trans_other_snps(std::vector<int32_t>& kept, const TextProbe& probe,
                                 const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                 std::string& summary, const EntryNameNumbers* numbers) {
    // check() compares the whole size of the list with this probe's counts, so when kept already
    // holds indices the selection fills a list of its own, which is appended afterwards.
    const size_t before = kept.size();
    std::vector<int32_t> mine;
    Selection sel(before == 0 ? kept : mine, probe, entries, settings, numbers);
    sel.run();
    sel.check();
    sel.append_summary(summary);
    if (before != 0) kept.insert(kept.end(), mine.begin(), mine.end());
}

void select_cis_trans_other_snps(std::vector<int32_t>& kept, const TextProbe& probe,
                                 const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                 FileWriter& summary) {
    std::string line;
    select_cis_trans_other_snps(kept, probe, entries, settings, line);
    summary.write(line);
}

SelectionSettings selection_settings_of_options(int cis_wind_kb, int trans_wind_kb, float trans_p, float other_p) {
    auto window_bp = [](int kb) {
        // The product is formed in 64 bits before capping: 2147484 Kb would be 2147484000 bp and
        // becomes 2147483647.
        return static_cast<int32_t>(std::min<int64_t>(int64_t{kb} * 1000, std::numeric_limits<int32_t>::max()));
    };
    SelectionSettings s;
    s.cis_window_bp = window_bp(cis_wind_kb);
    s.trans_window_bp = window_bp(trans_wind_kb);
    s.trans_p = static_cast<double>(trans_p);
    s.other_p = static_cast<double>(other_p);
    return s;
}

void select_entries_in_stored_order(std::vector<int32_t>& kept, const TextProbe& probe,
                                    const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                    std::string& summary, const EntryNameNumbers* numbers) {
    kept.clear();
    select_cis_trans_other_snps(kept, probe, entries, settings, summary, numbers);
    // The backward walk of a region keeps indices in descending order, so a top at 5 may give 5,
    // 4, 3, 6. Lists without such a walk are often in order already and skip the sort.
    if (!std::is_sorted(kept.begin(), kept.end())) std::sort(kept.begin(), kept.end());
}

void select_entries_in_stored_order(std::vector<int32_t>& kept, const TextProbe& probe,
                                    const std::vector<TextEntry>& entries, const SelectionSettings& settings,
                                    FileWriter& summary) {
    std::string line;
    select_entries_in_stored_order(kept, probe, entries, settings, line);
    summary.write(line);
}
