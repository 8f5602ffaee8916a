/*
 * Puts a new program file in place of the running one and starts it. The bytes go to a temporary
 * file beside the executable, which is renamed over it once complete, so the program's name refers
 * to either the old file or the whole new one. A destructor clears up after an early return.
 * Relaunching swaps the program inside the same process, so the process id stays.
 */
#include "update/install.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/fd.hpp"

namespace qb::update {

namespace fs = std::filesystem;

namespace {

std::string why(int err)
{
    return std::strerror(err);
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
    std::string path;
    Fd fd;
    bool keep = false;
    ~TempFile()
    {
        fd.reset();
        if (!keep && !path.empty())
            ::unlink(path.c_str());
    }
};

} // namespace

Result<fs::path> read_executable_path()
{
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return fail("Quaybright could not find its own program file: " + ec.message() + ".");
    return p;
}

Result<void> install_executable(const fs::path& executable, std::string_view bytes)
{
    const fs::path dir = executable.parent_path();
    const std::string folder = "\u201c" + dir.string() + "\u201d";
    TempFile tmp;
    // In the executable's own folder, because rename cannot cross file systems. mkostemp writes
    // the chosen name over the six X's in templ itself.
    std::string templ = (dir / (std::string(kTempPrefix) + "XXXXXX")).string();
    tmp.fd.reset(::mkostemp(templ.data(), O_CLOEXEC)); // 0600
    if (!tmp.fd.valid()) {
        const int err = errno;
        if (err == EACCES || err == EPERM || err == EROFS)
            return fail("The update cannot be installed: the folder " + folder +
                        " that holds Quaybright is not writable (" + why(err) + ").");
        return fail("The update cannot be installed in " + folder + ": " + why(err) + ".");
    }
    tmp.path = templ;
    // write may accept part of the data: if 6 of 10 bytes go through, the next call starts at
    // offset 6 and asks for 4. A return of 0 sets no errno, so it is reported as EIO.
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(tmp.fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail("The update could not be written in " + folder + ": " + why(n < 0 ? errno : EIO) + ".");
        done += static_cast<std::size_t>(n);
    }
    // The content must be on disk before the rename, or a crash could leave the program's name on
    // a file with missing data.
    if (::fsync(tmp.fd.get()) != 0)
        return fail("The update could not be written in " + folder + ": " + why(errno) + ".");
    if (::fchmod(tmp.fd.get(), 0755) != 0)
        return fail("The update could not be made runnable: " + why(errno) + ".");
    // Closed before the rename: a late write error can still show here, and Linux refuses to run a
    // file that is open for writing.
    if (tmp.fd.close() != 0)
        return fail("The update could not be written in " + folder + ": " + why(errno) + ".");
    if (::rename(tmp.path.c_str(), executable.c_str()) != 0)
        return fail("The update could not replace " + executable.string() + ": " + why(errno) + ".");
    tmp.keep = true;
    // The rename itself reaches the disk with the folder's entry.
    if (const Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d.valid())
        ::fsync(d.get());
    return {};
}

Result<void> relaunch(const std::string& executable, const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Sockets this process holds (the web-hook receiver's port, the display) must not pass
    // into the new copy, or it would find its own port still taken.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), args.data());
    // Reached only when execv failed. The descriptors are still open then, merely marked to close
    // at the next exec.
    return fail("Quaybright could not restart: " + std::string(std::strerror(errno)) + ".");
}

} // namespace qb::update
