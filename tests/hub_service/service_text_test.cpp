// The text rules of hub service control, by tables: no tools, no network.
#include <gtest/gtest.h>

#include "hub_service/service_text.hpp"

namespace qb::hub_service {
namespace {

// The order of the two steps matters. If quotes were escaped first, a quote would become \" and
// then \\" when backslashes are doubled, and that bare quote would end the AppleScript string
// early.
TEST(AppleScript, EscapesBackslashesFirstThenQuotes)
{
    struct Case {
        std::string script, want;
    };
    const std::vector<Case> cases{
        {"launchctl kickstart system/x", "launchctl kickstart system/x"},
        {R"(echo "hi")", R"(echo \"hi\")"},
        {R"(a\b)", R"(a\\b)"},
        // A backslash before a quote: doubled, then the quote escaped on its own.
        {R"(\")", R"(\\\")"},
        {R"(\\)", R"(\\\\)"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(applescript_escape(c.script), c.want) << c.script;
    // Only quotes and backslashes change. The $u stays as it is, because it is for the shell to
    // expand and means nothing to AppleScript.
    EXPECT_EQ(admin_applescript(R"([ "$u" -gt 0 ])"),
              R"(do shell script "[ \"$u\" -gt 0 ]" with administrator privileges)");
}

// These texts run with administrator rights, so they are compared character by character. A change
// in quoting, separators or redirection has to be made here knowingly.
TEST(Scripts, AreTheServiceScriptsAsWritten)
{
    const auto p = macos_platform();
    // The trailing "|| true" makes the script succeed when there is nothing to boot out, so
    // stopping a stopped hub is not an error.
    EXPECT_EQ(stop_script(p), "launchctl bootout system/com.quorbit.mgtl-hub 2>/dev/null || true");
    // The semicolon makes the kickstart run whatever the bootstrap did, for instance when the
    // service is loaded already. The script's exit status is that of the kickstart alone.
    EXPECT_EQ(start_script(p),
              "launchctl bootstrap system /Library/LaunchDaemons/com.quorbit.mgtl-hub.plist 2>/dev/null; "
              "launchctl kickstart system/com.quorbit.mgtl-hub");
    EXPECT_EQ(auto_start_script(p, true), "launchctl enable system/com.quorbit.mgtl-hub");
    EXPECT_EQ(auto_start_script(p, false), "launchctl disable system/com.quorbit.mgtl-hub");
    // u is the owner of the console, or 0 when stat fails, and the tray is booted out only for a
    // user above 0. Semicolons join the steps, so one that fails does not hold up the later ones.
    // The last path is quoted because of its space.
    EXPECT_EQ(remove_script(p),
              "u=$(stat -f %u /dev/console 2>/dev/null || echo 0); "
              "[ \"$u\" -gt 0 ] && launchctl bootout gui/$u/com.quorbit.mgtl-hub-tray 2>/dev/null; "
              "launchctl bootout system/com.quorbit.mgtl-hub 2>/dev/null; "
              "rm -f /Library/LaunchDaemons/com.quorbit.mgtl-hub.plist "
              "/Library/LaunchAgents/com.quorbit.mgtl-hub-tray.plist; "
              "rm -rf '/Library/Application Support/Quaybright'");
}

// The words describe the disabled state, so they read in reverse: "disabled" and "true" mean that
// automatic start is off, "enabled" and "false" that it is on. The label must match as a whole,
// with or without quotes.
TEST(PrintDisabled, TheFirstLineNamingTheDaemonDecides)
{
    const std::string label = "com.quorbit.mgtl-hub";
    struct Case {
        std::string output;
        // True when the daemon starts with the computer, which is also the answer when no line
        // decides.
        bool on;
    };
    const std::vector<Case> cases{
        {"disabled services = {\n\t\"com.quorbit.mgtl-hub\" => disabled\n}\n", false},
        {"disabled services = {\n\t\"com.quorbit.mgtl-hub\" => true\n}\n", false},
        {"disabled services = {\n\t\"com.quorbit.mgtl-hub\" => enabled\n}\n", true},
        {"disabled services = {\n\t\"com.quorbit.mgtl-hub\" => false\n}\n", true},
        // Bare labels, trailing semicolons, CRLF line ends.
        {"\tcom.quorbit.mgtl-hub => disabled\n", false},
        {"\t\"com.quorbit.mgtl-hub\" => true;\n", false},
        {"\t\"com.quorbit.mgtl-hub\" => disabled ;;\r\n", false},
        {"x\r\n\t\"com.quorbit.mgtl-hub\" => enabled;\r\n", true},
        // Another label, or one that only starts with ours, changes nothing.
        {"\t\"com.quorbit.mgtl-hub-tray\" => disabled\n\t\"com.apple.ftpd\" => true\n", true},
        // The first match decides.
        {"\t\"com.quorbit.mgtl-hub\" => enabled\n\t\"com.quorbit.mgtl-hub\" => disabled\n", true},
        {"\t\"com.quorbit.mgtl-hub\" => disabled\n\t\"com.quorbit.mgtl-hub\" => enabled\n", false},
        // No line, or nothing at all: on.
        {"disabled services = {\n}\n", true},
        {"", true},
        // A line without "=>" is not read, even with the label on it.
        {"com.quorbit.mgtl-hub disabled\n", true},
        // Invalid UTF-8 elsewhere does not hide the line.
        {"\xff\xfe\n\"com.quorbit.mgtl-hub\" => disabled\n", false},
        // The last line without a line end.
        {"\"com.quorbit.mgtl-hub\" => true", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(auto_start_from_print_disabled(c.output, label), c.on) << c.output;
}

TEST(Checksums, TheFirstLineEndingWithTheNameGivesItsFirstWord)
{
    const std::string pkg = "mgtl-hub-macos.pkg";
    // 64 characters is the length of a SHA-256 digest in hexadecimal. Two different letters show
    // which line the result came from.
    const std::string a(64, 'a'), b(64, 'b');
    struct Case {
        std::string sums;
        // Without a value there is no entry for the package; this is the case the installer
        // reports as a missing entry.
        std::optional<std::string> want;
    };
    // The match is on the end of the line, so both the two-space form and the " *" form of
    // shasum's binary mode are found. A carriage return is dropped first, or
    // "mgtl-hub-macos.pkg\r" would not match.
    const std::vector<Case> cases{
        {a + "  " + pkg + "\n", a},
        {b + "  other.zip\n" + a + "  " + pkg + "\n", a},
        {a + " *" + pkg + "\r\n", a},
        {a + "  " + pkg, a},
        {a + "  " + pkg + "\n" + b + "  " + pkg + "\n", a},
        // A name with a suffix is another file.
        {b + "  " + pkg + ".sig\n", std::nullopt},
        {b + "  " + pkg + ".sig\n" + a + "  " + pkg + "\n", a},
        {b + "  other.zip\n", std::nullopt},
        {"", std::nullopt},
        // Upper-case hexadecimal is read as written (and then does not match the tools).
        {"AAAA  " + pkg + "\n", "AAAA"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expected_digest(c.sums, pkg), c.want) << c.sums;
    // Leading white space is skipped and the word ends at the next white space. Text with no word
    // in it gives an empty string, not a failure.
    EXPECT_EQ(first_word("  abc def\n"), "abc");
    EXPECT_EQ(first_word(" \n"), "");
}

// This looks at the origin line only, which is why a text without a source line can pass. The exit
// status of spctl is no part of it; the installer checks that separately.
TEST(Assessment, OnlyTheConfiguredOriginPasses)
{
    const std::string id = "Developer ID Installer: Quorbit Ltd (QUORBIT000)";
    struct Case {
        std::string err;
        std::string identity;
        bool ok;
    };
    // The origin is compared as a whole line, so the right name followed by " (extra)" fails. In
    // the last case both sides are empty and it still fails: an identity that was left unset must
    // not match an empty origin.
    const std::vector<Case> cases{
        {"/x.pkg: accepted\nsource=Notarized Developer ID\norigin=" + id + "\n", id, true},
        {"/x.pkg: accepted\r\norigin=" + id + "\r\n", id, true},
        {"/x.pkg: accepted\nsource=Notarized Developer ID\norigin=Developer ID Installer: Someone (X)\n", id, false},
        {"/x.pkg: accepted\norigin=" + id + " (extra)\n", id, false},
        {"/x.pkg: rejected\nsource=no usable signature\n", id, false},
        {"", id, false},
        {"origin=\n", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer_origin_is(c.err, c.identity), c.ok) << c.err;
}

TEST(Status, FollowsTheServiceRulesAndKeepsItsKeyOrder)
{
    const std::string note =
        "Off also stops the hub. macOS will not keep a disabled service loaded, so it stays stopped \u2014 and "
        "cannot be started \u2014 until you switch this back on.";
    const std::string off_blocked =
        "Stop the hub first, with the button above. On macOS switching this off also stops it, and a running hub "
        "must not be stopped by a settings change.";
    const std::string install_first = "Install the background service first.";
    const std::string switch_on_first =
        "Switch on \u201cStart the hub with this computer\u201d first \u2014 macOS will not load a disabled service, "
        "so starting it is not possible while that is off.";
    const std::string not_answering = "Installed, but the hub is not answering right now.";
    struct Case {
        // The first three are what was observed, the rest is the status that must follow from
        // them.
        bool installed, running, auto_on;
        bool auto_start;
        std::string off_blocked, start_blocked, detail;
    };
    // Auto-start is reported only for an installed service, even when launchd has it on. The off
    // switch is blocked by running alone, installed or not. For starting, a missing installation
    // comes before a disabled service. The detail appears only when the service is installed but
    // not running.
    const std::vector<Case> cases{
        {false, false, true, false, "", install_first, ""},
        // Something else answers on the port: running, yet not installed.
        {false, true, true, false, off_blocked, install_first, ""},
        {true, false, true, true, "", "", not_answering},
        {true, false, false, false, "", switch_on_first, not_answering},
        {true, true, true, true, off_blocked, "", ""},
        {true, true, false, false, off_blocked, switch_on_first, ""},
    };
    for (const auto& c : cases) {
        const auto s = managed_status(c.installed, c.running, c.auto_on);
        // The trace shows the three inputs as digits: "101" is installed, not running, switched
        // on.
        SCOPED_TRACE(std::to_string(c.installed) + std::to_string(c.running) + std::to_string(c.auto_on));
        EXPECT_TRUE(s.supported);
        EXPECT_EQ(s.installed, c.installed);
        EXPECT_EQ(s.running, c.running);
        EXPECT_EQ(s.auto_start, c.auto_start);
        EXPECT_EQ(s.auto_start_note, note);
        EXPECT_EQ(s.auto_start_off_blocked, c.off_blocked);
        EXPECT_EQ(s.start_blocked, c.start_blocked);
        EXPECT_EQ(s.detail, c.detail);
    }
    // Comparing the dumped text fixes the key order, which comparing parsed values would miss. The
    // sentences are expected as plain UTF-8, so the dash must not turn into an escape.
    EXPECT_EQ(to_json(managed_status(true, false, true)).dump(),
              R"({"supported":true,"installed":true,"running":false,"auto_start":true,"auto_start_note":")" + note +
                  R"(","auto_start_off_blocked":"","start_blocked":"","detail":")" + not_answering + R"("})");
}

} // namespace
} // namespace qb::hub_service
