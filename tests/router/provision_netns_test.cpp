// Hub-lite provisioning against the router stand-in.
#include <gtest/gtest.h>

#include <thread>

#include "router/hub_lite.hpp"
#include "stand_in.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::TempDir;

constexpr const char* kConf = "/etc/mgtl-hub-lite.conf";

// The page's text: an em dash in its first line, a newline at its end, and a line the shell
// would expand if it were not in a quoted here-document.
const std::string kPageConfig =
    "# Quaybright hub-lite \u2014 written by the app\n"
    "VESSEL_ID=\"v_8f2\"\n"
    "DEVICE_TOKEN=\"tok_AbC-123\"\n"
    "API_BASE=\"https://api.example\"\n"
    "NOTE=\"$(touch /tmp/expanded) `touch /tmp/expanded2` $HOME\"\n";

// MGMT_KEY and HUB_NAME appear twice on purpose, because enrolment treats them differently: it
// keeps the last MGMT_KEY and both HUB_NAME lines. The token, GPS and AT_PORT lines are there to
// show what enrolment drops and the GPS setting keeps.
const std::string kOldConfig = "DEVICE_TOKEN=\"old_token\"\n"
                               "MGMT_KEY=first-key\n"
                               "HUB_NAME=\"Bridge\"\n"
                               "SHELLY_SECRET=\"s1\"\n"
                               "GPS_SOURCE=nmea\n"
                               "GPS_DEVICE=/dev/ttyACM0\n"
                               "MGMT_KEY=second-key\n"
                               "HUB_NAME=\"Aft cabin\"\n"
                               "AT_PORT=\"/dev/ttyUSB3\"\n";

struct Fixture {
    explicit Fixture(const std::string& address) : router({.address = address})
    {
        target = {address, kRouterPassword, std::nullopt};
    }
    RouterStandIn router;
    // Must stay above keys: members are initialised in the order of declaration, and the store's
    // path is built from this directory.
    TempDir dir;
    HostKeyStore keys{dir.path() / "keys"};
    RouterTarget target;

    // dropbear logs this line when it takes a connection, before any sign-in, so even a connection
    // dropped at once would be noticed.
    bool was_dialled() const
    {
        return router.log("dropbear.log").find("Child connection") != std::string::npos;
    }
};

// Follows a full rewrite: the page's text comes first, then the lines kept from the old file, and
// the agent is restarted afterwards.
TEST(HubLiteEnrol, RewritesTheFileKeepingTheRoutersLinesAndReportsARunningAgent)
{
    Fixture f("127.0.20.1");
    f.router.install_hub_lite();
    // Written as 0644 so that the 0600 found later must come from the rewrite and not from the old
    // file.
    f.router.write(kConf, kOldConfig, 0644);
    const auto r = enroll_qb_os_hub_lite(f.keys, f.target, kPageConfig);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Connected \u2014 the router now reports on its own.");
    // Of the old file, first-key gives way to second-key, which moves to the front of the kept
    // lines. Both HUB_NAME lines stay around SHELLY_SECRET in their old order. The old token, the
    // GPS lines and AT_PORT are gone.
    EXPECT_EQ(f.router.read(kConf), kPageConfig +
                                        "MGMT_KEY=second-key\n"
                                        "HUB_NAME=\"Bridge\"\n"
                                        "SHELLY_SECRET=\"s1\"\n"
                                        "HUB_NAME=\"Aft cabin\"\n");
    EXPECT_EQ(f.router.mode(kConf), 0600u);
    // The NOTE line would create these two files if the shell expanded it on its way to the
    // router.
    EXPECT_FALSE(f.router.exists("/tmp/expanded"));
    EXPECT_FALSE(f.router.exists("/tmp/expanded2"));
    // The staging file has been renamed into place, so nothing remains under its name.
    EXPECT_FALSE(f.router.exists(std::string(kConf) + ".new"));
    EXPECT_NE(f.router.log("init.log").find("mgtl-hub-lite restart"), std::string::npos);
}

// A written key counts as success even when the agent does not come up: the result holds a value,
// and only its sentence differs.
TEST(HubLiteEnrol, AFirstWriteHasOnlyThePagesTextAndADeadAgentIsNotReportedRunning)
{
    Fixture f("127.0.20.2");
    f.router.install_hub_lite();
    f.router.write("/stand-in/agent-fails", "");
    const auto r = enroll_qb_os_hub_lite(f.keys, f.target, kPageConfig);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Key in place. The router hasn't started reporting yet \u2014 it should within a minute.");
    EXPECT_EQ(f.router.read(kConf), kPageConfig);
}

TEST(HubLiteEnrol, ATokenLineWithBlanksAroundItIsFoundAfterTheWrite)
{
    Fixture f("127.0.20.3");
    f.router.install_hub_lite();
    // Two spaces stand before the token line and a tab after it, so a search for the bare line as
    // a whole line would not find it.
    const std::string text = "VESSEL_ID=\"v1\"\n  DEVICE_TOKEN=\"tok_9\"\t\nAPI_BASE=\"x\"\n";
    const auto r = enroll_qb_os_hub_lite(f.keys, f.target, text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "Connected \u2014 the router now reports on its own.");
}

// A directory takes the staging file's name, because a read-only file would not stop root from
// writing. The old configuration must survive byte for byte, which holds only while the script
// writes the new text elsewhere first.
TEST(HubLiteEnrol, AWriteThatFailsLeavesTheOldFileAndSaysSo)
{
    Fixture f("127.0.20.4");
    f.router.install_hub_lite();
    f.router.write(kConf, kOldConfig, 0600);
    // The staging file cannot be made: the script stops before its rename.
    std::filesystem::create_directories(f.router.root() / "etc/mgtl-hub-lite.conf.new");
    const auto r = enroll_qb_os_hub_lite(f.keys, f.target, kPageConfig);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The new key was not written to the router \u2014 nothing changed on it.");
    EXPECT_EQ(f.router.read(kConf), kOldConfig);
}

// Two refusals in turn on one router: first without the release file, then with it but without the
// agent.
TEST(HubLiteEnrol, ARouterWithoutTheOsOrWithoutTheAgentIsLeftAlone)
{
    Fixture f("127.0.20.5");
    auto r = enroll_qb_os_hub_lite(f.keys, f.target, kPageConfig);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This router is not running Quaybright OS \u2014 install Quaybright OS on "
                         "it first (below).");
    // This file alone moves the answer on from the missing system to the missing agent.
    f.router.write("/etc/qb-release", "QB_OS_VERSION=1.4.2\n");
    r = enroll_qb_os_hub_lite(f.keys, f.target, kPageConfig);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "This router's Quaybright OS has no hub-lite \u2014 update Quaybright OS "
                         "and try again.");
    EXPECT_FALSE(f.router.exists(kConf));
    // Only the presence check ran, once per attempt.
    const auto execs = f.router.log("exec.log");
    // The log has one line for a command, so two lines mean that neither attempt went on to a
    // write.
    EXPECT_EQ(std::count(execs.begin(), execs.end(), '\n'), 2) << execs;
}

// The text has a vessel but no DEVICE_TOKEN line, and the refusal has to come before the router is
// contacted.
TEST(HubLiteEnrol, ABadConfigurationIsRefusedWithoutConnecting)
{
    Fixture f("127.0.20.6");
    f.router.install_hub_lite();
    const auto r = enroll_qb_os_hub_lite(f.keys, f.target, "VESSEL_ID=\"v1\"\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The configuration carries no device token.");
    EXPECT_FALSE(f.was_dialled());
}

TEST(HubLiteGps, ChoosingAReceiverReplacesTheGpsLinesAndAutomaticClearsTheDevice)
{
    Fixture f("127.0.20.7");
    f.router.install_hub_lite();
    f.router.write(kConf, kOldConfig, 0600);
    auto r = set_hub_lite_gps_device(f.keys, f.target, std::string("/dev/ttyUSB1"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "GPS receiver setting applied \u2014 the agent restarts and uses it on its next fix.");
    // The two GPS lines leave their place in the middle and the new pair is appended at the end.
    // Unlike enrolment, this keeps both MGMT_KEY lines and AT_PORT.
    EXPECT_EQ(f.router.read(kConf), "DEVICE_TOKEN=\"old_token\"\nMGMT_KEY=first-key\nHUB_NAME=\"Bridge\"\n"
                                    "SHELLY_SECRET=\"s1\"\nMGMT_KEY=second-key\nHUB_NAME=\"Aft cabin\"\n"
                                    "AT_PORT=\"/dev/ttyUSB3\"\nGPS_SOURCE=nmea\nGPS_DEVICE=/dev/ttyUSB1\n");
    // No device means automatic: the source becomes auto and the GPS_DEVICE line goes, rather than
    // staying with an empty value.
    r = set_hub_lite_gps_device(f.keys, f.target, std::nullopt);
    ASSERT_TRUE(r) << r.error();
    const auto text = f.router.read(kConf);
    EXPECT_TRUE(text.ends_with("AT_PORT=\"/dev/ttyUSB3\"\nGPS_SOURCE=auto\n")) << text;
    EXPECT_EQ(text.find("GPS_DEVICE="), std::string::npos);
}

// A receiver setting may only change a configuration that is already there. Creating the file here
// would leave one without a token.
TEST(HubLiteGps, WithoutAConfigurationNothingIsCreated)
{
    Fixture f("127.0.20.8");
    const auto r = set_hub_lite_gps_device(f.keys, f.target, std::string("/dev/ttyUSB1"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The reporting agent isn't installed on this router yet \u2014 set up cloud "
                         "reporting first.");
    EXPECT_FALSE(f.router.exists(kConf));
}

TEST(HubLiteGps, ADeviceThatIsNotASerialPathIsRefusedWithoutConnecting)
{
    Fixture f("127.0.20.9");
    // 8 characters of "/dev/tty" and 33 letters make 41, one more than the limit of 40.
    const std::string long41 = "/dev/tty" + std::string(33, 'A');
    for (const std::string& device : {std::string("/dev/tty"), std::string("/dev/tty-x"), long41}) {
        const auto r = set_hub_lite_gps_device(f.keys, f.target, device);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), device + " is not a serial device path.");
    }
    EXPECT_FALSE(f.was_dialled());
}

TEST(RouterSerialPorts, ListsCharacterDevicesAcmFirstThenTheQuotedAtPort)
{
    Fixture f("127.0.20.10");
    // The appended AT_PORT comes after the one for ttyUSB3 in the old text, so the answer shows
    // that the last line wins and keeps its quotes.
    f.router.write(kConf, kOldConfig + "AT_PORT=\"/dev/ttyUSB2\"\n", 0600);
    const auto r = list_router_serial_ports(f.keys, f.target);
    ASSERT_TRUE(r) << r.error();
    // /dev/ttyUSB9 is a regular file on this router, not a port.
    EXPECT_EQ(*r, "/dev/ttyACM0\n/dev/ttyUSB0\nMGTL_AT_PORT=\"/dev/ttyUSB2\"\n");
    f.router.remove(kConf);
    // Without the configuration the last line is still printed, with nothing after the equals
    // sign, so a reader of the list can rely on its presence.
    EXPECT_EQ(list_router_serial_ports(f.keys, f.target).value(),
              "/dev/ttyACM0\n/dev/ttyUSB0\nMGTL_AT_PORT=\n");
}

TEST(UsbGps, TheToolsOutputComesBackWholeOrItsAbsenceIsSaid)
{
    Fixture f("127.0.20.11");
    // A missing tool is reported as ordinary output and not as an error, hence value() here.
    EXPECT_EQ(setup_usb_gps(f.keys, f.target, false).value(),
              "mgtl-setup-usb-gps: not found on this router\n");
    f.router.install_usb_gps_tool();
    EXPECT_EQ(setup_usb_gps(f.keys, f.target, true).value(),
              "[usb-gps] looking for a USB GPS receiver\n"
              "[usb-gps] reinstalling the serial drivers\n"
              "[usb-gps]  WARNING: no fix yet\n"
              "[usb-gps] /dev/ttyACM0 receiving NMEA\n");
    const auto plain = setup_usb_gps(f.keys, f.target, false).value();
    EXPECT_EQ(plain.find("reinstalling"), std::string::npos);
    // The two runs must stand next to each other in the log, the forced one first. The plain run
    // leaves a blank before the newline because its argument is empty.
    EXPECT_NE(f.router.log("init.log").find("mgtl-setup-usb-gps --force-install\nmgtl-setup-usb-gps \n"),
              std::string::npos)
        << f.router.log("init.log");
}

} // namespace
} // namespace qb::router
