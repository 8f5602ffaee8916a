// The SSH session against the router stand-in (real dropbear), and against raw listeners
// that stand for a router that never speaks SSH or only starts to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "router/session.hpp"
#include "stand_in.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::StandInOptions;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

// Returns the whole file, or an empty string when it cannot be opened, so a comparison with
// expected text also reveals a missing file.
std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs a command in the host's shell and returns its standard output. A command that fails is not
// reported: its output is simply empty or short.
std::string host_output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Connects, runs one command and lets the connection go on return, so two calls mean two sign-ins.
// An error from connecting is passed on unchanged and the command is then not run. Tests that need
// several runs on one session call connect_router themselves.
Result<std::string> run_once(HostKeyStore& keys, const std::string& host, const std::string& command,
                             std::optional<std::uint16_t> port = std::nullopt,
                             std::optional<std::string_view> input = std::nullopt,
                             const std::string& password = kRouterPassword)
{
    auto conn = QB_TRY(connect_router(keys, host, password, port));
    return run_remote(conn, command, input);
}

// A TCP listener on a loopback address that accepts one connection and hands it to `serve`.
class RawListener {
public:
    // Binds and listens before the thread starts, so a client may connect as soon as the
    // constructor returns. `serve` gets the connected descriptor and the stop flag; it must return
    // once the flag is set, or the destructor waits forever, and it must not close the descriptor,
    // which is done after it returns.
    template <typename F>
    RawListener(const std::string& address, std::uint16_t port, F serve)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        // A socket that could not be made is caught here too, as bind fails on descriptor -1.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(m_fd, 4) != 0)
            throw std::runtime_error("listen failed");
        m_thread = std::thread([this, serve] {
            pollfd p{m_fd, POLLIN, 0};
            // Waits in steps of 50 ms instead of blocking in accept, so that a listener nobody
            // connects to notices the stop flag and can be joined.
            while (!m_stop && ::poll(&p, 1, 50) == 0) {
            }
            if (m_stop)
                return;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            // Counted before serving, so a connection shows in accepted() even while the handler
            // still holds it.
            ++m_accepted;
            serve(c, m_stop);
            ::close(c);
        });
    }
    ~RawListener()
    {
        // The flag has to be set before the join, and the descriptor closed after it: the thread
        // polls that descriptor until it ends.
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int accepted() const { return m_accepted; }

private:
    int m_fd = -1;
    // Atomic because the destructor sets it from the test's thread while the listener's thread,
    // and the handler through its reference, read it.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// The first connection stores the router's key and the second finds it there.
TEST(RouterSession, FirstConnectionRemembersTheKeyAndTheSameKeyIsAcceptedAgain)
{
    RouterStandIn router({.address = "127.0.10.1"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    EXPECT_EQ(run_once(keys, "127.0.10.1", "echo first").value(), "first\n");
    const auto stored = read_file(dir.path() / "keys");
    const auto host_key = router.read("/etc/dropbear/dropbear_ed25519_host_key");
    // An entry holds address, port, key type and key, separated by blanks. The port is written out
    // even when the caller gave none.
    EXPECT_TRUE(stored.starts_with("127.0.10.1 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5")) << stored;
    EXPECT_EQ(run_once(keys, "127.0.10.1", "echo second").value(), "second\n");
    // Unchanged to the byte: accepting a known key neither appends a second line nor rewrites the
    // first.
    EXPECT_EQ(read_file(dir.path() / "keys"), stored);
    EXPECT_EQ(router.sign_ins(), 2);
}

TEST(RouterSession, AChangedKeyEndsTheConnectionBeforeSignIn)
{
    RouterStandIn router({.address = "127.0.10.2"});
    TempDir dir;
    const std::string remembered =
        "127.0.10.2 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBm9MaHsSR1VbKcHO8vgPkhWnOlDRSHtfTwCwhkXTKYW\n";
    {
        // The inner block closes the stream, so the text is on disk before the store is opened.
        std::ofstream out(dir.path() / "keys");
        out << remembered;
    }
    HostKeyStore keys(dir.path() / "keys");
    const auto r = run_once(keys, "127.0.10.2", "echo should-not-run");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), changed_identity_sentence("127.0.10.2"));
    EXPECT_NE(r.error().find("nothing was done"), std::string::npos);
    // dropbear logs the connection's end; by then a sign-in would have been logged too.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The router writes its log on its own time, after the client has already returned. The loop
    // gives it up to 5 seconds and never fails by itself; the expectation after it prints the log
    // if the line did not come.
    while (router.log("dropbear.log").find("Exit before auth") == std::string::npos &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(router.log("dropbear.log").find("Exit before auth"), std::string::npos)
        << router.log("dropbear.log");
    EXPECT_EQ(router.sign_ins(), 0);
    EXPECT_EQ(router.log("exec.log"), "");
    // A refused key must not take the place of the remembered one.
    EXPECT_EQ(read_file(dir.path() / "keys"), remembered);
}

TEST(RouterSession, WithoutAPortTheRouterIsReachedOnPort22)
{
    RouterStandIn router({.address = "192.168.8.1"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    EXPECT_EQ(run_once(keys, "192.168.8.1", "echo here").value(), "here\n");
    EXPECT_NE(router.log("dropbear.log").find("Password auth succeeded for 'root' from"),
              std::string::npos);
}

TEST(RouterSession, AnotherPortOfTheSameRouterIsItsOwnEntry)
{
    RouterStandIn router({.address = "127.0.10.3", .ports = {22, 2222}});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    // The port is part of the entry's key, so the second connection counts as a first one and adds
    // a line for 2222 beside the line for 22.
    ASSERT_TRUE(run_once(keys, "127.0.10.3", "true"));
    ASSERT_TRUE(run_once(keys, "127.0.10.3", "true", 2222));
    const auto stored = read_file(dir.path() / "keys");
    EXPECT_NE(stored.find("127.0.10.3 22 ssh-ed25519 "), std::string::npos) << stored;
    EXPECT_NE(stored.find("127.0.10.3 2222 ssh-ed25519 "), std::string::npos) << stored;
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 2);
}

// The configuration written here names another user, port, host and proxy, and known_hosts holds a
// different key for this address. If the session took up these settings, the connection would fail
// or go elsewhere, so a plain "ok" shows that they are ignored.
TEST(RouterSession, AHostileUserSshConfigChangesNothing)
{
    RouterStandIn router({.address = "127.0.10.4"});
    TempDir home;
    std::filesystem::create_directories(home.path() / ".ssh");
    {
        // Both streams close at the end of this block, before HOME is pointed at the directory.
        std::ofstream cfg(home.path() / ".ssh" / "config");
        cfg << "Host *\n  User nobody\n  Port 2\n  Ciphers aes128-cbc\n"
               "  KexAlgorithms diffie-hellman-group1-sha1\n  ProxyCommand /bin/false\n"
               "  HostName 127.0.10.99\n";
        std::ofstream kh(home.path() / ".ssh" / "known_hosts");
        kh << "127.0.10.4 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIBm9MaHsSR1VbKcHO8vgPkhWnOlDRSHtfTwCwhkXTKYW\n";
    }
    ::setenv("HOME", home.path().c_str(), 1);
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    EXPECT_EQ(run_once(keys, "127.0.10.4", "echo ok").value(), "ok\n");
    EXPECT_EQ(router.sign_ins(), 1);
}

TEST(RouterSession, OutputKeepsArrivalOrderAcrossStreamsAndIgnoresTheExitStatus)
{
    RouterStandIn router({.address = "127.0.10.5"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    auto conn = connect_router(keys, "127.0.10.5", kRouterPassword, std::nullopt);
    ASSERT_TRUE(conn) << conn.error();
    // Several runs on one connection.
    EXPECT_EQ(run_remote(*conn, "echo a; echo b >&2; sleep .2; echo c").value(), "a\nb\nc\n");
    // Status 3 does not turn the result into an error, so callers have to recognise failure from
    // what the command prints.
    EXPECT_EQ(run_remote(*conn, "echo QB_X; exit 3").value(), "QB_X\n");
    // A character split across two packets is decoded whole.
    EXPECT_EQ(run_remote(*conn, "printf '\\303'; sleep .3; printf '\\251\\n'").value(), "\u00e9\n");
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8. It becomes one replacement
    // character and the letters around it stay.
    EXPECT_EQ(run_remote(*conn, "printf 'a\\377b'").value(), "a\ufffdb");
    // The four runs above shared a single sign-in.
    EXPECT_EQ(router.sign_ins(), 1);
}

// Checks large input in both directions, then a script passed on standard input.
TEST(RouterSession, EightMebibytesOfInputArriveIntact)
{
    RouterStandIn router({.address = "127.0.10.6"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    std::string input;
    input.reserve(8u << 20);
    for (std::size_t i = 0; input.size() < (8u << 20); ++i)
        input += "line " + std::to_string(i) + " of the installer\n";
    // The loop stops at the first line that reaches 8388608 bytes and may overshoot, so the text
    // is cut to that exact size.
    input.resize(8u << 20);
    // cat answers while input is still being sent. The session has to read during the sending, or
    // both sides would stall once their buffers were full.
    auto echoed = run_once(keys, "127.0.10.6", "cat", std::nullopt, input);
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(echoed->size(), input.size());
    // A plain boolean check, so a mismatch does not print two texts of 8 MiB.
    EXPECT_TRUE(*echoed == input);
    // The shell reads its script from standard input. set -e ends it at false, so "two" is
    // missing, yet the run still returns a value.
    EXPECT_EQ(run_once(keys, "127.0.10.6", "sh -s", std::nullopt,
                       std::string_view("set -e\necho one\nfalse\necho two\n"))
                  .value(),
              "one\n");
}

TEST(RouterSession, SilenceEndsTheRunWithWhatArrivedSoFar)
{
    RouterStandIn router({.address = "127.0.10.7"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    auto conn = connect_router(keys, "127.0.10.7", kRouterPassword, std::nullopt);
    ASSERT_TRUE(conn) << conn.error();
    const auto start = Clock::now();
    // The 31 seconds of sleep are just longer than the 30 seconds of silence a run allows, so the
    // limit passes before "after" is printed.
    auto out = run_remote(*conn, "echo before; sleep 31; echo after");
    const auto took = Clock::now() - start;
    ASSERT_TRUE(out) << out.error();
    // Cut before "after" came, and not before the 30 s were up.
    EXPECT_EQ(*out, "before\n");
    // One second below the limit, to leave room for the difference between the two clocks'
    // starting points.
    EXPECT_GE(took, std::chrono::seconds(29));
    // The silence ended the session: a later run on it is refused, and the first command's
    // late line reaches nothing (it would have landed in this run's output, or in freed
    // memory, with the old channel still reading).
    EXPECT_TRUE(conn->over());
    // It would take 3 seconds if it ran, long enough for the first command's late line to arrive
    // in between.
    const auto second = run_remote(*conn, "sleep 3; echo SECOND");
    ASSERT_FALSE(second) << *second;
    EXPECT_EQ(second.error(), kConnectionOverSentence);
    // The refusal happens on this side: the router's log shows that the command was never sent.
    EXPECT_EQ(router.log("exec.log").find("SECOND"), std::string::npos) << router.log("exec.log");
    EXPECT_EQ(router.sign_ins(), 1);
}

// Two first connections to one new router race: while this one signs in, another one (here
// another store on the same file, as another process of the app) remembers a different key.
// The rival waits for this connection's key check (its read of the store, seen through
// inotify), then writes while the router is still checking the password: the router's
// password hash takes a million rounds, about a second.
TEST(RouterSession, AFirstConnectionThatLosesTheRaceToAnotherKeyRunsNothing)
{
    RouterStandIn router({.address = "127.0.10.13", .before_start = [](const std::filesystem::path& root) {
        const std::string hash = host_output(
            "python3 -W ignore -c 'import crypt; print(crypt.crypt(\"" + std::string(kRouterPassword) +
            "\", crypt.mksalt(crypt.METHOD_SHA512, rounds=1000000)))'");
        std::ofstream(root / "etc" / "shadow") << "root:" << hash.substr(0, hash.find('\n'))
                                              << ":19000:0:99999:7:::\n";
    }});
    TempDir dir;
    const auto file = dir.path() / "keys";
    // Another router's entry, so that the check has a file to read.
    const std::string unrelated = "127.0.10.99 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIUnrelated\n";
    // The temporary stream closes at the end of this statement, before the watch exists, so this
    // write cannot set off the rival.
    std::ofstream(file) << unrelated;
    const HostKey rival_key{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIBm9MaHsSR1VbKcHO8vgPkhWnOlDRSHtfTwCwhkXTKYW"};
    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Reports the closing of a file that was open for reading only, which is the moment the key
    // check has finished its read; a close after writing does not count. The watch is in place
    // before the connection starts, so the event is queued even if the rival's thread is slow.
    ASSERT_GE(::inotify_add_watch(watch, file.c_str(), IN_CLOSE_NOWRITE), 0);
    std::thread rival([&] {
        alignas(inotify_event) char buf[4096];
        pollfd p{watch, POLLIN, 0};
        // Gives up after 60 seconds, so the join below returns even when the connection fails
        // before it reads the store.
        if (::poll(&p, 1, 60000) != 1 || ::read(watch, buf, sizeof buf) <= 0)
            return;
        HostKeyStore theirs(file);
        EXPECT_EQ(theirs.remember({0x7F000A0D, 22}, rival_key).value(), HostKeyVerdict::New);
    });
    HostKeyStore mine(file);
    const auto r = run_once(mine, "127.0.10.13", "echo should-not-run");
    // Joined before the results are examined, so the rival's write is finished and its references
    // to local variables are no longer in use.
    rival.join();
    ::close(watch);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error(), changed_identity_sentence("127.0.10.13"));
    EXPECT_EQ(router.log("exec.log"), "");
    // The rival's key stays as the only entry for this router, and the other router's line is
    // untouched. The losing connection adds nothing.
    EXPECT_EQ(read_file(file), unrelated + "127.0.10.13 22 " + rival_key.type + " " + rival_key.base64 + "\n");
}

TEST(RouterSession, AWrongPasswordIsRefusedInItsOwnSentence)
{
    RouterStandIn router({.address = "127.0.10.8"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    const auto r = run_once(keys, "127.0.10.8", "true", std::nullopt, std::nullopt, "wrong");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The router refused the admin password over SSH \u2014 check the password, "
                         "and that SSH access is enabled on the LAN.");
    // Zero also shows that the refusal came from the router's password check and was not followed
    // by another successful attempt.
    EXPECT_EQ(router.sign_ins(), 0);
}

TEST(RouterSession, ARouterThatNeverSpeaksSshTimesOutAtFifteenSeconds)
{
    // Takes the connection and holds it open without a byte. Returning early would close it, and
    // the client would then report a closed connection instead of running into its time limit.
    RawListener silent("127.0.10.9", 22, [](int, std::atomic<bool>& stop) {
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    const auto start = Clock::now();
    const auto r = connect_router(keys, "127.0.10.9", kRouterPassword, std::nullopt);
    const auto took = Clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Timed out connecting to 127.0.10.9 \u2014 is SSH enabled on the router?");
    // A little under 15 seconds is allowed for rounding, and up to 17 for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(14900));
    EXPECT_LT(took, std::chrono::seconds(17));
}

TEST(RouterSession, NothingListeningIsReportedWithTheSystemsReason)
{
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    // No listener is started on this address and port, so the system refuses at once, and its own
    // words end the sentence.
    const auto r = connect_router(keys, "127.0.10.10", kRouterPassword, 2200);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not open an SSH connection to 127.0.10.10: Connection refused");
}

TEST(RouterSession, ARefusedTargetDialsNothing)
{
    // Declared before the listener, whose thread uses it by reference and is joined when the
    // listener is destroyed.
    std::atomic<int> served{0};
    RawListener listener("127.0.10.11", 22, [&](int, std::atomic<bool>&) { ++served; });
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    // A blank in front, a blank behind and a leading zero. These must be refused as written, not
    // trimmed or read as a number in another base, although the listener is waiting at the address
    // they resemble.
    for (const char* host : {" 127.0.10.11", "127.0.10.11 ", "0127.0.10.11"}) {
        const auto r = connect_router(keys, host, kRouterPassword, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("is not an IP address"), std::string::npos) << r.error();
    }
    // Four times the listener's polling step, so a connection that had been made would have been
    // accepted and counted by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.accepted(), 0);
}

// Reads one SSH binary packet in the clear (the client's KEXINIT comes before any key).
std::string read_exactly(int fd, std::size_t n)
{
    std::string out;
    // One recv may bring fewer bytes than asked for, hence the loop. At the end of the stream or
    // on an error the result is shorter than n, which callers have to check.
    while (out.size() < n) {
        char buf[4096];
        // Never asks for more than is still missing, as the bytes after that belong to the next
        // field.
        const auto got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (got <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

// Splits at commas and keeps empty parts: "a,b" gives two names, "a," gives "a" and an empty one,
// and an empty text gives one empty name. front() is therefore valid on any result.
std::vector<std::string> split_list(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= s.size()) {
        const auto comma = s.find(',', start);
        // Without another comma the length is npos less start, still far beyond the text, and
        // substr cuts it at the end.
        out.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

TEST(RouterSession, TheOfferPutsChachaFirstAndLeavesOutWeakAlgorithms)
{
    // Even with a user configuration that asks for weak ones.
    TempDir home;
    std::filesystem::create_directories(home.path() / ".ssh");
    {
        std::ofstream cfg(home.path() / ".ssh" / "config");
        cfg << "Host *\n  Ciphers aes128-cbc,3des-cbc\n  MACs hmac-sha1\n"
               "  KexAlgorithms diffie-hellman-group1-sha1\n";
    }
    ::setenv("HOME", home.path().c_str(), 1);
    // Filled by the listener's thread through references, so both variables are declared before
    // the listener and outlive it.
    std::vector<std::vector<std::string>> lists;
    std::string client_ident;
    RawListener listener("127.0.10.12", 22, [&](int fd, std::atomic<bool>&) {
        const std::string banner = "SSH-2.0-OpenSSH_9.2\r\n";
        ::send(fd, banner.data(), banner.size(), MSG_NOSIGNAL);
        // The client's identification line, then its KEXINIT packet.
        std::string line;
        // Reads byte by byte, because a larger read could swallow the start of the packet that
        // follows the line.
        while (!line.ends_with("\n")) {
            auto c = read_exactly(fd, 1);
            if (c.empty())
                return;
            line += c;
        }
        client_ident = line;
        const auto len_bytes = read_exactly(fd, 4);
        if (len_bytes.size() != 4)
            return;
        // The packet length comes with its highest byte first. The cast to an unsigned byte
        // precedes the widening, since a char of 0x80 or more could otherwise spread its sign over
        // the upper bits.
        const std::uint32_t len = (std::uint32_t(std::uint8_t(len_bytes[0])) << 24) |
                                  (std::uint32_t(std::uint8_t(len_bytes[1])) << 16) |
                                  (std::uint32_t(std::uint8_t(len_bytes[2])) << 8) |
                                  std::uint32_t(std::uint8_t(len_bytes[3]));
        const auto packet = read_exactly(fd, len);
        // Message number 20 is KEXINIT, and 18 bytes are the fixed part in front of the lists.
        // Anything else leaves the lists empty, and the size check in the test fails.
        if (packet.size() != len || packet.size() < 18 || packet[1] != 20)
            return;
        std::size_t at = 1 + 1 + 16; // padding length, message number, cookie
        // KEXINIT carries ten name lists in a fixed order: key exchange, host key, then ciphers,
        // MACs, compression and languages, each of these four once per direction. A list is a
        // 4-byte length followed by that many bytes of names.
        for (int i = 0; i < 10 && at + 4 <= packet.size(); ++i) {
            const std::uint32_t n = (std::uint32_t(std::uint8_t(packet[at])) << 24) |
                                    (std::uint32_t(std::uint8_t(packet[at + 1])) << 16) |
                                    (std::uint32_t(std::uint8_t(packet[at + 2])) << 8) |
                                    std::uint32_t(std::uint8_t(packet[at + 3]));
            at += 4;
            lists.push_back(split_list(packet.substr(at, n)));
            at += n;
        }
    });
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    (void)connect_router(keys, "127.0.10.12", kRouterPassword, std::nullopt);
    // The handler closes the connection without answering the key exchange, so connect_router
    // fails by design and its result is ignored. An assertion and not an expectation, as the
    // indexing below needs the ten lists.
    ASSERT_EQ(lists.size(), 10u);
    EXPECT_TRUE(client_ident.starts_with("SSH-2.0-")) << client_ident;
    const auto& kex = lists[0];
    EXPECT_EQ(kex.front(), "curve25519-sha256");
    EXPECT_EQ(lists[1].front(), "ssh-ed25519");
    // Lists 2 and 3 are the ciphers from client to server and back. Both must offer the same first
    // choice and no CBC mode.
    for (int i : {2, 3}) {
        EXPECT_EQ(lists[i].front(), "chacha20-poly1305@openssh.com");
        for (const auto& c : lists[i])
            EXPECT_EQ(c.find("cbc"), std::string::npos) << c;
    }
    // The MAC lists of the two directions. The user configuration above asks for hmac-sha1, which
    // must not show up here.
    for (int i : {4, 5})
        for (const auto& m : lists[i])
            EXPECT_EQ(m.find("sha1"), std::string::npos) << m;
    for (const auto& k : kex) {
        // The hyphen matters: "group1-" matches diffie-hellman-group1-sha1 but not group14 or
        // group16, which remain allowed.
        EXPECT_EQ(k.find("group1-"), std::string::npos) << k;
        EXPECT_EQ(k.find("sha1"), std::string::npos) << k;
    }
    // The compression list from client to server, where no compression has to be the first choice.
    EXPECT_EQ(lists[6].front(), "none");
    // The strict key exchange and extension markers ride at the end of the list.
    EXPECT_NE(std::find(kex.begin(), kex.end(), "ext-info-c"), kex.end());
    // These names are signals to the server and not methods to choose from, so the test asks only
    // that they are present and leaves their position open.
    EXPECT_NE(std::find(kex.begin(), kex.end(), "kex-strict-c-v00@openssh.com"), kex.end());
}

} // namespace
} // namespace qb::router
