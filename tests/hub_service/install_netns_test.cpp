// The installer download against the release server stand-in (tests/fakes/hub_release) on
// 127.0.0.1, with Debian's real curl and shasum and the recording spctl and open; and the
// built qb-invoke answering the Linux record. Inside the private network namespace of
// tests/run.d/15-native-netns.sh only: port 8722 there is this test's alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "hub_service/hub_service.hpp"
#include "support/fake_process.hpp"

namespace qb::hub_service {
namespace {

using testing::FakeTools;
namespace fs = std::filesystem;

// Serves twice: as the configured pkg_identity and as the origin in the default spctl answer. The
// two match unless a test changes the answer, so a refusal has to be set up on purpose.
const std::string kIdentity = "Developer ID Installer: Quorbit Ltd (QUORBIT000)";

// One release server for the test process (ctest runs each test in a process of its own);
// it is ended by its pid when the process exits.
qb::testing::FakeProcess& release_server()
{
    // Started by the first call and shared by later Install objects of the same process. Its
    // request log therefore carries over from one Install to the next, which is why Install notes
    // the log's length when it is built.
    static qb::testing::FakeProcess server{"tests/fakes/hub_release/main.ts", {}};
    return server;
}

// One installation attempt with its own fake tools. Members are initialised in the order they are
// declared, and the order matters: server must be bound before requests_before asks it for the
// log, and tools must exist before platform is taken from it.
struct Install {
    FakeTools tools;
    qb::testing::FakeProcess& server = release_server();
    SpawnToolRunner runner;
    HubServicePlatform platform = tools.platform();

    // The requests this install made (the server may have served earlier ones).
    std::size_t requests_before = requests_all().size();

    // The first path segment selects how the server behaves: "good" gives a release_base of the
    // server's URL plus "/good". A test can still change the platform or the tool answers between
    // construction and run().
    explicit Install(const std::string& base)
    {
        platform.release_base = server.url() + "/" + base;
        platform.pkg_identity = kIdentity;
        // One second for both limits lets the stall test finish quickly. The loop tests build a
        // fresh Install for each case, so a long limit here would add up.
        platform.curl_connect_timeout_s = 1;
        platform.curl_speed_time_s = 1;
        // The default is an accepted package from kIdentity with exit status 0. The verdict text
        // goes in the error output, which is where the installer reads the origin from. A later
        // assess() before run() takes its place.
        assess("/x: accepted\nsource=Notarized Developer ID\norigin=" + kIdentity + "\n", 0);
    }
    void assess(const std::string& err, int exit_status) { tools.answer("spctl", "", err, exit_status); }
    // Builds the service at the moment of the call, so changes made to platform in the test body
    // take effect.
    Result<std::string> run() { return HubService(platform, runner).install(); }
    // Has to be the same folder and file names the installer uses, because the tests judge what
    // was kept or deleted by looking here.
    fs::path folder() const { return fs::path(platform.temp_dir) / "mgtl-hub-install"; }
    std::string pkg() const { return (folder() / "mgtl-hub-macos.pkg").string(); }
    std::string sums() const { return (folder() / "SHA256SUMS").string(); }
    // Asks the server for the digest of the package it serves, so the expected message follows the
    // package and needs no fixed value here.
    std::string digest() { return server.call({{"package", true}})["sha256"]; }
    std::vector<std::string> requests_all() { return server.call({{"requests", true}})["requests"]; }
    // Leaves out the requests counted at construction. With 4 in the log before and 6 now, the
    // last two are returned. This depends on the server's log only growing.
    std::vector<std::string> requests()
    {
        auto all = requests_all();
        return {all.begin() + static_cast<std::ptrdiff_t>(requests_before), all.end()};
    }
};

TEST(Install, DownloadsChecksAndOpensThePackageKeepingBothFiles)
{
    Install t("good");
    auto r = t.run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "The hub installer is open \u2014 finish it there, then come back; this page updates itself.");
    EXPECT_TRUE(fs::exists(t.sums()));
    ASSERT_TRUE(fs::exists(t.pkg()));
    EXPECT_EQ(fs::file_size(t.pkg()), t.server.call({{"package", true}})["size"].get<std::uintmax_t>());
    // The whole list is compared, so order counts too: the package is assessed before it is
    // opened, and no other recorded tool runs. Arguments are joined by tabs.
    EXPECT_EQ(t.tools.calls(), (std::vector<std::string>{
                                   "spctl\t--assess\t--type\tinstall\t-vv\t" + t.pkg(),
                                   "open\t" + t.pkg(),
                               }));
    // The checksum list is fetched before the package.
    EXPECT_EQ(t.requests(), (std::vector<std::string>{"/good/SHA256SUMS", "/good/mgtl-hub-macos.pkg"}));
}

TEST(Install, FollowsARedirect)
{
    Install t("redirect");
    auto r = t.run();
    ASSERT_TRUE(r) << r.error();
    // Both files go through the redirect on their own: each is asked for under /redirect and then
    // under /good, which gives four requests for two downloads.
    EXPECT_EQ(t.requests(), (std::vector<std::string>{"/redirect/SHA256SUMS", "/good/SHA256SUMS",
                                                      "/redirect/mgtl-hub-macos.pkg", "/good/mgtl-hub-macos.pkg"}));
}

TEST(Install, EachFailureSaysWhatWentWrongAndOpensNothing)
{
    struct Case {
        std::string base;
        std::string want; // "{url}" for the first URL, "{digest}" for the package's digest
        // What should still be in the download folder after the failure.
        bool pkg_kept, sums_kept;
    };
    // The further a download gets, the more is left. "missing" fails on the first file and leaves
    // nothing; "mismatch" deletes the package but keeps the list; "noentry" has no digest to
    // compare with, and both files stay.
    const std::vector<Case> cases{
        {"missing", "download failed: {url}", false, false},
        {"mismatch", "hub download does not match its release checksums: {digest}", false, true},
        {"noentry",
         "SHA256SUMS has no entry for the macOS pkg \u2014 the latest release may predate the pkg build", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        Install t(c.base);
        auto r = t.run();
        ASSERT_FALSE(r);
        std::string want = c.want;
        // The server's URL and the digest are known only at run time, so they are filled in here.
        // The lengths 5 and 8 are those of "{url}" and "{digest}"; renaming a placeholder means
        // changing its length as well.
        if (auto at = want.find("{url}"); at != std::string::npos)
            want.replace(at, 5, t.platform.release_base + "/SHA256SUMS");
        if (auto at = want.find("{digest}"); at != std::string::npos)
            want.replace(at, 8, t.digest());
        EXPECT_EQ(r.error(), want);
        EXPECT_EQ(fs::exists(t.pkg()), c.pkg_kept);
        EXPECT_EQ(fs::exists(t.sums()), c.sums_kept);
        // Neither spctl nor open was called, so these failures end the installation before the
        // signature step.
        EXPECT_TRUE(t.tools.calls().empty());
    }
}

TEST(Install, APackageWhoseSignatureIsNotTheMakersIsDeleted)
{
    struct Case {
        std::string err;
        int exit_status;
    };
    // The exit status and the origin must both be right. The first case has neither, the second
    // exits with 0 but names another maker.
    const std::vector<Case> cases{
        {"/x: rejected\nsource=no usable signature\n", 3},
        {"/x: accepted\nsource=Notarized Developer ID\norigin=Developer ID Installer: Someone Else (X1)\n", 0},
        // Accepted, with the right origin, but spctl's verdict was not success.
        {"/x: accepted\norigin=" + kIdentity + "\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        Install t("good");
        // Replaces the accepting answer set by the constructor, so it has to come before run().
        t.assess(c.err, c.exit_status);
        auto r = t.run();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "The hub installer\u2019s signature could not be verified, so it was deleted and not opened.");
        EXPECT_FALSE(fs::exists(t.pkg()));
        EXPECT_TRUE(fs::exists(t.sums()));
        // The list ends with spctl: after a refused assessment there is no open call. The checksum
        // list stays, and only the package is removed.
        EXPECT_EQ(t.tools.calls(), std::vector<std::string>{"spctl\t--assess\t--type\tinstall\t-vv\t" + t.pkg()});
    }
}

TEST(Install, AnInstallerThatDoesNotOpenIsAFailure)
{
    Install t("good");
    // The spctl answer stays at its accepting default, so the run reaches the open step and fails
    // there. The line end of the tool's message does not appear in the error expected below.
    t.tools.answer("open", "", "LSOpenURLsWithRole() failed with error -10810 for the file x.\n", 1);
    auto r = t.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not open the hub installer: LSOpenURLsWithRole() failed with error -10810 for the file x.");
}

TEST(Install, AStalledServerEndsAtTheStallLimit)
{
    Install t("stall");
    const auto start = std::chrono::steady_clock::now();
    auto r = t.run();
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    // The stall hits the first file, so the message names SHA256SUMS and reads just like that of a
    // missing release.
    EXPECT_EQ(r.error(), "download failed: " + t.platform.release_base + "/SHA256SUMS");
    // Ten seconds is a wide margin over the one-second limits, so a slow computer does not fail
    // the test while a download without a stall limit would.
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(t.tools.calls().empty());
}

// qb-invoke on this (Linux) computer.
struct Invoked {
    int exit_status;
    std::string out;
};

// Throws only when the program could not be run at all; a non-zero exit is returned for the test
// to check. QB_INVOKE must be an absolute path, since SpawnToolRunner refuses other names.
Invoked invoke(const std::string& command, const std::string& args)
{
    SpawnToolRunner runner;
    auto r = runner.run({QB_INVOKE, command, args});
    if (!r)
        throw std::runtime_error(r.error());
    std::string out = r->out;
    // Removes trailing line ends, so "text\n" can be compared with "text".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return {r->exit_status, out};
}

TEST(LinuxCommands, StatusIsTheUnmanagedRecordWithTheRealProbe)
{
    const std::string detail(kUnmanagedDetail);
    // Builds the record as text, so the comparison covers key order as well as values. The detail
    // is inserted as it stands and must therefore contain nothing that JSON would escape.
    auto record = [&](bool running) {
        return std::string(R"({"supported":false,"installed":false,"running":)") + (running ? "true" : "false") +
               R"(,"auto_start":false,"auto_start_note":"","auto_start_off_blocked":"","start_blocked":"","detail":")" +
               detail + R"("})";
    };
    // Run before the listener exists, so nothing answers on the port and running is false.
    auto idle = invoke("hub_service_status", "{}");
    EXPECT_EQ(idle.exit_status, 0);
    EXPECT_EQ(idle.out, record(false));

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is fixed because the invoked program probes its real default and is given no other.
    a.sin_port = htons(8722);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing here accepts connections. The kernel completes them from the backlog, so running
    // becomes true as soon as a connection can be made, without a reply from a hub.
    ASSERT_EQ(::listen(fd, 4), 0);
    auto answering = invoke("hub_service_status", "{}");
    ::close(fd);
    EXPECT_EQ(answering.out, record(true));
    // With the listener closed the answer goes back to false, which shows that the state is probed
    // anew by each invocation.
    EXPECT_EQ(invoke("hub_service_status", "{}").out, record(false));
}

TEST(LinuxCommands, TheFiveActionsSayTheyNeedMacos)
{
    const std::string only = "The hub\u2019s background service can only be managed on macOS.";
    // The arguments are valid for each command, the switch included, so the refusal comes from the
    // platform and not from argument checking. It is printed on standard output with exit status
    // 1.
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"hub_service_install", "{}"},
             {"hub_service_start", "{}"},
             {"hub_service_stop", "{}"},
             {"hub_service_set_auto_start", R"({"enabled":false})"},
             {"hub_service_remove", "{}"},
         }) {
        SCOPED_TRACE(command);
        auto r = invoke(command, args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, only);
    }
    // Without its key, or with a string for it, the switch does not run at all.
    for (const std::string args : {"{}", R"({"enabled":"false"})"}) {
        auto r = invoke("hub_service_set_auto_start", args);
        EXPECT_EQ(r.exit_status, 1);
        // A different message that names the key shows the arguments are checked before the
        // platform refuses.
        EXPECT_NE(r.out, only);
        EXPECT_NE(r.out.find("enabled"), std::string::npos) << r.out;
    }
}

} // namespace
} // namespace qb::hub_service
