/*
 * Reads names or family:individual keys from text files and narrows a NameMap by a list of names.
 * The readers split each line into views of its text and copy the words they keep into strings. A
 * narrowing edits the map first and then refills include from what is left, so both hold the same
 * rows on return; the surviving rows keep their numbers.
 */
#include "common/name_lists.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_set>

#include "common/error.h"
#include "common/text_io.h"

namespace {
// White space as the stream word reader sees it.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Appends up to max_words white-space separated words of line to words.
void line_words(std::string_view line, size_t max_words, std::vector<std::string_view>& words) {
    size_t i = 0;
    while (i < line.size() && words.size() < max_words) {
        while (i < line.size() && is_space(line[i])) ++i;
        size_t start = i;
        while (i < line.size() && !is_space(line[i])) ++i;
        // Trailing white space leaves start at the end of the line and adds nothing, so a blank
        // line yields no words. The views point into line and must be copied before its text
        // changes.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
}

void open_list(LineReader& reader, const std::string& file) {
    if (!reader.open(file)) throw_message("Error: can not open the file [" + file + "] to read.");
}

void rebuild_include(const NameMap& map, std::vector<int>& include) {
    include.clear();
    include.reserve(map.size());
    for (const auto& entry : map) include.push_back(entry.second);
    // An erase moves the map's last entry into the gap, so map order need not be row order.
    std::sort(include.begin(), include.end());
}
}  // namespace

void read_name_list(const std::string& file, std::vector<std::string>& names, const std::string& kind) {
    names.clear();
    LineReader reader;
    open_list(reader, file);
    std::printf("Reading a list of %s from [%s].\n", kind.c_str(), file.c_str());
    std::string_view line;
    std::vector<std::string_view> words;
    while (reader.next_line(line)) {
        words.clear();
        line_words(line, 1, words);
        if (!words.empty()) names.emplace_back(words[0]);
    }
}

void read_fid_iid_list(const std::string& file, std::vector<std::string>& keys) {
    keys.clear();
    LineReader reader;
    open_list(reader, file);
    std::string_view line;
    std::vector<std::string_view> words;
    std::string pending_fid;
    bool pending = false;
    while (reader.next_line(line)) {
        words.clear();
        line_words(line, 2, words);
        if (words.empty()) continue;
        // Tested before the word count, so the lines "F1" and "I1 x" give "F1:I1" even though the
        // second line has two words.
        if (pending) {  // the family id ended the previous line
            keys.push_back(pending_fid + ":" + std::string(words[0]));
            pending = false;
        } else if (words.size() == 2) {
            keys.push_back(std::string(words[0]) + ":" + std::string(words[1]));
        } else {
            pending_fid.assign(words[0]);
            pending = true;
        }
    }
    // A family id at the very end with no individual id is dropped.
}

void keep_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include) {
    std::unordered_set<std::string_view> listed(names.begin(), names.end());
    // erase returns the freed place, now holding the former last entry, so the iterator advances
    // only past a kept entry; end() is read again each round because the map shrinks.
    for (auto it = map.begin(); it != map.end();) {
        if (listed.count(it->first))
            ++it;
        else
            it = map.erase(it);
    }
    rebuild_include(map, include);
}

void remove_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include) {
    for (const auto& name : names) map.erase(name);
    rebuild_include(map, include);
}

void keep_ld_snp_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include) {
    keep_map_entries(names, map, include);
}

void remove_ld_snp_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include) {
    remove_map_entries(names, map, include);
}
