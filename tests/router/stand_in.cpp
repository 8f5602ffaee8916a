/*
 * Builds a throwaway router tree under /tmp, starts a server over it as a child process and takes
 * both down again. The constructor runs one script twice, first to completion with "tree", then in
 * the background with "serve", and returns once the server's log shows that it listens. The file
 * helpers act on the tree directly from outside, and the logs are read the same way.
 */
#include "stand_in.hpp"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/prctl.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qb::router::testing {

namespace {

std::filesystem::path make_temp_dir(const char* tag)
{
    // mkdtemp overwrites the six X's in place, so after the call templ holds the name of the
    // folder that was made.
    std::string templ = std::string("/tmp/qb-") + tag + "-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    return templ;
}

// The child gets SIGKILL when this process dies, so a test that is killed (by its time limit)
// still takes its stand-in with it.
int spawn(const std::vector<std::string>& argv)
{
    // The pointers borrow argv's strings. The array is finished before fork, so the child
    // allocates no memory before execve.
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("could not start " + argv[0]);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no signal; the changed parent pid
        // reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return pid;
}

int wait_for(int pid)
{
    int status = 0;
    // A signal can interrupt the wait, which is then repeated. The result is the raw wait status,
    // where 0 means a normal exit with code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// A file that cannot be opened gives "", so a log can be polled before it exists.
std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

RouterStandIn::RouterStandIn(StandInOptions options) : m_options(std::move(options))
{
    m_base = make_temp_dir("router");
    m_root = m_base / "root";
    const std::string script = QB_ROUTER_STAND_IN;
    if (wait_for(spawn({"/bin/bash", script, "tree", m_root.string(), m_options.password})) != 0)
        throw std::runtime_error("could not build the router tree");
    // The tree is complete here and nothing serves it yet, so the hook's changes are in place from
    // the first connection.
    if (m_options.before_start)
        m_options.before_start(m_root);
    std::vector<std::string> argv{"/bin/bash", script, "serve", m_root.string()};
    for (auto port : m_options.ports)
        argv.push_back(m_options.address + ":" + std::to_string(port));
    m_pid = spawn(argv);
    // dropbear says "Not backgrounding" once every listener is bound. A busy machine can take
    // long to get there (the stand-in makes its host key first), so the wait is generous and
    // ends early only when the stand-in has already exited.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (log("dropbear.log").find("Not backgrounding") == std::string::npos) {
        int status = 0;
        // WNOHANG gives 0 while the child runs and its pid once it has ended. That call also reaps
        // it, so the pid is forgotten.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the router stand-in exited before it started: " + log("dropbear.log"));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // The destructor does not run when a constructor throws, so the child is killed and
            // reaped here.
            const auto why = log("dropbear.log");
            ::kill(m_pid, SIGKILL);
            wait_for(m_pid);
            throw std::runtime_error("the router stand-in did not start: " + why);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

RouterStandIn::~RouterStandIn()
{
    if (m_pid > 0) {
        // unshare --kill-child: its death takes dropbear and the whole namespace with it.
        ::kill(m_pid, SIGKILL);
        // Reaped before the tree it uses is deleted.
        wait_for(m_pid);
    }
    // With an error code remove_all does not throw on a failed delete, which would end the program
    // from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_base, ec);
}

std::string RouterStandIn::read(const std::string& path) const
{
    // The leading slash must go: joining an absolute path would replace m_root and reach the
    // host's own file. An empty path throws.
    return slurp(m_root / path.substr(1));
}

bool RouterStandIn::exists(const std::string& path) const
{
    return std::filesystem::exists(m_root / path.substr(1));
}

void RouterStandIn::write(const std::string& path, const std::string& content, unsigned mode) const
{
    const auto p = m_root / path.substr(1);
    std::filesystem::create_directories(p.parent_path());
    {
        // The inner scope closes the file, so its content is flushed before the mode is set. chmod
        // ignores the umask.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }
    ::chmod(p.c_str(), mode);
}

void RouterStandIn::remove(const std::string& path) const
{
    std::filesystem::remove(m_root / path.substr(1));
}

unsigned RouterStandIn::mode(const std::string& path) const
{
    struct stat st{};
    if (::stat((m_root / path.substr(1)).c_str(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 gives
    // 0644. A path that cannot be read gives 0.
    return st.st_mode & 07777;
}

int RouterStandIn::sign_ins() const
{
    // Counts in one snapshot of the log; sign-ins of users other than root do not match.
    const auto text = log("dropbear.log");
    int n = 0;
    for (std::size_t at = text.find(kSignInLine); at != std::string::npos;
         at = text.find(kSignInLine, at + 1))
        ++n;
    return n;
}

void RouterStandIn::install_hub_lite() const
{
    write("/etc/qb-release", "QB_OS_VERSION=1.4.2\n");
    write("/usr/bin/mgtl-hub-lite", read("/stand-in/agent"), 0755);
}

void RouterStandIn::install_usb_gps_tool() const
{
    write("/usr/bin/mgtl-setup-usb-gps", read("/stand-in/setup-usb-gps"), 0755);
}

TempDir::TempDir() : m_path(make_temp_dir("keys")) {}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace qb::router::testing
