/*
 * Finds the per-user data folder from the environment and makes a given folder private to its
 * owner. The two are separate steps: `user_data_dir` only builds a path, while
 * `make_private_folder` changes the disk and stops at the first error it reports.
 */
#include "platform/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

Result<void> make_private_folder(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    auto failed = [&](const std::string& why) {
        return fail("Could not keep the data folder " + dir.string() + " private: " + why);
    };
    std::error_code ec;
    // A bare relative name has no parent part, and there is then nothing to create above it.
    if (dir.has_parent_path())
        fs::create_directories(dir.parent_path(), ec);
    if (ec)
        return failed(ec.message());
    // The folder is made with mkdir rather than create_directories so that it starts out as 0700.
    // EEXIST is accepted here because the checks below decide whether what exists will do.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return failed(std::strerror(errno));
    struct stat st {};
    // lstat looks at the entry itself, so a link to a folder is refused as not being a folder.
    if (::lstat(dir.c_str(), &st) != 0)
        return failed(std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return failed("it is not a folder");
    // Needed for a folder that already existed, whose mode mkdir leaves alone.
    if (::chmod(dir.c_str(), 0700) != 0)
        return failed(std::strerror(errno));
    // A recursive walk does not follow links by default; a link's own mode means nothing.
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto status = it->symlink_status(ec);
        if (ec)
            break;
        // A subfolder gets its mode before the iterator's next increment tries to open it. Entries
        // that are neither folders nor regular files keep theirs.
        if (fs::is_directory(status))
            ::chmod(it->path().c_str(), 0700);
        else if (fs::is_regular_file(status))
            ::chmod(it->path().c_str(), 0600);
    }
    if (ec)
        return failed(ec.message());
    return {};
}

} // namespace qb::platform
