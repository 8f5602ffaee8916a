// Hub service control against the recording macOS tools of tests/fakes/macos_tools: the
// tool runner itself, the administrator prompt and its scripts as the shell receives them,
// and the status from launchctl, the daemon's property list and the port probe (a listener
// of the test's own on loopback).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fake_tools.hpp"
#include "hub_service/hub_service.hpp"

namespace qb::hub_service {
namespace {

using testing::FakeTools;

// A listener on a free loopback port, closed when it goes.
class Listener {
public:
    Listener()
    {
        // The port is left at 0, so the kernel picks a free one and tests running side by side do
        // not collide. The number is read back once the socket is bound.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0)
            throw std::runtime_error("cannot listen on loopback");
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        // The address holds the port in network byte order.
        m_port = ntohs(a.sin_port);
    }
    ~Listener() { close(); }
    // May be called early by a test and again by the destructor. Setting the descriptor to -1
    // makes the second call do nothing; without that it could close a descriptor that has since
    // been reused.
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Still gives the number after close(), which tests use to probe a port where nothing listens
    // any more.
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

// A runner for the platform that runs nothing: any call is a fault of the test's subject.
class NoTools final : public ToolRunner {
public:
    // Records the failure and returns an error instead of throwing, so the test carries on and
    // also shows what the caller made of it.
    Result<ToolOutput> run(const std::vector<std::string>& argv) override
    {
        ADD_FAILURE() << "ran " << (argv.empty() ? "" : argv[0]);
        return fail("not here");
    }
};

TEST(ToolRunner, CapturesBothOutputsAndTheStatusWithStdinEmpty)
{
    SpawnToolRunner runner;
    // The read finds the end of input at once, so the script prints "eof" and does not wait on the
    // test's own input. With sh -c the extra argument becomes $0 and has no effect here.
    auto r = runner.run({"/bin/sh", "-c",
                         "if read line; then echo read; else echo eof; fi; echo oops >&2; exit 3", "ignored"});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "eof\n");
    EXPECT_EQ(r->err, "oops\n");
    EXPECT_EQ(r->exit_status, 3);

    // Both pipes far past their buffers: read together, nothing blocks.
    auto big = runner.run({"/bin/sh", "-c", "head -c 1000000 /dev/zero; head -c 1000000 /dev/zero >&2"});
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->out.size(), 1000000u);
    EXPECT_EQ(big->err.size(), 1000000u);
    EXPECT_TRUE(big->succeeded());

    auto killed = runner.run({"/bin/sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed);
    // A tool ended by a signal is still a successful run, with 128 plus the signal number as its
    // status, as shells report it: 137 for signal 9.
    EXPECT_EQ(killed->exit_status, 128 + 9);
}

TEST(ToolRunner, HandsTheToolOnlyItsStandardDescriptors)
{
    // A descriptor of ours that is not close-on-exec, as a library's socket may be.
    const int ours = ::open("/dev/null", O_RDONLY);
    // A number above 2 keeps it apart from the standard descriptors; otherwise the loop below
    // would look at one of those twice and prove nothing.
    ASSERT_GT(ours, 2);
    SpawnToolRunner runner;
    const std::string n = std::to_string(ours);
    // Prints each number that is open in the shell. If ours were 5 and had been handed down, the
    // output would be "0 1 2 5 ". The shell's exit status is not checked, since the last test in
    // the loop is expected to fail.
    auto r = runner.run({"/bin/sh", "-c", "for fd in 0 1 2 " + n + "; do [ -e /proc/self/fd/$fd ] && printf '%s ' $fd; done"});
    ::close(ours);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->out, "0 1 2 ");
}

TEST(ToolRunner, NamesToolsByAbsolutePathOnly)
{
    SpawnToolRunner runner;
    // "sh" is on PATH, but nothing is looked up there.
    auto relative = runner.run({"sh", "-c", "true"});
    // The refusal comes from the form of the name, before anything is started. The absolute path
    // below passes that check and fails with the system's own message.
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "The tool sh is not named by an absolute path.");
    auto missing = runner.run({"/nonexistent/osascript", "-e", "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
    // An empty command is an error as well, so callers need not check for it first.
    EXPECT_FALSE(runner.run({}));
}

TEST(RunAdmin, AScriptWithQuotesAndBackslashesReachesTheShellUnchanged)
{
    FakeTools tools;
    SpawnToolRunner runner;
    const std::string out = (tools.dir() / "out.txt").string();
    // Once C++ has read it, the script holds escaped quotes, a backslash and an arithmetic
    // expansion. The output is redirected to a file so that the test can see what the shell itself
    // made of it.
    const std::string script = "printf '%s|' \"say \\\"hi\\\"\" 'back\\slash' \"$((1+1))\" > '" + out + "'";
    auto r = run_admin(runner, tools.platform().osascript, script, "Done it.", "do it");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Done it.");
    EXPECT_EQ(tools.admin_script(), script);
    // printf puts a bar after each argument. The 2 comes from $((1+1)), which shows that a real
    // shell evaluated the script after the AppleScript escaping had been undone.
    EXPECT_EQ(FakeTools::lines(out), std::vector<std::string>{"say \"hi\"|back\\slash|2|"});
    ASSERT_EQ(tools.calls().size(), 1u);
    // osascript gets the escaped form, while admin_script() above holds the script with the
    // escaping removed.
    EXPECT_EQ(tools.calls()[0], "osascript\t-e\t" + admin_applescript(script));
}

TEST(RunAdmin, ACancelledPromptOrAFailedScriptFailsWithTheReason)
{
    SpawnToolRunner runner;
    {
        FakeTools tools;
        // Each block has FakeTools of its own, so this answer does not reach the next one.
        tools.cancel_prompt("0:33: execution error: User canceled. (-128)\n");
        HubService service(tools.platform(), runner);
        auto r = service.start();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Could not start the hub service: 0:33: execution error: User canceled. (-128)");
        // Cancelling the prompt means that no command of the script ran, so nothing was half done.
        EXPECT_TRUE(tools.admin_calls().empty());
    }
    {
        // The kickstart decides the start (the bootstrap's complaint goes to /dev/null);
        // invalid UTF-8 in the reason is replaced.
        FakeTools tools;
        // The last argument limits the answer to calls made by the administrator script; calls
        // made directly by the service are set without it. Both launchctl commands of the start
        // get this answer.
        tools.answer("launchctl", "", "Could not find service \xff in domain\n", 113, "admin");
        HubService service(tools.platform(), runner);
        auto r = service.start();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Could not start the hub service: Could not find service \uFFFD in domain");
    }
    {
        // The temporary FakeTools is gone after this statement and only its platform settings
        // remain. That is enough here, because the osascript path set next does not exist and the
        // run fails before any tool is needed.
        auto p = FakeTools().platform();
        p.osascript = "/nonexistent/osascript";
        HubService service(p, runner);
        auto r = service.remove();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Could not remove the hub service: No such file or directory");
    }
}

TEST(Actions, EachRunsItsScriptAndAnswersItsSentence)
{
    const std::string daemon = "com.quorbit.mgtl-hub";
    const std::string plist = "/Library/LaunchDaemons/com.quorbit.mgtl-hub.plist";
    struct Case {
        std::string name;
        // A plain function pointer is enough, since the lambdas capture nothing and take the
        // service as an argument.
        Result<std::string> (*act)(HubService&);
        int launchctl_exit;
        std::string want;
        // The commands as the administrator script ran them, in order and with tabs between the
        // arguments.
        std::vector<std::string> admin_calls;
    };
    const std::vector<Case> cases{
        {"start", [](HubService& s) { return s.start(); }, 0, "Hub service started.",
         {"launchctl\tbootstrap\tsystem\t" + plist, "launchctl\tkickstart\tsystem/" + daemon}},
        {"stop", [](HubService& s) { return s.stop(); }, 0, "Hub service stopped.",
         {"launchctl\tbootout\tsystem/" + daemon}},
        // A stop that launchctl refuses (nothing loaded) still succeeds once authorised.
        {"stop refused", [](HubService& s) { return s.stop(); }, 3, "Hub service stopped.",
         {"launchctl\tbootout\tsystem/" + daemon}},
        {"auto-start on", [](HubService& s) { return s.set_auto_start(true); }, 0,
         "The hub will start with this computer.", {"launchctl\tenable\tsystem/" + daemon}},
        {"auto-start off", [](HubService& s) { return s.set_auto_start(false); }, 0,
         "The hub will not start with this computer until you switch this back on.",
         {"launchctl\tdisable\tsystem/" + daemon}},
    };
    SpawnToolRunner runner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools tools;
        // Set before the action, so each launchctl call in the script ends with the case's status.
        // With 3, the stop case succeeds only because its script ends in "|| true".
        tools.answer("launchctl", "", "", c.launchctl_exit, "admin");
        HubService service(tools.platform(), runner);
        auto r = c.act(service);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.want);
        EXPECT_EQ(tools.admin_calls(), c.admin_calls);
    }
}

TEST(Actions, RemoveBootsTheTrayOutOnlyForAUserAtTheConsole)
{
    // The steps that follow the tray's, the same for each console owner. The rm here is a
    // recording tool. "Application Support" arrives as part of a single argument, with no tab at
    // the space, which shows that the script's quotes did their work.
    const std::vector<std::string> rest{
        "launchctl\tbootout\tsystem/com.quorbit.mgtl-hub",
        "rm\t-f\t/Library/LaunchDaemons/com.quorbit.mgtl-hub.plist\t/Library/LaunchAgents/com.quorbit.mgtl-hub-tray.plist",
        "rm\t-rf\t/Library/Application Support/Quaybright",
    };
    struct Case {
        std::string owner;
        int stat_exit;
        bool tray;
    };
    // User 501 has the tray booted out of gui/501. An owner of 0 has no such session to address.
    // When stat fails, the script falls back to 0 and takes the same path.
    const std::vector<Case> cases{{"501\n", 0, true}, {"0\n", 0, false}, {"", 1, false}};
    SpawnToolRunner runner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        FakeTools tools;
        tools.answer("stat", c.owner, "", c.stat_exit, "admin");
        HubService service(tools.platform(), runner);
        auto r = service.remove();
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "Hub service stopped and removed.");
        std::vector<std::string> want{"stat\t-f\t%u\t/dev/console"};
        // The tray's step belongs between the stat call and the rest, so it is added before those
        // are appended.
        if (c.tray)
            want.push_back("launchctl\tbootout\tgui/501/com.quorbit.mgtl-hub-tray");
        want.insert(want.end(), rest.begin(), rest.end());
        EXPECT_EQ(tools.admin_calls(), want);
    }
}

TEST(Status, ReadsThePropertyListLaunchdAndThePort)
{
    const std::string disabled = "disabled services = {\n\t\"com.quorbit.mgtl-hub\" => disabled\n}\n";
    const std::string enabled = "disabled services = {\n\t\"com.quorbit.mgtl-hub\" => enabled\n}\n";
    struct Case {
        std::string name;
        bool installed, listening;
        std::string launchctl_out;
        int launchctl_exit;
        bool running, auto_start;
    };
    // An installed service that launchd has disabled reports auto-start off. In the last case the
    // output also says disabled, but launchctl failed, so the output is not used and auto-start
    // counts as on.
    const std::vector<Case> cases{
        {"not installed, nothing on the port", false, false, disabled, 0, false, false},
        {"not installed, something on the port", false, true, enabled, 0, true, false},
        {"installed and disabled", true, false, disabled, 0, false, false},
        {"installed, enabled and answering", true, true, enabled, 0, true, true},
        {"installed, launchctl failing", true, false, disabled, 1, false, true},
    };
    SpawnToolRunner runner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTools tools;
        // Without the "admin" argument: the status asks launchctl directly, with no administrator
        // prompt.
        tools.answer("launchctl", c.launchctl_out, "", c.launchctl_exit);
        auto p = tools.platform();
        // Moved into the fake tools' folder, so the test decides whether the property list exists.
        // Its presence is what makes the service count as installed.
        p.daemon_plist = (tools.dir() / "com.quorbit.mgtl-hub.plist").string();
        if (c.installed)
            FakeTools::write(p.daemon_plist, "<plist/>");
        Listener listener;
        p.probe_port = listener.port();
        // Closing a port that was just in use gives a number where a connection is refused,
        // without having to guess a free one.
        if (!c.listening)
            listener.close();
        HubService service(p, runner);
        const auto s = service.status();
        // The expected record comes from managed_status, so this checks only that the three inputs
        // are gathered correctly.
        EXPECT_EQ(to_json(s), to_json(managed_status(c.installed, c.running, c.auto_start)));
        // launchctl is not asked at all when the service is not installed, because the answer
        // could not change the status.
        EXPECT_EQ(tools.calls(), c.installed ? std::vector<std::string>{"launchctl\tprint-disabled\tsystem"}
                                             : std::vector<std::string>{});
    }
}

TEST(Unmanaged, AnswersTheRecordAndOneSentenceWithoutRunningAnything)
{
    // A tool call during the status or the actions below would fail the test, so the refusals must
    // come before the runner is used.
    NoTools none;
    auto p = unmanaged_platform();
    Listener listener;
    // The port is probed even where the service cannot be managed, so a hub started some other way
    // still shows as running.
    p.probe_port = listener.port();
    HubService service(p, none);
    EXPECT_EQ(to_json(service.status()).dump(),
              R"({"supported":false,"installed":false,"running":true,"auto_start":false,"auto_start_note":"",)"
              R"("auto_start_off_blocked":"","start_blocked":"","detail":")" +
                  std::string(kUnmanagedDetail) + R"("})");
    listener.close();
    // The same service object gives the new answer, so the probe's result is not kept between
    // calls.
    EXPECT_FALSE(service.status().running);
    const std::string only = "The hub\u2019s background service can only be managed on macOS.";
    EXPECT_EQ(service.install().error(), only);
    EXPECT_EQ(service.start().error(), only);
    EXPECT_EQ(service.stop().error(), only);
    EXPECT_EQ(service.set_auto_start(true).error(), only);
    EXPECT_EQ(service.remove().error(), only);
}

} // namespace
} // namespace qb::hub_service
