/*
 * Keeps the routers' SSH host keys in a text file and compares presented keys with the remembered
 * ones. Nothing is cached: each operation reads the file again and looks the router up by address
 * and port. remember() and forget() take the mutex, then the lock file, read under both, and
 * replace the file through a temporary one and a rename. check() takes only the mutex and relies
 * on that rename to find a whole file.
 */
#include "router/host_keys.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/fd.hpp"
#include "lan/http/guard.hpp"
#include "platform/data_dir.hpp"

namespace qb::router {

namespace {

struct Entry {
    RouterAddress at;
    HostKey key;
};

std::string sys_text(int err)
{
    return std::strerror(err);
}

// Lines that do not parse are kept as they are, so a rewrite never loses them.
struct StoreText {
    // Holds only the lines that parsed, while `lines` holds all of them in file order, so an index
    // in one does not fit the other.
    std::vector<Entry> entries;
    std::vector<std::string> lines;
};

std::optional<Entry> parse_line(const std::string& line)
{
    std::istringstream in(line);
    std::string addr, port, type, key, extra;
    // Exactly four words are needed. A line with a fifth, such as a note added by hand, matches no
    // router but is still kept.
    if (!(in >> addr >> port >> type >> key) || (in >> extra))
        return std::nullopt;
    const auto v4 = lan::parse_dotted_quad(addr);
    // Digits only and at most five of them, so std::stoul below cannot throw. 99999 passes here
    // and is refused by the range check.
    if (!v4 || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long p = std::stoul(port);
    if (p > 65535)
        return std::nullopt;
    return Entry{{*v4, static_cast<std::uint16_t>(p)}, {type, key}};
}

// A missing file is an empty store. Other trouble is a failure, because an empty answer would make
// a changed key look new and let a rewrite drop the remembered entries.
Result<StoreText> read_store(const std::filesystem::path& path)
{
    StoreText text;
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    // Tested before ec, since status() may set ec for a missing file as well.
    if (st.type() == std::filesystem::file_type::not_found)
        return text;
    if (ec)
        return fail("Could not read the routers' SSH identities (" + path.string() + "): " +
                    ec.message());
    if (st.type() != std::filesystem::file_type::regular)
        return fail("Could not read the routers' SSH identities: " + path.string() +
                    " is not a file.");
    std::ifstream in(path);
    if (!in)
        return fail("Could not read the routers' SSH identities (" + path.string() + "): " +
                    sys_text(errno));
    for (std::string line; std::getline(in, line);) {
        if (auto e = parse_line(line))
            text.entries.push_back(*e);
        text.lines.push_back(line);
    }
    // std::getline stops in the same way at the end of the file and on a read error; bad() tells
    // them apart, so a half-read store is not compared or written back.
    if (in.bad())
        return fail("Could not read the routers' SSH identities (" + path.string() + ").");
    return text;
}

// Answers the first match as a pointer into `text`, valid only while `text` lives.
const Entry* find(const StoreText& text, const RouterAddress& at)
{
    for (const auto& e : text.entries)
        if (e.at == at)
            return &e;
    return nullptr;
}

// Two processes of the app making first contact with the same router at once must not each
// remember a different key: every read-compare-rewrite of the file runs under an exclusive
// lock of this lock file beside it. (The file itself is replaced by a rename on every write,
// so a lock taken on it would be on a file that is no longer the store.) The lock goes with
// the descriptor, also when the process dies.
Result<Fd> lock_store(const std::filesystem::path& path, std::string_view what)
{
    auto failed = [&](const std::string& why) {
        return fail(std::string(what) + " (" + path.string() + ".lock): " + why);
    };
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return failed(ec.message());
    ::chmod(path.parent_path().c_str(), 0700);
    const auto lock_path = path.string() + ".lock";
    // O_CLOEXEC matters for the lock: it belongs to the open file, so a program started meanwhile
    // would inherit the descriptor and could keep the lock held. O_NOFOLLOW refuses a symbolic
    // link in the lock file's place.
    Fd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid())
        return failed(sys_text(errno));
    // Blocks until the other holder lets go; a signal only interrupts the wait, so it is taken up
    // again.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return failed(sys_text(errno));
    }
    return fd;
}

// Writes a temporary file in the same folder and renames it over the store, so a reader sees
// either the old content or the new, never a part. On a failed write, sync or rename the old store
// stays and the temporary file is removed.
Result<void> write_atomically(const std::filesystem::path& path, const std::string& content,
                              std::string_view what)
{
    auto failed = [&](int err) {
        return fail(std::string(what) + " (" + path.string() + "): " + sys_text(err));
    };
    const auto dir = path.parent_path();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return failed(ec.value());
    ::chmod(dir.c_str(), 0700);
    // The process id keeps two processes from sharing a temporary file; within one process the
    // store's mutex does. O_TRUNC clears a leftover of the same name.
    const auto tmp = path.string() + ".new." + std::to_string(::getpid());
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.valid())
        return failed(errno);
    std::string_view rest = content;
    while (!rest.empty()) {
        // One call may take only part: if 10 of 25 bytes are written, the next round offers the
        // remaining 15.
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first, because closing and unlinking may change errno.
            const int err = errno;
            fd.reset();
            ::unlink(tmp.c_str());
            return failed(err);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The data must reach the disk before the rename, or a crash could leave the store's name on
    // an incomplete file.
    if (::fsync(fd.get()) != 0 || fd.close() != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return failed(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return failed(err);
    }
    return {};
}

} // namespace

HostKeyStore::HostKeyStore(std::filesystem::path file) : m_path(std::move(file)) {}

// A failed path leaves m_path empty and its reason in m_unavailable, which check(), remember() and
// forget() test before they touch the path.
HostKeyStore::HostKeyStore(Result<std::filesystem::path> file)
    : m_path(file ? *file : std::filesystem::path()),
      m_unavailable(file ? std::nullopt : std::optional<std::string>(file.error()))
{
}

Result<std::filesystem::path> HostKeyStore::default_path()
{
    return QB_TRY(platform::user_data_dir()) / "router-ssh-host-keys";
}

Result<HostKeyVerdict> HostKeyStore::check(const RouterAddress& at, const HostKey& key)
{
    if (m_unavailable)
        return fail(*m_unavailable);
    std::lock_guard lock(m_mutex);
    const auto text = QB_TRY(read_store(m_path));
    const Entry* e = find(text, at);
    if (!e)
        return HostKeyVerdict::New;
    return e->key == key ? HostKeyVerdict::Known : HostKeyVerdict::Changed;
}

Result<HostKeyVerdict> HostKeyStore::remember(const RouterAddress& at, const HostKey& key)
{
    if (m_unavailable)
        return fail(*m_unavailable);
    std::lock_guard lock(m_mutex);
    // Held in a named variable so that the lock lasts through the read, the comparison and the
    // rewrite, until the function returns.
    const Fd file_lock = QB_TRY(lock_store(m_path, "Could not remember the router's SSH identity"));
    const auto text = QB_TRY(read_store(m_path));
    // An existing entry is never overwritten here, even when the key differs; only forget() takes
    // it out.
    if (const Entry* e = find(text, at))
        return e->key == key ? HostKeyVerdict::Known : HostKeyVerdict::Changed;
    std::string content;
    for (const auto& line : text.lines)
        content += line + "\n";
    content += lan::format_ipv4(at.ipv4) + " " + std::to_string(at.port) + " " + key.type + " " +
               key.base64 + "\n";
    if (auto written = write_atomically(m_path, content, "Could not remember the router's SSH identity");
        !written)
        return fail(written.error());
    return HostKeyVerdict::New;
}

Result<bool> HostKeyStore::forget(const RouterAddress& at)
{
    if (m_unavailable)
        return fail(*m_unavailable);
    std::lock_guard lock(m_mutex);
    // Nothing to forget makes nothing, not even the folder; otherwise the file is read again
    // under the lock.
    if (!find(QB_TRY(read_store(m_path)), at))
        return false;
    const Fd file_lock = QB_TRY(lock_store(m_path, "Could not forget the router's SSH identity"));
    const auto text = QB_TRY(read_store(m_path));
    // Another process may have removed the entry between the two reads; then nothing is rewritten.
    if (!find(text, at))
        return false;
    // Every line naming this router goes (a hand edit may have left two); the rest, unreadable
    // ones included, stay as they were.
    std::string content;
    for (const auto& line : text.lines) {
        // Parsed again from the raw line, because an Entry does not record which line it came
        // from.
        const auto e = parse_line(line);
        if (!e || !(e->at == at))
            content += line + "\n";
    }
    if (auto written = write_atomically(m_path, content, "Could not forget the router's SSH identity");
        !written)
        return fail(written.error());
    return true;
}

} // namespace qb::router
