// The SNP-probe pair file: one "SNP probe" pair per line, no header.
#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "common/str_func.h"
#include "common/text_io.h"
#include "data/summary_data.h"
#include "harmonise/name_lookup_internal.h"
#include "harmonise/selection.h"

using namespace harmonise_detail;

// Both outputs are emptied first, so nothing from an earlier file survives. The vector keeps file
// order, which the map, sorted by probe name, cannot give.
void read_snp_probe_pairs(const std::string& file, std::vector<std::string>& probes, SnpProbePairMap& pairs) {
    probes.clear();
    pairs.clear();
    LineReader reader;
    if (!reader.open(file)) fail_stdout(format_text("ERROR: File %s open failed.\n", file.c_str()));
    std::printf("Reading the SNP - probe list from %s ...\n", file.c_str());
    const StrFunc::FieldSeparators seps(", \t\n");
    std::vector<std::string_view> fields;
    std::string_view line;
    while (reader.next_line(line)) {
        StrFunc::split_fields(line, seps, fields);
        if (fields.size() != 2)
            fail_stdout(format_text("ERROR: line %llu doesn't have 2 items.\n",
                                    static_cast<unsigned long long>(reader.line_number())));
        std::string probe(fields[1]);
        // The map is keyed by probe, so one SNP may serve several probes but a probe takes one
        // SNP. The key is copied in, which leaves the local string intact for the error message
        // and for the move below.
        if (!pairs.emplace(probe, std::string(fields[0])).second)
            fail_stdout(format_text("ERROR: Duplicate probe found : %s.\n", probe.c_str()));
        probes.push_back(std::move(probe));
    }
    reader.close();
    std::printf("%ld SNP - probe pairs have been read from %s.\n", as_long(probes.size()), file.c_str());
}

// Listed probes that the data set lacks are passed over without a message, and their entries stay
// in pairs.
void extract_probes_by_snp_probe_pairs(EqtlData& eqtl, const std::string& file, SnpProbePairMap& pairs) {
    std::vector<std::string> probes;
    read_snp_probe_pairs(file, probes, pairs);
    filter_rows(eqtl.probe_include, [&](int r) { return pairs.find(eqtl.probe_name[r]) != pairs.end(); });
    // Sorting must come before unique, which removes only adjacent repeats: rows 7, 2, 7 become 2,
    // 7, 7 and then 2, 7.
    std::sort(eqtl.probe_include.begin(), eqtl.probe_include.end());
    eqtl.probe_include.erase(std::unique(eqtl.probe_include.begin(), eqtl.probe_include.end()),
                             eqtl.probe_include.end());
    std::printf("%ld probes are extracted from [%s].\n", as_long(eqtl.probe_include.size()), file.c_str());
}
