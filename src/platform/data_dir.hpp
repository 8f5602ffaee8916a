#pragma once
// Where the application keeps the little it stores between runs on this computer.
#include <filesystem>

#include "core/result.hpp"

namespace qb::platform {

// The application's own folder under the user's data directory (not created here).
Result<std::filesystem::path> user_data_dir();

} // namespace qb::platform
