// The header lines of the tool outputs as the readers and the SNP scan check
// them. Internal to besd/text.
#pragma once

#include <cstdint>
#include <string>

struct ToolHeader {
    const char* first_word;      // the first field, upper-cased
    const char* reader_message;  // the readers' message for a wrong header
    uint32_t fields;             // the field count required; 0: not checked
    // The names required (upper-cased comparison) at the fields the readers
    // use; null where any name passes. As many as `fields`.
    const char* const* names;
};

extern const ToolHeader kQassocHeader;
extern const ToolHeader kMerlinHeader;
extern const ToolHeader kGemmaHeader;
extern const ToolHeader kBoltHeader;

// Ends the run with the reader's message when the header line does not fit.
void check_tool_header(const ToolHeader& spec, const std::string& header, const std::string& path);
// The same with the given message for a wrong first word (the scan's).
void check_tool_header(const ToolHeader& spec, const std::string& header, const std::string& path,
                       const std::string& first_word_message);
