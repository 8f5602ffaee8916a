#include "platform/data_dir.hpp"

#include <cstdlib>
#include <string>

namespace qb::platform {

// $XDG_DATA_HOME/quaybright, else ~/.local/share/quaybright. A relative XDG_DATA_HOME is
// ignored, as the base-directory rules say.
Result<std::filesystem::path> user_data_dir()
{
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / "quaybright";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "share" / "quaybright";
    return fail("Could not find the user's data folder: HOME is not set.");
}

} // namespace qb::platform
