#pragma once
// What the shell asks of the Linux desktop: a default handler for a link, and a fresh copy
// of this process.
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace qb::shell {

// Launches the desktop's default handler for a URL already checked by the shell-open rules.
Result<void> launch_default_handler(const std::string& url);

// Checks `url` against the shell-open rules, then launches its handler. The window uses
// this for every address it will not load itself.
Result<void> open_outside(std::string_view url);

// Replaces this process with the program at `executable` (the path read at start-up: after
// an update was renamed over it, /proc/self/exe would still run the replaced program) and the
// same arguments. Returns only when that failed.
Result<void> restart_process(const std::string& executable, const std::vector<std::string>& argv);

} // namespace qb::shell
