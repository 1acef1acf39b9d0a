// The accepted flags, the usage listing and the invalid-flag check.
#include <unordered_set>

#include "app/command_line.h"
#include "common/file_checks.h"

// Holds the list for both usage_listing and is_accepted_flag, built on the first call and shared
// by reference afterwards. The list is kept apart from the option table, and run_program checks it
// before the option scan starts, so a new option has to be added in both places. A name found only
// in the table is refused as invalid. A name found only here passes that check, but parse_options
// then steps over it as a lone word and stops at its value.
const std::vector<std::string>& accepted_flags() {
    // The listing order is part of the usage text.
    static const std::vector<std::string> flags = {
        "--bfile",
        "--gwas-summary",
        "--beqtl-summary",
        "--maf",
        "--keep",
        "--remove",
        "--extract-snp",
        "--exclude-snp",
        "--extract-probe",
        "--extract-outcome-probe",
        "--extract-exposure-probe",
        "--exclude-probe",
        "--exclude-outcome-probe",
        "--exclude-exposure-probe",
        "--eqtl-summary",
        "--ld-upper-limit",
        "--peqtl-heidi",
        "--heidi-min-m",
        "--make-besd",
        "--out",
        "--peqtl-zox",
        "--zox",
        "--cis-wind",
        "--peqtl-trans",
        "--peqtl-cis",
        "--peqtl-other",
        "--efile",
        "--query",
        "--heidi-off",
        "--target-snp",
        "--extract-trait",
        "--thread-num",
        "--besd-flist",
        "--trans-wind",
        "--plot",
        "--eqtl-flist",
        "--zox-format",
        "--merlin-fastassoc-format",
        "--plink-qassoc-format",
        "--gemma-format",
        "--update-freq",
        "--genes",
        "--zox-wind",
        "--zox-file",
        "--recode",
        "--probe-var",
        "--chr",
        "--probe-chr",
        "--snp-chr",
        "--snp",
        "--from-snp",
        "--to-snp",
        "--probe",
        "--from-probe",
        "--to-probe",
        "--snp-wind",
        "--probe-wind",
        "--gene",
        "--from-snp-kb",
        "--to-snp-kb",
        "--from-probe-kb",
        "--to-probe-kb",
        "--extract-single-exposure-probe",
        "--extract-single-outcome-probe",
        "--exclude-single-exposure-probe",
        "--exclude-single-outcome-probe",
        "--gene-list",
        "--set-list",
        "--set-wind",
        "--zox-multi",
        "--qfile",
        "--make-besd-dense",
        "--bolt-assoc-format",
        "--geno-uni",
        "--pzox",
        "--beqtl-qc",
        "--z-thresh",
        "--heidi-mtd",
        "--phet",
        "--descriptive-trans",
        "--descriptive-cis",
        "--meta",
        "--trans",
        "--extract-cis",
        "--rm-technical",
        "--p-technical",
        "--ld-lower-limit",
        "--heidi-max-m",
        "--extract-snp-p",
        "--exclude-snp-p",
        "--matrix-eqtl-format",
        "--fastqtl-nominal-format",
        "--fastqtl-permu-format",
        "--add-n",
        "--show-n",
        "--update-epi",
        "--update-esi",
        "--cis-to-all",
        "--mecs",
        "--pmecs",
        "--mmecs",
        "--sample-overlap",
        "--ld-multi-snp",
        "--extract-target-snp-probe",
        "--extract-snp-probe",
        "--disable-freq-ck",
        "--diff-freq",
        "--diff-freq-prop",
        "--r",
        "--r2",
        "--ld-wind",
        "--bld",
        "--make-bld",
        "--snp-rm",
        "--qtltools-nominal-format",
        "--qtltools-permu-format",
        "--nmecs",
    };
    return flags;
}

// The set is filled from the list on the first call, so later checks are single hash lookups. The
// whole word must match, including case: "--maf" passes but "--maf=0.1" does not.
bool is_accepted_flag(const std::string& word) {
    static const std::unordered_set<std::string> set(accepted_flags().begin(), accepted_flags().end());
    return set.count(word) != 0;
}

std::string usage_listing() {
    std::string text = "flags include:\n";
    const std::vector<std::string>& flags = accepted_flags();
    for (size_t i = 0; i < flags.size(); ++i) {
        // Breaks the line before the fifth, ninth and further fourth steps; the test i > 0 keeps
        // an empty line from following the heading.
        if (i > 0 && i % 4 == 0) text += '\n';
        text += flags[i];
        // The last flag gets its comma too, so the text ends in a comma and a line break.
        text += ',';
    }
    text += '\n';
    return text;
}

// The result points into words, so it is valid only while that vector lives unchanged. Values are
// tested like flags, so a value that begins with "--" is reported unless it is itself an accepted
// flag. Words such as "-x" pass here and are left to parse_options.
const std::string* first_invalid_flag(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (has_prefix(word, "--") && !is_accepted_flag(word)) return &word;
    return nullptr;
}
