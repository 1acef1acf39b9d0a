// Small shared type names.
#pragma once

#include <string>
#include <unordered_map>

#include "common/name_map.h"
