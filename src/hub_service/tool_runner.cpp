/*
 * Starts a program with posix_spawn, collects its two output streams through pipes and turns its
 * wait status into one number. The parent holds both pipes, and the file actions place their write
 * ends on the child's descriptors 1 and 2. After the spawn the order matters: the parent lets go
 * of its write ends, reads both pipes to their end, and only then reaps the child.
 */
#include "hub_service/tool_runner.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/fd.hpp"

extern char** environ;

namespace qb::hub_service {

namespace {

// Ties the init and destroy calls to scope, so the early returns in run need no cleanup; copying
// is deleted because two owners would destroy the same actions twice.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

struct Pipe {
    Fd read;
    Fd write;
};

Result<void> make_pipe(Pipe& p)
{
    int fds[2];
    // Close-on-exec keeps these descriptors out of the started program; the duplicates that dup2
    // makes on 1 and 2 do not carry the flag and stay open there.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(std::strerror(errno));
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return {};
}

// Reads both outputs until each has ended, so a tool that fills one pipe while we wait on
// the other never blocks.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buf[8192];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included, so bytes still buffered are taken
            // before read returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // poll ignores a negative descriptor and reports no events for it, so the loop
                // goes on with the other pipe alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

Result<ToolOutput> SpawnToolRunner::run(const std::vector<std::string>& argv)
{
    // The order of the tests matters: argv[0] may be looked at only once the list is known not to
    // be empty. A bare "ls" is refused here.
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/')
        return fail("The tool " + (argv.empty() ? std::string() : argv[0]) +
                    " is not named by an absolute path.");
    Pipe out, err;
    if (auto made = make_pipe(out); !made)
        return fail(std::move(made.error()));
    if (auto made = make_pipe(err); !made)
        return fail(std::move(made.error()));

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    // The tool gets its three standard descriptors and nothing else of ours: the
    // application's sockets and files stay out of an administrator shell.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_CLOEXEC_DEFAULT);
#endif

    // These pointers borrow the strings in argv, which must stay unchanged until the spawn
    // returns; the list ends with the null pointer exec requires.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), actions.get(), &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    // A pipe reports its end only when no write end is open, so drain would wait forever if the
    // parent kept these.
    out.write.reset();
    err.write.reset();
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0)
        return fail(std::strerror(rc));

    ToolOutput result;
    drain(out.read.get(), err.read.get(), result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(std::strerror(errno));
    }
    // An exit with 3 gives 3; a kill by signal 9 gives 128 + 9 = 137.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exit_status = 128 + WTERMSIG(status);
    else
        result.exit_status = -1;
    return result;
}

} // namespace qb::hub_service
