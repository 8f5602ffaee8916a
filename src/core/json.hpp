#pragma once
#include <nlohmann/json.hpp>

namespace qb {
// Results keep record keys in declared order, so every command answers ordered JSON.
using json = nlohmann::ordered_json;
} // namespace qb
