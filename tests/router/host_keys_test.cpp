/*
 * Exercises the file that remembers which SSH host key belongs to each router address and port. A
 * test asks check for a verdict of New, Known or Changed, gives remember a key to keep, takes an
 * entry away with forget, and often reads the file's text to see what was really written. The file
 * is all that separate stores share, so a second HostKeyStore on the same path plays a later run
 * or another process. The fixture gives each test a folder of its own, while the path tests at the
 * end work without one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "router/host_keys.hpp"

namespace qb::router {
namespace {

class HostKeyStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so it needs a writable string, and
        // the name is only valid to copy after the call.
        std::string templ = "/tmp/qb-hostkeys-XXXXXX";
        ASSERT_TRUE(::mkdtemp(templ.data()));
        m_dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // SetUp does not create the "data" folder. Tests that go straight to remember thereby also
    // check that the store makes the folder itself.
    std::filesystem::path file() const { return m_dir / "data" / "router-ssh-host-keys"; }
    std::string contents() const
    {
        std::ifstream in(file());
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::filesystem::path m_dir;
};

// The address is a number with its first part in the highest byte: C0 A8 08 01 is 192, 168, 8, 1.
const RouterAddress kRouter{0xC0A80801, 22}; // 192.168.8.1
const HostKey kKey{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIKeyOne"};
// Same type as kKey and a different key text, so a verdict of Changed between the two can only
// come from the key itself.
const HostKey kOther{"ssh-ed25519", "AAAAC3NzaC1lZDI1NTE5AAAAIKeyTwo"};

TEST_F(HostKeyStoreTest, FirstKeyIsRememberedAndOnlyThatKeyMatchesLater)
{
    HostKeyStore store(file());
    // Asking is not remembering: check reports New and leaves it to the caller to store the key.
    EXPECT_EQ(store.check(kRouter, kKey).value(), HostKeyVerdict::New);
    ASSERT_TRUE(store.remember(kRouter, kKey));
    EXPECT_EQ(contents(), "192.168.8.1 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyOne\n");

    // A new store on the same path has to get its answers from the disk, not from what the first
    // one kept in memory.
    HostKeyStore reopened(file());
    EXPECT_EQ(reopened.check(kRouter, kKey).value(), HostKeyVerdict::Known);
    EXPECT_EQ(reopened.check(kRouter, kOther).value(), HostKeyVerdict::Changed);
    // The key type is part of the identity: the same key text under another type is Changed.
    EXPECT_EQ(reopened.check(kRouter, HostKey{"ecdsa-sha2-nistp256", kKey.base64}).value(),
              HostKeyVerdict::Changed);
    // The first key stays: a second remember never replaces it, and says whether the key it
    // was handed is the remembered one (two first connections that raced each other).
    EXPECT_EQ(reopened.remember(kRouter, kOther).value(), HostKeyVerdict::Changed);
    EXPECT_EQ(reopened.remember(kRouter, kKey).value(), HostKeyVerdict::Known);
    EXPECT_EQ(reopened.check(kRouter, kKey).value(), HostKeyVerdict::Known);
    EXPECT_EQ(contents(), "192.168.8.1 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyOne\n");
}

TEST_F(HostKeyStoreTest, AKeyRememberedByAnotherStoreMeanwhileIsComparedBeforeWriting)
{
    // Two first connections to one new router: both checks see no entry, then the other one
    // (another store on the same file, as another process of the app) remembers its key.
    HostKeyStore mine(file());
    HostKeyStore theirs(file());
    ASSERT_EQ(mine.check(kRouter, kOther).value(), HostKeyVerdict::New);
    ASSERT_EQ(theirs.check(kRouter, kKey).value(), HostKeyVerdict::New);
    ASSERT_EQ(theirs.remember(kRouter, kKey).value(), HostKeyVerdict::New);
    // remember has to look at the file again instead of relying on the New that check gave
    // earlier. Otherwise it would add a second key for the router or overwrite the first.
    EXPECT_EQ(mine.remember(kRouter, kOther).value(), HostKeyVerdict::Changed);
    EXPECT_EQ(contents(), "192.168.8.1 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyOne\n");
}

TEST_F(HostKeyStoreTest, TwoProcessesMeetingTheSameRoutersFirstAgreeOnOneKeyEach)
{
    // Two processes of the app, released at once, each make first contact with the same
    // routers and see a key of their own from each (one of them is answered by an impostor).
    // For every router exactly one key is kept, the other process is told it changed, and no
    // process's rewrite loses an entry the other wrote meanwhile.
    constexpr int kRouters = 150;
    // go is the starting gate for both children, and each child reports through its own results
    // pipe, so the answers cannot mix.
    int go[2], results[2][2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        ASSERT_EQ(::pipe(results[child]), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must close its own copy of go[1], or its read would wait on an end it holds
        // open itself. It leaves through _exit so that it never returns into the test runner and
        // runs the remaining tests a second time.
        if (pid == 0) {
            ::close(go[1]);
            ::close(results[child][0]);
            char c;
            (void)::read(go[0], &c, 1); // returns once the parent closes its end
            HostKeyStore store(file());
            std::string verdicts;
            for (int i = 0; i < kRouters; ++i) {
                // Ports 1000 to 1149 at one address act as 150 separate routers, because an entry
                // belongs to an address and port together.
                const RouterAddress at{0xC0A80801, static_cast<std::uint16_t>(1000 + i)};
                const HostKey key{"ssh-ed25519", "AAAAKeyOfProcess" + std::to_string(child)};
                const auto v = store.remember(at, key);
                // One letter for each router, so position i in the string is router i: E for a
                // failure, N for New, K for Known, C for Changed. The 150 bytes fit in the pipe,
                // so the child can finish before the parent reads.
                verdicts += !v ? 'E' : *v == HostKeyVerdict::New ? 'N' : *v == HostKeyVerdict::Known ? 'K' : 'C';
            }
            (void)!::write(results[child][1], verdicts.data(), verdicts.size());
            ::_exit(0);
        }
        ::close(results[child][1]);
        children.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::string verdicts[2];
    for (int child = 0; child < 2; ++child) {
        char buf[512];
        // Reads until end of file, which comes only because the parent has closed its own copy of
        // the write end. That close happens before the next fork, so the second child does not
        // hold the first one's pipe open either.
        for (ssize_t n; (n = ::read(results[child][0], buf, sizeof buf)) > 0;)
            verdicts[child].append(buf, static_cast<std::size_t>(n));
        ::close(results[child][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[child], &status, 0), children[child]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The loop below indexes both strings up to kRouters, so a short report has to stop the
        // test here.
        ASSERT_EQ(verdicts[child].size(), static_cast<std::size_t>(kRouters));
    }
    HostKeyStore after(file());
    for (int i = 0; i < kRouters; ++i) {
        SCOPED_TRACE("router port " + std::to_string(1000 + i));
        const std::string pair{verdicts[0][i], verdicts[1][i]};
        // Exactly one process may be first. "NN" would mean that both believed their key was kept,
        // and an E that the lock or the rewrite failed.
        ASSERT_TRUE(pair == "NC" || pair == "CN") << pair;
        const int winner = pair[0] == 'N' ? 0 : 1;
        const RouterAddress at{0xC0A80801, static_cast<std::uint16_t>(1000 + i)};
        // The verdict has to agree with the file: the process that was told New is the one whose
        // key was written.
        EXPECT_EQ(after.check(at, HostKey{"ssh-ed25519", "AAAAKeyOfProcess" + std::to_string(winner)}).value(),
                  HostKeyVerdict::Known);
    }
    std::istringstream lines(contents());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    // One line for each router: fewer would mean that a rewrite lost an entry, more that a router
    // was stored twice.
    EXPECT_EQ(count, kRouters);
}

TEST_F(HostKeyStoreTest, ForgettingRemovesOnlyThatRoutersLines)
{
    std::filesystem::create_directories(file().parent_path());
    {
        std::ofstream out(file());
        // The router to forget appears twice, in the first entry and again in the last one under
        // another key type. Between them stand the same address with another port, another address
        // with the same port, and two lines that are no entries.
        out << "# kept by hand\n192.168.8.1 22 ssh-ed25519 AAAAone\n192.168.8.1 2222 ssh-ed25519 AAAAport\n"
               "not an entry\n192.168.8.2 22 ssh-ed25519 AAAAhost\n192.168.8.1 22 ssh-rsa AAAAdup\n";
    }
    HostKeyStore store(file());
    // A single call has to take out both lines; a leftover one would still block the router's next
    // key.
    EXPECT_EQ(store.forget(kRouter).value(), true);
    EXPECT_EQ(contents(), "# kept by hand\n192.168.8.1 2222 ssh-ed25519 AAAAport\nnot an entry\n"
                          "192.168.8.2 22 ssh-ed25519 AAAAhost\n");
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The file was created by a plain stream with default permissions, so the rewrite must also
    // narrow its mode, not just keep it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Once forgotten, the router is met anew and its next key is learned.
    EXPECT_EQ(store.check(kRouter, kOther).value(), HostKeyVerdict::New);
    EXPECT_EQ(store.remember(kRouter, kOther).value(), HostKeyVerdict::New);
    EXPECT_EQ(store.check(kRouter, kOther).value(), HostKeyVerdict::Known);
    // Nothing to forget: nothing is written, and no file is made where there was none.
    const RouterAddress unknown{0xC0A80803, 22};
    const auto before = contents();
    EXPECT_EQ(store.forget(unknown).value(), false);
    EXPECT_EQ(contents(), before);
    // Even the folder is missing here, so this also catches a forget that creates the folder or
    // lock file before it looks for an entry.
    HostKeyStore empty(m_dir / "none" / "keys");
    EXPECT_EQ(empty.forget(kRouter).value(), false);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "none"));
}

TEST_F(HostKeyStoreTest, EachAddressAndPortIsItsOwnEntry)
{
    HostKeyStore store(file());
    // This tests only that the Result holds no error; the verdict inside it is not looked at.
    ASSERT_TRUE(store.remember(kRouter, kKey));
    const RouterAddress other_port{kRouter.ipv4, 2222};
    const RouterAddress other_host{0xC0A80802, 22};
    // A different key at another port or another address is New and not Changed, because there is
    // nothing stored to compare it with.
    EXPECT_EQ(store.check(other_port, kOther).value(), HostKeyVerdict::New);
    EXPECT_EQ(store.check(other_host, kOther).value(), HostKeyVerdict::New);
    ASSERT_TRUE(store.remember(other_port, kOther));
    EXPECT_EQ(store.check(other_port, kOther).value(), HostKeyVerdict::Known);
    EXPECT_EQ(store.check(kRouter, kKey).value(), HostKeyVerdict::Known);
}

TEST_F(HostKeyStoreTest, FileIsPrivateAndForeignLinesSurviveARewrite)
{
    std::filesystem::create_directories(file().parent_path());
    {
        std::ofstream out(file());
        out << "# kept by hand\n192.168.8.9 22 ssh-ed25519 AAAAold\nnot an entry\n";
    }
    HostKeyStore store(file());
    // The new entry goes after the existing lines, which keep their text and order even where they
    // are no entries.
    ASSERT_TRUE(store.remember(kRouter, kKey));
    EXPECT_EQ(contents(), "# kept by hand\n192.168.8.9 22 ssh-ed25519 AAAAold\nnot an entry\n"
                          "192.168.8.1 22 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKeyOne\n");
    struct stat st{};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder existed already with default permissions, so the store has to tighten a folder it
    // did not create.
    ASSERT_EQ(::stat(file().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary file is left beside it: only its lock file, private too.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(file().parent_path()))
        files.push_back(e.path().filename().string());
    // directory_iterator gives names in no particular order, so they are sorted before the
    // comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"router-ssh-host-keys", "router-ssh-host-keys.lock"}));
    ASSERT_EQ(::stat((file().string() + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HostKeyStoreTest, AnUnreadableStoreIsAFailureNotAFirstMeeting)
{
    // The path exists but cannot be read as a file, which is different from a file that is not
    // there yet.
    std::filesystem::create_directories(file()); // a folder where the file belongs
    HostKeyStore store(file());
    // The failure must not turn into New: the caller would then accept whatever key the router
    // shows.
    EXPECT_FALSE(store.check(kRouter, kKey));
    EXPECT_FALSE(store.remember(kRouter, kKey));
    EXPECT_FALSE(store.forget(kRouter));
}

TEST(HostKeyStorePath, WithoutAPlaceEveryCheckFailsInsteadOfTrustingAnyKey)
{
    // The store can be built from a failed path. The error is kept and handed back by each call,
    // so callers need no separate check when they create the store.
    HostKeyStore store(Result<std::filesystem::path>(fail("Could not find the user's data folder.")));
    EXPECT_EQ(store.check(kRouter, kKey).error(), "Could not find the user's data folder.");
    EXPECT_EQ(store.remember(kRouter, kKey).error(), "Could not find the user's data folder.");
    EXPECT_EQ(store.forget(kRouter).error(), "Could not find the user's data folder.");
}

TEST(HostKeyStorePath, LivesInTheUserDataFolder)
{
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    // XDG_DATA_HOME wins when it is set; without it the path is built from HOME with .local/share.
    EXPECT_EQ(HostKeyStore::default_path().value(), "/srv/data/quaybright/router-ssh-host-keys");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/skipper", 1);
    EXPECT_EQ(HostKeyStore::default_path().value(),
              "/home/skipper/.local/share/quaybright/router-ssh-host-keys");
}

} // namespace
} // namespace qb::router
