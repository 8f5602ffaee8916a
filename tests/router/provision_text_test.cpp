/*
 * Checks the rules that decide, without any router, whether a hub-lite configuration, a serial
 * device path or a list of approved hardware addresses may be used. Each test feeds short literal
 * inputs to one or two pure functions and compares the returned sentence, flag or script text. No
 * test depends on another or on shared state. The inputs sit mostly on the edges of a rule, such
 * as 40 against 41 bytes or 64 against 65 addresses.
 */
#include <gtest/gtest.h>

#include "router/hub_lite.hpp"
#include "router/lockdown.hpp"

namespace qb::router {
namespace {

TEST(HubLiteConfig, ProblemsAreFoundInOrderBeforeAnyConnection)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::optional<std::string> want;
    };
    const std::string none = "The configuration carries no device token.";
    const std::string ctl = "The configuration contains control characters and cannot be written.";
    // The s suffix on the fourth text keeps what follows its NUL byte; a plain literal would end
    // there. That NUL splits the marker, so the marker search misses it and the control character
    // check has to catch it. Tabs and the UTF-8 bytes of the last text are allowed, while a
    // carriage return is not.
    const std::vector<Case> cases{
        {"", "No hub-lite configuration was supplied."},
        {"  \n\t\n  ", "No hub-lite configuration was supplied."},
        {"DEVICE_TOKEN=\"abc\"\n# ends with MGTL_EOF_7f3a here\n",
         "The configuration contains a reserved marker and cannot be written."},
        {"DEVICE_TOKEN=\"tok_AbC-123\"\nMGTL_EOF_7f3\0a\nreboot\n"s, ctl},
        {"DEVICE_TOKEN=\"tok_AbC-123\"\r\n", ctl},
        {"DEVICE_TOKEN=\"tok_AbC-123\"\nHUB_NAME=\"a\x1b[2Jb\"\n", ctl},
        {"DEVICE_TOKEN=\"tok_AbC-123\"\nHUB_NAME=\"a\x7f\"\n", ctl},
        {"DEVICE_TOKEN=\"\"\n", none},
        {"DEVICE_TOKEN=abcdefghijkl\n", none},
        {"DEVICE_TOKEN=\"abc.def\"\n", none},
        {"DEVICE_TOKEN=\"abc=def\"\n", none},
        {"DEVICE_TOKEN='abcdef'\n", none},
        {"# DEVICE_TOKEN=\"abcdef\"\n", none},
        {"VESSEL_ID=\"v1\"\n   DEVICE_TOKEN=\"tok_AbC-123\"  \n", std::nullopt},
        {"DEVICE_TOKEN=\"x\"", std::nullopt},
        {"\tDEVICE_TOKEN=\"tok_AbC-123\"\n\tHUB_NAME=\"Bl\xc3\xa5\"\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(config_problem(c.text), c.want) << c.text;
    // The first token line wins, and it comes back without the blanks and the carriage return
    // around it.
    EXPECT_EQ(config_token_line("A=1\n\t DEVICE_TOKEN=\"tok_1\" \r\nDEVICE_TOKEN=\"tok_2\"\n"),
              "DEVICE_TOKEN=\"tok_1\"");
}

TEST(SerialDevice, OnlyTtyFollowedByLettersAndDigitsUpTo40Bytes)
{
    // 8 characters and 32 letters give exactly 40, the longest path accepted; one more letter is
    // refused.
    const std::string long40 = "/dev/tty" + std::string(32, 'A');
    const std::vector<std::pair<std::string, bool>> cases{
        {"/dev/ttyUSB1", true}, {"/dev/ttyACM0", true}, {long40, true},
        {long40 + "B", false},  {"/dev/tty", false},    {"/dev/tty-x", false},
        {"/dev/ttyUSB1 ", false}, {"/dev/ttyUSB1;reboot", false}, {"/dev/sda", false},
        {"dev/ttyUSB1", false},   {"", false},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(valid_serial_device(text), want) << text;
}

// N distinct addresses (N below 65536: the number fills the last two bytes).
std::vector<std::string> macs(std::size_t n)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) {
        // 17 characters of address and the terminating NUL.
        char buf[18];
        std::snprintf(buf, sizeof buf, "02:00:00:00:%02x:%02x", static_cast<unsigned>(i / 256 % 256),
                      static_cast<unsigned>(i % 256));
        out.push_back(buf);
    }
    return out;
}

TEST(LockdownScript, AddressesAreCheckedBeforeAnythingIsBuilt)
{
    const auto ok = build_lockdown_script(true, macs(64));
    ASSERT_TRUE(ok) << ok.error();
    // Entries are numbered from 0, so the name ending in 63 shows that the 64th address reached
    // the script.
    EXPECT_NE(ok->find("mgtl_lk_allow_63'"), std::string::npos);
    EXPECT_EQ(build_lockdown_script(true, macs(65)).error(), "Too many approved devices (max 64)");
    const std::string bad = "An approved-device entry is not a valid hardware address.";
    // The faulty entry always follows a good one, so a check that stopped after the first address
    // would not pass. Upper-case digits count as faulty.
    for (const char* m : {"02:00:00:00:00:0A", "02-00-00-00-00-0a", "02:00:00:00:00:0", " 02:00:00:00:00:0a",
                          "02:00:00:00:00:0a'", "02:00:00:00:00;0a", ""})
        EXPECT_EQ(build_lockdown_script(true, {"02:00:00:00:00:01", m}).error(), bad) << m;
    // The checks hold whatever catchAll says.
    EXPECT_EQ(build_lockdown_script(false, {"02:00:00:00:00:0A"}).error(), bad);
}

} // namespace
} // namespace qb::router
