#pragma once
// Where the application keeps the little it stores between runs on this computer.
#include <filesystem>

#include "core/result.hpp"

namespace qb::platform {

// The application's own folder under the user's data directory (not created here).
Result<std::filesystem::path> user_data_dir();

// Makes `dir` (its parents as usual) a folder only this user can enter, mode 0700, and
// tightens what an earlier run left in it: folders to 0700, files to 0600. Links are not
// followed. The web storage that holds the vessel's secrets lives in such a folder.
Result<void> make_private_folder(const std::filesystem::path& dir);

} // namespace qb::platform
