// The self-updater against the update server stand-in (tests/fakes/updates): HTTPS on
// 127.0.0.1 with a certificate authority made for the run and handed to the updater as its
// trust file, releases signed by Debian's minisign during the test.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "support/fake_process.hpp"
#include "update/install.hpp"
#include "update/updater.hpp"

namespace qb::update {
namespace {

namespace fs = std::filesystem;

// One server for the test process (ctest runs each test in a process of its own).
qb::testing::FakeProcess& server()
{
    static qb::testing::FakeProcess s{"tests/fakes/updates/main.ts", {}};
    return s;
}

std::string read_file(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> leftovers(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(kTempPrefix))
            out.push_back(e.path().filename().string());
    return out;
}

// A folder with the "installed" program in it and the payload of the next release.
struct Install {
    fs::path dir = fs::temp_directory_path() / ("qb-update-" + std::to_string(::getpid()));
    fs::path exe = dir / "quaybright";
    fs::path payload = dir / "payload.bin";
    std::string old_bytes = "#!/bin/sh\necho old\n";
    std::string new_bytes;

    Install()
    {
        fs::remove_all(dir);
        fs::create_directories(dir);
        write_file(exe, old_bytes);
        fs::permissions(exe, fs::perms(0755));
        std::mt19937 rng(7);
        new_bytes.resize(700 * 1024 + 13); // several progress steps, not a round size
        for (auto& b : new_bytes)
            b = static_cast<char>(rng());
        write_file(payload, new_bytes);
    }
    ~Install() { fs::remove_all(dir); }

    json publish(json release)
    {
        release["payload"] = payload.string();
        auto r = server().call({{"publish", release}});
        EXPECT_FALSE(r.contains("error")) << r.dump();
        return r;
    }

    Updater updater(const std::string& feed, std::size_t cap = 256u << 20)
    {
        UpdaterEnvironment env{.current_version = "1.0.119", .executable = exe};
        env.target = "linux-x86_64";
        env.limits.ca_file = server().hello().at("ca").get<std::string>();
        env.limits.max_bytes = cap;
        return Updater({.active = true, .endpoints = {feed}, .pubkey = server().hello().at("publicKey").get<std::string>()},
                       env);
    }
};

TEST(UpdaterCheck, OffersOnlyANewerReadableReleaseForThisTarget)
{
    struct Case {
        const char* name;
        json release;
        std::optional<std::string> offered; // the version offered; nothing: none
        std::string error;                  // part of the refusal, when there is one
    };
    const std::vector<Case> cases = {
        {"newer", {{"version", "1.0.120"}}, "1.0.120", ""},
        {"newer-v", {{"version", "v1.1.0"}}, "1.1.0", ""},
        {"equal", {{"version", "1.0.119"}}, std::nullopt, ""},
        {"older", {{"version", "1.0.118"}}, std::nullopt, ""},
        {"unparsable", {{"version", "1.0.120-beta"}}, std::nullopt, "no version"},
        {"no-entry", {{"version", "1.0.120"}, {"omitEntry", true}}, std::nullopt, ""},
        {"http-url", {{"version", "1.0.120"}, {"fileUrl", "http://127.0.0.1:9/q"}}, std::nullopt, "not https"},
        {"missing", {{"version", "1.0.120"}, {"feedStatus", 404}}, std::nullopt, "answered 404"},
        {"not-json", {{"version", "1.0.120"}, {"feedBody", "<html>maintenance</html>"}}, std::nullopt, "not a JSON"},
    };
    Install t;
    for (const auto& c : cases) {
        json release = c.release;
        release["name"] = std::string("check-") + c.name;
        auto feed = t.publish(release)["feed"].get<std::string>();
        auto updater = t.updater(feed);
        auto r = updater.check();
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
            continue;
        }
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        EXPECT_EQ(*r ? std::optional<std::string>((*r)->version) : std::nullopt, c.offered) << c.name;
    }
}

TEST(UpdaterInstall, InstallsOnlyWhatTheKeySignedForThisReleaseAndTarget)
{
    struct Case {
        const char* name;
        json release;
        std::string error; // empty: installed
        std::size_t cap = 256u << 20;
    };
    const std::vector<Case> cases = {
        {"prehashed", {}, ""},
        {"legacy", {{"legacy", true}}, ""},
        {"redirect-https", {{"redirect", "https"}}, ""},
        {"wrong-key", {{"key", "wrong"}}, "another key"},
        {"flipped", {{"serve", "flipped"}}, "does not match its signature"},
        {"truncated", {{"serve", "truncated"}}, "does not match its signature"},
        {"longer", {{"serve", "longer"}}, "does not match its signature"},
        {"other-version", {{"comment", "quaybright 1.0.118 linux-x86_64"}}, "not for \u201cquaybright 1.0.120"},
        {"other-target", {{"comment", "quaybright 1.0.120 linux-aarch64"}}, "not for \u201cquaybright 1.0.120"},
        {"over-cap", {}, "larger than", 512 * 1024},
        {"redirect-http", {{"redirect", "http"}}, "not https"},
    };
    for (const auto& c : cases) {
        Install t;
        json release = c.release;
        release["name"] = std::string("install-") + c.name;
        release["version"] = "1.0.120";
        auto feed = t.publish(release)["feed"].get<std::string>();
        auto updater = t.updater(feed, c.cap);
        auto offer = updater.check();
        ASSERT_TRUE(offer && *offer) << c.name;
        auto r = updater.download_and_install({});
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_EQ(read_file(t.exe), t.new_bytes) << c.name;
            EXPECT_EQ(fs::status(t.exe).permissions() & fs::perms::all, fs::perms(0755)) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
            EXPECT_EQ(read_file(t.exe), t.old_bytes) << c.name;
            EXPECT_FALSE(updater.install()) << c.name << ": nothing verified is waiting";
        }
        EXPECT_EQ(leftovers(t.dir), std::vector<std::string>{}) << c.name;
    }
}

TEST(UpdaterInstall, ReportsTheStartAndProgressThatAddUpToTheFile)
{
    Install t;
    auto feed = t.publish({{"name", "progress"}, {"version", "1.0.120"}})["feed"].get<std::string>();
    auto updater = t.updater(feed);
    ASSERT_TRUE(updater.check());
    std::vector<std::optional<std::uint64_t>> started;
    std::vector<std::size_t> chunks;
    auto r = updater.download({.started = [&](auto len) { started.push_back(len); },
                               .progress = [&](std::size_t n) { chunks.push_back(n); }});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(started, (std::vector<std::optional<std::uint64_t>>{t.new_bytes.size()}));
    EXPECT_GT(chunks.size(), 1u);
    std::size_t sum = 0;
    for (auto n : chunks)
        sum += n;
    EXPECT_EQ(sum, t.new_bytes.size());
    // Downloaded and verified, not yet installed.
    EXPECT_EQ(read_file(t.exe), t.old_bytes);
    ASSERT_TRUE(updater.install());
    EXPECT_EQ(read_file(t.exe), t.new_bytes);
}

TEST(UpdaterInstall, AFolderThatCannotBeWrittenGivesItsSentenceAndKeepsTheOldFile)
{
    Install t;
    // Root writes anywhere, so the write is tried as an unprivileged user in a child.
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    fs::permissions(t.dir, fs::perms(0755));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipefd[0]);
        std::error_code ec;
        if (::geteuid() == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
        } else {
            fs::permissions(t.dir, fs::perms(0555), fs::perm_options::replace, ec);
        }
        auto r = install_executable(t.exe, "new program");
        std::string said = r ? "installed" : r.error();
        (void)!::write(pipefd[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipefd[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::permissions(t.dir, fs::perms(0755));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said, "The update cannot be installed: the folder \u201c" + t.dir.string() +
                        "\u201d that holds Quaybright is not writable (Permission denied).");
    EXPECT_EQ(read_file(t.exe), t.old_bytes);
    EXPECT_EQ(leftovers(t.dir), std::vector<std::string>{});
}

TEST(UpdaterRelaunch, AProgramInstallsASignedNewerCopyAndRestartsIntoItWithTheSameArguments)
{
    Install t;
    const fs::path probe = t.dir / "probe";
    fs::copy_file(QB_RELAUNCH_PROBE, probe);
    fs::permissions(probe, fs::perms(0755));
    const fs::path marker = t.dir / "marker";
    // The newer copy: a program that writes the arguments it was started with.
    write_file(t.payload, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$4\"\n");
    auto feed = t.publish({{"name", "relaunch"}, {"version", "1.0.120"}})["feed"].get<std::string>();

    std::vector<std::string> args = {probe.string(), feed, server().hello().at("ca").get<std::string>(),
                                     server().hello().at("publicKey").get<std::string>(), marker.string(),
                                     "--keep", "two words"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe or its new copy failed";

    std::string want;
    for (const auto& a : args)
        want += a + "\n";
    EXPECT_EQ(read_file(marker), want);
    EXPECT_EQ(read_file(probe), read_file(t.payload));
    EXPECT_EQ(leftovers(t.dir), std::vector<std::string>{});
}

} // namespace
} // namespace qb::update
