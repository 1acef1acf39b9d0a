#include "besd/text/tool_headers.h"

#include <string_view>

#include "common/error.h"
#include "data/field_values.h"

namespace {

// GEMMA's 11-column association layout (its -lmm output before logl_H1 was
// added); the fields read are chr, rs, ps, allele1, allele0, af, beta, se and p_wald.
const char* const kGemmaNames[] = {"CHR", "RS",   "PS", "N_MISS", "ALLELE1", "ALLELE0",
                                   "AF",  "BETA", "SE", nullptr,  "P_WALD"};
const char* const kGemmaLayout = "chr rs ps n_miss allele1 allele0 af beta se l_remle p_wald";
// BOLT-LMM's mixed-model layout with both p-values; the last one is read.
const char* const kBoltNames[] = {"SNP",    "CHR",   "BP",   nullptr, "ALLELE1", "ALLELE0",
                                  "A1FREQ", nullptr, "BETA", "SE",    nullptr,   "P_BOLT_LMM"};
const char* const kBoltLayout = "SNP CHR BP GENPOS ALLELE1 ALLELE0 A1FREQ F_MISS BETA SE P_BOLT_LMM_INF P_BOLT_LMM";

std::string upper(std::string_view f) {
    std::string s(f);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

const char* layout_of(const ToolHeader& spec) { return spec.names == kGemmaNames ? kGemmaLayout : kBoltLayout; }

}  // namespace

const ToolHeader kQassocHeader = {"CHR", "ERROR: the headers should start with \"CHR\"", 0, nullptr};
const ToolHeader kMerlinHeader = {"CHR", "ERROR: the headers should start with \"CHR\"", 0, nullptr};
const ToolHeader kGemmaHeader = {"CHR", "ERROR: the headers should start with \"chr\"", 11, kGemmaNames};
const ToolHeader kBoltHeader = {"SNP", "ERROR: the headers should start with \"SNP\"", 12, kBoltNames};

void check_tool_header(const ToolHeader& spec, const std::string& header, const std::string& path) {
    check_tool_header(spec, header, path, std::string(spec.reader_message) + "\n");
}

void check_tool_header(const ToolHeader& spec, const std::string& header, const std::string& path,
                       const std::string& first_word_message) {
    std::string_view f[64];
    const uint32_t n = split_row(header, f, 64);
    if (n == 0 || upper(f[0]) != spec.first_word) fail_stdout(first_word_message);
    if (spec.fields == 0) return;
    bool fits = n == spec.fields;
    for (uint32_t i = 0; fits && i < n; ++i) fits = !spec.names[i] || upper(f[i]) == spec.names[i];
    // Another layout of the same tool would put frequencies or counts where
    // effects are read. Its first word is right, so only the layout is named.
    if (!fits)
        fail_stdout(format_text("ERROR: the header of %s has %u columns (%s); the %u columns %s are required.\n",
                                path.c_str(), n, header.c_str(), spec.fields, layout_of(spec)));
}
