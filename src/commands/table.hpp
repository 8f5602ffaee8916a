#pragma once
// Every native command the page may invoke, in one table. Each concern exposes its
// command bodies; this file only names them.
#include <vector>

#include "commands/native_state.hpp"
#include "core/command_table.hpp"

namespace qb {

// The rows; a row whose body needs shared state takes it from `state`, which must outlive
// the table.
std::vector<Command> all_commands(NativeState& state);

} // namespace qb
