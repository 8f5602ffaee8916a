#include "platform/system_settings.hpp"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace qb::platform {

namespace {

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

} // namespace

// GNOME Settings has a Location page under Privacy, the counterpart of the macOS one.
// Without it there is nothing on Linux that opens the same settings.
Result<void> open_location_settings()
{
    const std::string program = "gnome-control-center";
    if (!on_path(program))
        return fail("Opening the Location Services settings needs macOS (or GNOME Settings on Linux).");
    char arg0[] = "gnome-control-center";
    char arg1[] = "location";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0)
        return fail(std::strerror(rc));
    // Not waited for; a reaper thread collects it so no zombie stays behind.
    std::thread([pid] { int status; waitpid(pid, &status, 0); }).detach();
    return {};
}

} // namespace qb::platform
