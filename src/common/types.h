// Small shared type names.
#pragma once

#include <string>
#include <unordered_map>

// Name-to-row map of a table (SNPs, probes, individuals).
using NameMap = std::unordered_map<std::string, int>;
