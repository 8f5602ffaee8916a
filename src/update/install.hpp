#pragma once
// Replacing the running program file on Linux, where the application is one executable.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb::update {

// The executable's path, read from /proc/self/exe. Read it at start-up: once the file is
// renamed over, the link names the replaced file "(deleted)".
Result<std::filesystem::path> read_executable_path();

// Writes `bytes` to a 0600 temporary file in the executable's folder, flushes it to disk,
// makes it 0755 and renames it over `executable`. On any failure the old file is left as it
// was and no temporary file remains; a folder that cannot be written gives its sentence.
Result<void> install_executable(const std::filesystem::path& executable, std::string_view bytes);

// Replaces this process with the program at `executable` and the arguments `argv` (argv[0]
// included). Descriptors this process holds are not passed on. Returns only on failure.
Result<void> relaunch(const std::string& executable, const std::vector<std::string>& argv);

// The temporary files install_executable makes start with this.
inline constexpr std::string_view kTempPrefix = ".quaybright-update-";

} // namespace qb::update
