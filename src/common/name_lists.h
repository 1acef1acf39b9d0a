// List-file readers and the narrowing of a name map with its include list.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"

// Empties names, prints "Reading a list of KIND from [FILE].", then appends the
// first word of each non-blank line. Throws "Error: can not open the file [FILE]
// to read." when the file cannot be opened.
void read_name_list(const std::string& file, std::vector<std::string>& names, const std::string& kind);
// Empties keys, then appends "FID:IID" for each individual (the IID may start the
// next line); the rest of the IID's line is ignored. Throws as read_name_list.
void read_fid_iid_list(const std::string& file, std::vector<std::string>& keys);
// Keeps in map only the listed names; include becomes the kept rows ascending.
void keep_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include);
// Drops the listed names from map; include becomes the remaining rows ascending.
void remove_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include);
// The same two operations for the LD reference's SNP table.
void keep_ld_snp_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include);
void remove_ld_snp_map_entries(const std::vector<std::string>& names, NameMap& map, std::vector<int>& include);
