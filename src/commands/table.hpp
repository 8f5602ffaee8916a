#pragma once
// Every native command the page may invoke, in one table. Each concern exposes its
// command bodies; this file only names them.
#include <vector>

#include "core/command_table.hpp"

namespace qb {

std::vector<Command> all_commands();

} // namespace qb
