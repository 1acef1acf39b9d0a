// The sparse BESD body streamed through scratch files (see besd_write.h).
#include <algorithm>
#include <cinttypes>

#include "besd/make/besd_write.h"
#include "common/error.h"
#include "data/besd_format.h"

// probe_end_ starts with 0 so that probe p owns the pairs from probe_end_[p] up to probe_end_[p +
// 1].
StreamedSparseBesdWriter::StreamedSparseBesdWriter(uint64_t snp_count, uint64_t probe_count,
                                                   const std::string& scratch_folder)
    : snp_count_(snp_count), probe_count_(probe_count) {
    probe_end_.reserve(probe_count + 1);
    probe_end_.push_back(0);
    rows_.open(scratch_folder);
    values_.open(scratch_folder);
}

// Moves the pairs gathered for the current probe to the scratch files and empties the buffers for
// the next one. A probe without pairs still needs its call: it repeats the last end and so keeps
// its place in the probe order.
void StreamedSparseBesdWriter::end_probe() {
    if (probes_done() >= probe_count_)
        fail_stdout("ERROR: more probes than the " + std::to_string(probe_count_) +
                    " of the data set. Please report this bug.\n");
    const uint64_t n = snps_.size();
    // The rows once (write() repeats them for the SE half), the betas then the SEs.
    rows_.write(snps_.data(), 4 * n);
    values_.write(betas_.data(), 4 * n);
    values_.write(ses_.data(), 4 * n);
    probe_end_.push_back(probe_end_.back() + n);
    snps_.clear();
    betas_.clear();
    ses_.clear();
}

namespace {
// Copies in chunks of at most 4 MiB, so memory stays bounded whatever the file size. The scratch
// file is closed afterwards and can be copied only once.
void copy_scratch(ScratchFile& from, FileWriter& out) {
    std::vector<char> chunk(std::min<uint64_t>(from.size(), uint64_t{1} << 22));
    from.rewind();
    for (uint64_t left = from.size(); left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, chunk.size());
        from.read(chunk.data(), n);
        out.write(chunk.data(), n);
        left -= n;
    }
    from.close();
}
}  // namespace

// Needs end_probe() to have run for the last probe, with no pairs left over. It works once: rows_
// is closed here, so a second call stops at the check.
void StreamedSparseBesdWriter::write(FileWriter& out, int32_t sample_size) {
    if (probes_done() != probe_count_ || !snps_.empty() || !rows_.is_open())
        fail_stdout(format_text("ERROR: %" PRIu64 " of %" PRIu64 " probes completed for %s. Please report this bug.\n",
                                probes_done(), probe_count_, out.path().c_str()));
    write_sparse_besd_head(out, sample_size, snp_count_, probe_end_);
    rows_.rewind();
    std::vector<uint32_t> rows;
    for (uint64_t p = 0; p < probe_count_; ++p) {
        const uint64_t n = probe_end_[p + 1] - probe_end_[p];
        rows.resize(n);
        rows_.read(rows.data(), 4 * n);
        out.write(rows.data(), 4 * n);
        out.write(rows.data(), 4 * n);
    }
    rows_.close();
    // The values already lie in their final order, betas then SEs per probe, so they need no pass
    // by probe.
    copy_scratch(values_, out);
}
