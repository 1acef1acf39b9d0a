/*
 * Checks a list of .besd data sets before a merge, then serves their values probe by probe. A
 * first pass opens each file in list order, validates it against its table row counts, and records
 * its format and entry tally. The reader later opens a file again on first use, insists that its
 * format still matches that record, and fills two shared buffers that the returned pointers look
 * into, so one read overwrites the last. Callers finish with a probe's values and maps, then call
 * end_probe, which releases the data sets no later probe needs.
 */
#include "besd/merge/merge_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/binary_io.h"
#include "common/error.h"
#include "data/summary_io.h"

namespace {
// Word 0 files: the stored floats other than -9 (|x + 9| in single precision above 1e-6).
uint64_t count_present_floats(BinaryReader& r, const BesdLayout& l) {
    // The body passes through one buffer of 262144 floats (1 MiB), so memory use doesn't grow with
    // the file.
    std::vector<float> chunk(uint64_t{1} << 18);
    uint64_t left = 2 * l.snp_count * l.probe_count, present = 0;  // the checked size holds them
    r.seek(l.body_offset);
    while (left > 0) {
        const uint64_t n = std::min<uint64_t>(left, chunk.size());
        r.read_f32s(chunk.data(), n, "values");
        // Floats near -9 lie about 9.5e-7 apart, so the direct neighbours of -9 still count as
        // missing and the second ones (about 1.9e-6 away) as present. A NaN fails the comparison
        // and isn't counted.
        for (uint64_t i = 0; i < n; ++i) present += static_cast<double>(std::fabs(chunk[i] + 9.0f)) > 1e-6;
        left -= n;
    }
    return present;
}

// A dense header stating -9 SNPs or probes is refused before the count check.
void check_dense_counts(BinaryReader& r, const std::string& path) {
    if (r.size() < 16) return;  // the size check reports it
    // The two counts are the 4-byte words at bytes 8 and 12, hence the 16-byte minimum above.
    r.seek(8);
    const int32_t snps = r.read_i32("BESD header"), probes = r.read_i32("BESD header");
    if (snps == -9 || probes == -9) fail_stdout("ERROR: File is ruined " + path + "\n");
}

// sample_size carries the size agreed so far from one input to the next, so a conflict shows up at
// the first file that disagrees with an earlier one.
MergeInput check_one(const std::string& prefix, uint64_t snp_lines, uint64_t probe_lines, int32_t& sample_size) {
    MergeInput in;
    in.prefix = prefix;
    in.snp_lines = snp_lines;
    in.probe_lines = probe_lines;
    const std::string path = prefix + ".besd";
    BinaryReader r;
    if (!r.open(path)) fail_stdout("ERROR: Couldn't open file " + path + "\n");
    const int32_t word = read_besd_word_or_fail(r);
    in.format = besd_format_of_word(word);
    // An unknown word would otherwise count no entry and give empty probes.
    if (in.format == BesdFormat::Unsupported)
        fail_stdout(format_text("ERROR: %s is not a BESD file: its format word %d is none of the known ones.\n",
                                path.c_str(), word));
    // Must come before check_besd, so that a header with -9 counts gets this message and not one
    // about counts that don't match.
    if (in.format == BesdFormat::Dense) check_dense_counts(r, path);
    BesdLayout l;
    check_besd(r, snp_lines, probe_lines, l);
    if (in.format == BesdFormat::Dense || in.format == BesdFormat::Sparse) {
        // An unknown size (-9) agrees with anything: headers of -9, 500, -9 pass and leave 500,
        // while 500 then 600 ends the run. Files of other formats take no part in the comparison.
        if (l.sample_size != -9 && sample_size != -9 && l.sample_size != sample_size)
            fail_stdout("ERROR: You are trying merge BESD files with different sample sizes.\n");
        if (l.sample_size != -9) sample_size = l.sample_size;
    }
    // A sparse file's value count covers betas and SEs alike, so half of it is the number of
    // pairs: 10 values give 5 entries.
    if (besd_format_is_sparse(in.format))
        in.entries = l.value_count / 2;
    else if (in.format == BesdFormat::Dense)
        in.entries = snp_lines * probe_lines / 2;  // bounded by the checked file size
    else
        in.entries = count_present_floats(r, l) / 2;
    return in;
}
}  // namespace

std::vector<MergeInput> check_merge_inputs(const std::vector<std::string>& prefixes, const MergeSnpUnion& snps,
                                           const MergeProbeUnion& probes, bool geno_uni, int32_t& sample_size) {
    std::vector<MergeInput> inputs;
    // Whatever the caller passed in is discarded; it stays -9 if no header states a size.
    sample_size = -9;
    for (size_t f = 0; f < prefixes.size(); ++f) {
        // With geno_uni every file is checked against the row count of the single .esi, kept at
        // index 0.
        const uint64_t snp_lines = geno_uni ? snps.esi_lines.at(0) : snps.esi_lines.at(f);
        inputs.push_back(check_one(prefixes[f], snp_lines, probes.epi_lines.at(f), sample_size));
    }
    return inputs;
}

// The sparse count is added to and not reset, so the caller must initialise it.
uint64_t tally_besd_inputs(const std::vector<MergeInput>& inputs, int32_t& sparse_input_count) {
    uint64_t total = 0;
    for (const MergeInput& in : inputs) {
        total += in.entries;
        if (besd_format_is_sparse(in.format)) ++sparse_input_count;
    }
    return total;
}

void check_merge_formats(const std::vector<MergeInput>& inputs, MergeFormats formats) {
    for (const MergeInput& in : inputs) {
        const BesdFormat f = in.format;
        const bool current = f == BesdFormat::Dense || f == BesdFormat::Sparse || f == BesdFormat::LegacyDense ||
                             f == BesdFormat::LegacySparse;
        const bool sparse = f == BesdFormat::Sparse || f == BesdFormat::LegacySparse;
        const std::string head = "ERROR: the storage of " + in.prefix + ".besd cannot be merged this way.\n";
        // MergeFormats::Any matches neither this test nor the next, so it refuses nothing here.
        if (formats == MergeFormats::Current && !current)
            fail_stdout(head +
                        "Your file is in the old sparse format. please first re-make it by --beqtl-summary and "
                        "--make-besd.\n");
        if (formats == MergeFormats::CurrentSparse && !sparse)
            fail_stdout(head +
                        "Your file is in dense format or in old sparse format. please first re-make it by "
                        "--beqtl-summary and --make-besd.\n");
    }
}

// An open data set's checked file.
struct MergeReads::File {
    BinaryReader reader;
    BesdLayout layout;
};

// The inputs, SNP union and probe union are held by reference and must outlive this object.
MergeReads::MergeReads(const std::vector<MergeInput>& inputs, const MergeSnpUnion& snps, const MergeProbeUnion& probes,
                       bool geno_uni)
    : inputs_(inputs),
      snps_(snps),
      probes_(probes),
      geno_uni_(geno_uni),
      last_probe_(inputs.size(), 0),
      files_(inputs.size()),
      line_(inputs.size()),
      sign_(inputs.size()),
      same_alleles_(inputs.size(), 0),
      line_shift_(inputs.size(), -1) {
    // Probes are walked in ascending order, so the last assignment wins: a data set held by probes
    // 0, 3 and 7 ends with 7.
    for (size_t p = 0; p < probes.probes.size(); ++p)
        for (uint32_t f : probes.probes[p].files) last_probe_[f] = p;
}

// Defined here because destroying the unique_ptr members needs the complete File type, which the
// header only declares.
MergeReads::~MergeReads() = default;

// Returns the file already open, or builds the row maps and opens it. With geno_uni the maps stay
// empty, as the accessors then use the union's line_of_row.
MergeReads::File& MergeReads::open(uint32_t f) {
    if (files_[f]) return *files_[f];
    const MergeInput& input = inputs_[f];
    if (!geno_uni_) {
        read_merge_row_map(snps_, f, line_[f], sign_[f]);
        const std::vector<uint32_t>& line = line_[f];
        const std::vector<int8_t>& sign = sign_[f];
        same_alleles_[f] = std::all_of(sign.begin(), sign.end(), [](int8_t s) { return s == 1; });
        bool shifted = !line.empty();
        for (size_t r = 1; r < line.size() && shifted; ++r) shifted = line[r] == line[r - 1] + 1;
        line_shift_[f] = shifted ? static_cast<int64_t>(line[0]) : -1;
    }
    auto file = std::make_unique<File>();
    const std::string path = input.prefix + ".besd";
    if (!file->reader.open(path)) fail_stdout("ERROR: Couldn't open file " + path + "\n");
    check_besd(file->reader, input.snp_lines, input.probe_lines, file->layout, false);
    if (file->layout.format != input.format)
        fail_stdout("ERROR: the file " + path + " changed while the merge was running.\n");
    // Stored last, so files_[f] is non-null only for a file that passed its checks and has its
    // maps ready.
    files_[f] = std::move(file);
    return *files_[f];
}

const StoredProbe& MergeReads::read(size_t probe, size_t holder) {
    const MergeProbe& p = probes_.probes[probe];
    const uint32_t f = p.files[holder], row = p.epi_rows[holder];
    File& in = open(f);
    if (besd_format_is_sparse(in.layout.format)) {
        read_sparse_probe(in.reader, in.layout, row, rows_, values_);
        // rows_ has an entry for each beta and each SE, so n is half its size; values_ holds n
        // betas followed by n SEs.
        const uint64_t n = rows_.size() / 2;
        stored_ = {false, n, rows_.data(), values_.data(), values_.data() + n};
    } else {
        const uint64_t s = in.layout.snp_count;
        values_.resize(2 * s);
        read_dense_probe(in.reader, in.layout, row, values_.data(), values_.data() + s);
        stored_ = {true, s, nullptr, values_.data(), values_.data() + s};
    }
    return stored_;
}

const StoredProbe& MergeReads::read_for_count(size_t probe, size_t holder, CountNeeds needs) {
    const MergeProbe& p = probes_.probes[probe];
    File& in = open(p.files[holder]);
    // A dense file has no stored pair count: which pairs are present shows only in the SEs, so the
    // whole probe is read.
    if (!besd_format_is_sparse(in.layout.format)) return read(probe, holder);
    const uint32_t row = p.epi_rows[holder];
    switch (needs) {
        case CountNeeds::RowsAndSes:
            read_sparse_probe_rows_and_ses(in.reader, in.layout, row, rows_, values_);
            // Here rows_ holds the beta rows alone, so its size is n without halving.
            stored_ = {false, rows_.size(), rows_.data(), values_.data(), values_.data()};
            break;
        case CountNeeds::PairCount: {
            uint64_t n = 0;
            sparse_pairs(probe, holder, n);
            // The null pointers mean that only n may be used; iterating over this result would
            // dereference null.
            stored_ = {false, n, nullptr, nullptr, nullptr};
            break;
        }
    }
    return stored_;
}

bool MergeReads::sparse_pairs(size_t probe, size_t holder, uint64_t& n) {
    const MergeProbe& p = probes_.probes[probe];
    File& in = open(p.files[holder]);
    if (!besd_format_is_sparse(in.layout.format)) return false;
    const uint32_t row = p.epi_rows[holder];
    // Must precede the offset lookup, which would otherwise index past the table.
    if (row >= in.layout.probe_count) in.reader.fail("probe index beyond the probes of the file");
    // Each probe has two columns, betas then SEs, so the distance between their starts is the pair
    // count. With offsets 0, 5, 10, 13, 16, row 1 gives 13 - 10 = 3.
    n = in.layout.column_offsets[2 * row + 1] - in.layout.column_offsets[2 * row];
    return true;
}

// Call it after sparse_pairs has returned true, with room for 2n floats: the format isn't tested
// here. The values bypass values_, but rows_ is overwritten, which ends the validity of an earlier
// read's rows.
const uint32_t* MergeReads::read_into(size_t probe, size_t holder, float* values) {
    const MergeProbe& p = probes_.probes[probe];
    File& in = open(p.files[holder]);
    read_sparse_probe_rows(in.reader, in.layout, p.epi_rows[holder], rows_);
    read_sparse_probe_values(in.reader, in.layout, p.epi_rows[holder], values);
    return rows_.data();
}

void MergeReads::input_alleles(uint32_t f, uint32_t row, std::string& a1, std::string& a2) const {
    EqtlData e;
    const std::string file = inputs_[f].prefix + ".esi";
    read_esi_file(e, file, false);
    // The .esi is loaded afresh and may have shrunk since the merge began, so the row is checked
    // before it is used as an index.
    if (row >= e.snp_num) fail_stdout("ERROR: the file " + file + " changed while the merge was running.\n");
    a1 = e.snp_allele1[row];
    a2 = e.snp_allele2[row];
}

// Pointers from lines() and allele_signs() for a data set closed here become invalid.
void MergeReads::end_probe(size_t probe) {
    for (uint32_t f : probes_.probes[probe].files) {
        if (last_probe_[f] != probe) continue;
        files_[f].reset();
        // Swapping with an empty vector gives the memory back, whereas clear() would keep the
        // capacity for every data set already finished.
        std::vector<uint32_t>().swap(line_[f]);
        std::vector<int8_t>().swap(sign_[f]);
        same_alleles_[f] = 0;
        line_shift_[f] = -1;
    }
}

size_t MergeReads::open_count() const {
    return static_cast<size_t>(std::count_if(files_.begin(), files_.end(), [](const auto& o) { return o != nullptr; }));
}
