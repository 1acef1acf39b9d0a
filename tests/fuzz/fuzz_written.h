// The check that a run which ended well left a sound data set: its tables
// accepted by the strict readers, at least one stored pair (the analyses
// refuse a data set without values), and every stored pair finite with a
// positive standard error. Off by default; ZOX_FUZZ_SOUND=1 turns a data set that is
// not sound into a crash (with what was wrong on stderr), so that the fuzzer
// keeps the input.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/error.h"
#include "data/besd_stream.h"
#include "data/summary_data.h"
#include "data/summary_io.h"

namespace fuzz {

inline bool sound_checks_on() {
    static const bool on = [] {
        const char* v = std::getenv("ZOX_FUZZ_SOUND");
        return v && v[0] == '1';
    }();
    return on;
}

[[noreturn]] inline void unsound(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "unsound output %s: %s\n", file.c_str(), what.c_str());
    std::abort();
}

// How the tables must read: by the rules of every reader of a data set, or by
// those of the updates, which take a missing chromosome or position (the data sets of
// formats without positions wait for them).
enum class Tables { Strict, PositionsMissing };

// The .esi and .epi read (either may be skipped with an empty name).
inline void check_tables(EqtlData& e, const std::string& esi, const std::string& epi, Tables tables = Tables::Strict) {
    const bool strict = tables == Tables::Strict;
    const std::string* file = &esi;
    try {
        const TableReadRules rules = strict ? TableReadRules{} : kUpdateTableRules;
        if (!esi.empty()) read_esi_file(e, esi, false, 1, rules);
        file = &epi;
        if (!epi.empty()) read_epi_file(e, epi, false, rules);
    } catch (const ZoxError& err) {
        unsound(*file, err.what());
    }
}

inline void check_tables(const std::string& esi, const std::string& epi) {
    if (!sound_checks_on()) return;
    EqtlData e;
    check_tables(e, esi, epi);
}

// PREFIX.esi, PREFIX.epi and PREFIX.besd: every pair first (with the tables
// as the updates read them, so that a bad value shows even where a
// table is bad too), then that there is one, then the tables.
inline void check_data_set(const std::string& prefix, Tables tables = Tables::Strict) {
    if (!sound_checks_on()) return;
    EqtlData e;
    check_tables(e, prefix + ".esi", prefix + ".epi", Tables::PositionsMissing);
    const std::string besd = prefix + ".besd";
    uint64_t pairs = 0;
    try {
        BesdProbeReader reader;
        reader.open(e, besd, false);
        for (size_t k = 0; k < reader.probe_count(); ++k) {
            for (const auto& v : reader.read_probe(k)) {
                ++pairs;
                if (std::isfinite(v.beta()) && std::isfinite(v.se()) && v.se() > 0) continue;
                unsound(besd, format_text("probe %s, SNP %s: beta %g, se %g", e.probe_name[e.probe_include[k]].c_str(),
                                          e.snp_name[v.snp()].c_str(), static_cast<double>(v.beta()),
                                          static_cast<double>(v.se())));
            }
        }
        reader.close();
    } catch (const ZoxError& err) {
        unsound(besd, err.what());
    }
    if (pairs == 0) unsound(besd, "no stored pair");
    if (tables == Tables::Strict) check_tables(prefix + ".esi", prefix + ".epi");
}

}  // namespace fuzz
