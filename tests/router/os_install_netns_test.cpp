// Installing Quaybright OS against the router stand-in (tests/fakes/router) and the HTTPS
// release server stand-in (tests/fakes/releases, its own test authority) on loopback,
// inside the private network namespace of tests/run.d/48-router-ssh.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "router/os_install.hpp"
#include "stand_in.hpp"
#include "support/fake_process.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::TempDir;
using Clock = std::chrono::steady_clock;
using ordered_json = nlohmann::ordered_json;

// Has a DEVICE_TOKEN line, without which a real run is refused, and no MGMT_KEY line. A MGMT_KEY
// in the carried file can therefore have come only from kOldConfig.
const std::string kConfig = "# Quaybright hub-lite\nVESSEL_ID=\"v_8f2\"\nDEVICE_TOKEN=\"tok_New-42\"\n";
const std::string kOldConfig = "DEVICE_TOKEN=\"tok_old\"\nMGMT_KEY=kept-key\n";
// Ends the size and checksum refusals. The HTTP 404 sentence is expected without it, so it is not
// part of every download error.
const std::string kNothingChanged = " \u2014 nothing was changed on the router.";

// One release server per test process (ctest runs each test in a process of its own).
struct Releases {
    qb::testing::FakeProcess server{"tests/fakes/releases/main.ts", {}};
    std::string base, http_base, ca, sha256;
    std::uint64_t size = 0;

    // The server is already running here, because members are initialised before the constructor
    // body. Its answer supplies the addresses, the authority's file and the true digest and size,
    // so the tests hold no copies of them.
    Releases()
    {
        const auto info = server.call({{"info", true}});
        base = info["base"];
        http_base = info["httpBase"];
        ca = info["caFile"];
        sha256 = info["imageSha256"];
        size = info["imageSize"];
    }
    // Pairs the location with the test authority's file. A download that leaves the authority out
    // is expected to fail.
    OsRelease release() const { return {base, ca}; }
    std::vector<std::string> requests() { return server.call({{"requests", true}})["requests"]; }
};

// The server starts on the first call and lives until the process ends. Its request log therefore
// keeps growing through a test, and a check on later requests has to compare counts.
Releases& releases()
{
    static Releases r;
    return r;
}

// Returns what the command writes to standard output. A command that cannot be started gives an
// empty string, and the exit status is dropped, so callers have to judge by the text.
std::string host_output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        // Appending by the count read, not up to a terminator, keeps zero bytes in the output.
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// A member of a tarball in the router's tree.
std::string tar_member(const RouterStandIn& router, const std::string& tarball, const std::string& member)
{
    // The leading slash has to go, because joining an absolute path to root() would replace the
    // root: "/tmp/qb-handoff.tgz" becomes "tmp/qb-handoff.tgz" under the tree. A missing member or
    // archive gives an empty string, since tar's complaint is discarded.
    return host_output("tar -xzOf '" + (router.root() / tarball.substr(1)).string() + "' " + member + " 2>/dev/null");
}

struct Router {
    explicit Router(const std::string& address, testing::StandInOptions options = {})
        : router([&] {
              options.address = address;
              return options;
          }())
    {
    }
    RouterStandIn router;
    TempDir dir;
    // Must stay below dir, because members are initialised in the order they are declared and this
    // one uses dir's path.
    HostKeyStore keys{dir.path() / "keys"};

    RouterTarget target() const { return {router.address(), kRouterPassword, std::nullopt}; }
    // For tests that call flash_steps directly and so need an open connection. A failed connection
    // is thrown, which ends the test with the error text instead of going on without a connection.
    RouterConnection connect()
    {
        auto c = connect_router(keys, router.address(), kRouterPassword, std::nullopt);
        if (!c)
            throw std::runtime_error(c.error());
        return std::move(*c);
    }
    // Reads the SSH server's own log, where the line appears as soon as a connection is accepted.
    // A connection that never got as far as signing in is therefore noticed too.
    bool was_dialled() const { return router.log("dropbear.log").find("Child connection") != std::string::npos; }
};

// A request that passes the argument checks for the real release image. Tests change the fields
// they are about; those that call flash_steps with a small image in memory also replace size and
// sha256 to match it.
OsFlashRequest request(const std::string& host)
{
    auto& r = releases();
    return {
        .target = {host, kRouterPassword, std::nullopt},
        .board = "glinet,gl-x750",
        .image_url = r.base + "images/exact.bin",
        .sha256 = r.sha256,
        .size = r.size,
        .uplink_role = "",
        .reader_sha256 = std::string(pinned_reader_sha256()),
        .hub_lite_config = kConfig,
        .dry_run = false,
    };
}

TEST(OsInstall, ArgumentRefusalsComeBeforeAnyDownloadOrConnection)
{
    // Each test here has its own loopback address, so two of them running at once do not meet on
    // the same one.
    Router r("127.0.50.1");
    auto& rel = releases();
    struct Case {
        const char* name;
        std::function<void(OsFlashRequest&)> change;
        std::string sentence;
    };
    const std::string reader = "This app's copy of the Quaybright OS handoff reader does not match its "
                               "pinned checksum \u2014 refusing to run it.";
    const std::string outside = "The manifest names an image outside Quaybright OS's releases.";
    // Each case spoils one thing in a good request, so the sentence shows which check answered.
    // Several sit just past a limit: 67108865 is 64 x 1048576 + 1, and 65 characters is one more
    // than a board name may have. The ".." case is refused although it would resolve to a file
    // inside the location, and a configuration of blanks counts as none.
    const std::vector<Case> cases{
        {"reader digest one character off",
         [](OsFlashRequest& q) { q.reader_sha256.back() = q.reader_sha256.back() == '0' ? '1' : '0'; }, reader},
        {"reader digest upper case",
         [](OsFlashRequest& q) {
             // The digest keeps its value and changes only its spelling, so this shows that the
             // comparison is made on the exact text. The cast to unsigned char is needed because
             // toupper is undefined for negative values.
             for (auto& c : q.reader_sha256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         reader},
        {"upper-case role", [](OsFlashRequest& q) { q.uplink_role = "LAN"; }, "The uplink role must be lan or wan."},
        {"upper-case board", [](OsFlashRequest& q) { q.board = "GL-X750"; }, "That board name is not valid."},
        {"65-character board", [](OsFlashRequest& q) { q.board = std::string(65, 'x'); }, "That board name is not valid."},
        {"63-digit checksum", [](OsFlashRequest& q) { q.sha256.pop_back(); }, "The manifest's checksum is not a sha256."},
        {"upper-case checksum", [](OsFlashRequest& q) { q.sha256 = std::string(64, 'A'); },
         "The manifest's checksum is not a sha256."},
        {"size 0", [](OsFlashRequest& q) { q.size = 0; }, "The manifest's image size is not plausible."},
        {"64 MiB and a byte", [](OsFlashRequest& q) { q.size = 67108865; }, "The manifest's image size is not plausible."},
        {"outside the location", [&](OsFlashRequest& q) { q.image_url = rel.http_base + "images/exact.bin"; }, outside},
        {"\"..\" inside the location", [&](OsFlashRequest& q) { q.image_url = rel.base + "images/../images/exact.bin"; },
         outside},
        {"no configuration on a real run", [](OsFlashRequest& q) { q.hub_lite_config = " \n"; },
         "No hub-lite configuration was supplied."},
        {"reserved marker", [](OsFlashRequest& q) { q.hub_lite_config = kConfig + "MGTL_EOF_7f3a\n"; },
         "The configuration contains a reserved marker and cannot be written."},
        {"no device token", [](OsFlashRequest& q) { q.hub_lite_config = "VESSEL_ID=\"v\"\n"; },
         "The configuration carries no device token."},
    };
    for (const auto& c : cases) {
        // A new request for each case, so that one case's change cannot cause the next one's
        // refusal.
        auto q = request(r.router.address());
        c.change(q);
        const auto got = os_flash(r.keys, rel.release(), q);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.sentence) << c.name;
    }
    // Both checks come after the whole loop, so a single download or connection by any of the
    // cases would show up here.
    EXPECT_TRUE(rel.requests().empty());
    EXPECT_FALSE(r.was_dialled());
}

TEST(OsInstall, TheDownloadIsCheckedAgainstTheSignedSizeAndChecksum)
{
    auto& rel = releases();
    struct Case {
        const char* file;
        std::string sentence; // empty: the image arrives
        // Cases that leave this out get the true checksum, so they can fail only for the body or
        // the transfer.
        std::string sha256 = releases().sha256;
    };
    std::string wrong = rel.sha256;
    // Changes one digit and keeps 64 lower-case hex digits, so the value is still well formed and
    // can fail only when compared with the image: a leading 'f' becomes 'e', anything else becomes
    // 'f'.
    wrong[0] = wrong[0] == 'f' ? 'e' : 'f';
    // The short body would fail the checksum as well. Expecting the sentence about its size fixes
    // the order of the checks: size first, then digest.
    const std::vector<Case> cases{
        {"exact.bin", ""},
        {"to-https.bin", ""},
        {"long.bin", "The downloaded image is larger than the signed manifest says" + kNothingChanged},
        {"endless.bin", "The downloaded image is larger than the signed manifest says" + kNothingChanged},
        {"short.bin", "The downloaded image is not the size the signed manifest says" + kNothingChanged},
        {"exact.bin", "The downloaded image does not match the signed manifest's checksum" + kNothingChanged, wrong},
        {"missing.bin", "Could not download Quaybright OS (HTTP 404)."},
    };
    for (const auto& c : cases) {
        const auto started = Clock::now();
        // Calls the download step on its own, without a router, so the sentences come from the
        // transfer and its checks.
        const auto got = download_os_image(rel.release(), rel.base + "images/" + c.file, rel.size, c.sha256);
        if (c.sentence.empty()) {
            ASSERT_TRUE(got) << c.file << ": " << got.error();
            EXPECT_EQ(sha256_hex(*got), rel.sha256) << c.file;
        } else {
            ASSERT_FALSE(got) << c.file;
            EXPECT_EQ(got.error(), c.sentence) << c.file;
        }
        // A body that never ends is cut where it passes the size, not at the time limit.
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(60)) << c.file;
    }

    // A redirect off HTTPS is not followed: the plain-HTTP twin is never asked.
    const auto before = rel.requests().size();
    const auto to_http = download_os_image(rel.release(), rel.base + "images/to-http.bin", rel.size, rel.sha256);
    ASSERT_FALSE(to_http);
    EXPECT_TRUE(to_http.error().starts_with("Could not download Quaybright OS: ")) << to_http.error();
    const auto after = rel.requests();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), "/qb-os/images/to-http.bin");

    // The system's trust store does not know the test authority.
    const auto untrusted = download_os_image({rel.base, {}}, rel.base + "images/exact.bin", rel.size, rel.sha256);
    ASSERT_FALSE(untrusted);
    EXPECT_TRUE(untrusted.error().starts_with("Could not download Quaybright OS: ")) << untrusted.error();
}

TEST(OsInstall, TheRouterMustBeTheBoardWithRoomForTheImage)
{
    Router r("127.0.50.2");
    // Three times 4096 bytes is 12288, which is exactly 12 kB of 1024 bytes. MemAvailable of 12 kB
    // is therefore refused and 13 kB, or 13312 bytes, is enough.
    const std::string image(4096, 'q');
    auto q = request(r.router.address());
    q.size = image.size();
    q.sha256 = sha256_hex(image);

    // MemAvailable is in kB: exactly three times the image is not enough.
    r.router.write("/stand-in/meminfo", "MemTotal: 65536 kB\nMemAvailable:      12 kB\n");
    auto conn = r.connect();
    EXPECT_EQ(flash_steps(conn, q, image, "sh -s").error(),
              "The router does not have enough free memory to hold the image \u2014 reboot it and try "
              "again. Nothing was changed on it.");

    // Memory is now sufficient, so the refusal that follows can only be about the board.
    r.router.write("/stand-in/meminfo", "MemAvailable:      13 kB\n");
    // The same connection serves all three attempts, so a refusal has to leave it usable.
    r.router.write("/tmp/sysinfo/board_name", "glinet,gl-mt300n-v2\n");
    EXPECT_EQ(flash_steps(conn, q, image, "sh -s").error(),
              "This router reports board 'glinet,gl-mt300n-v2', not 'glinet,gl-x750' \u2014 nothing was "
              "changed on it.");

    // The message is expected to say 'unknown' here, not to show an empty pair of quotes.
    r.router.write("/stand-in/silent", "QB_BOARD=\n");
    EXPECT_EQ(flash_steps(conn, q, image, "sh -s").error(),
              "This router reports board 'unknown', not 'glinet,gl-x750' \u2014 nothing was changed on it.");

    // Nothing but the checks ran: no staging, no reader, no clean-up.
    const auto execs = r.router.log("exec.log");
    EXPECT_EQ(execs.find("sh -s"), std::string::npos) << execs;
    EXPECT_EQ(execs.find("rm -f"), std::string::npos) << execs;
    EXPECT_FALSE(r.router.exists("/etc/mgtl-hub-lite.conf"));
}

TEST(OsInstall, AFailedHandOffRestoresTheConfigurationAndCleansUp)
{
    Router r("127.0.50.3");
    const std::string image(2048, 'z');
    auto q = request(r.router.address());
    q.size = image.size();
    q.sha256 = sha256_hex(image);
    const std::string gathered = "The router's settings could not be gathered for the handoff";
    // Long enough that two of these lines overrun the 200 characters of firmware output that the
    // error message may quote.
    const std::string fw_line(90, 'e');

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string sentence;
        std::string reader = "sh -s";
    };
    const std::vector<Case> cases{
        // The reader runs to its end and writes the tarball, but the session ends before its
        // answer arrives: what would be carried across is not known.
        {"the reader's answer is cut short", [&] { r.router.write("/stand-in/unheard", "UPLINK_ROLE=lan sh -s\n"); },
         gathered + " \u2014 nothing was flashed.", "UPLINK_ROLE=lan sh -s"},
        {"the JSON library fails", [&] { r.router.write("/stand-in/jshn-broken", ""); },
         gathered + " (handoff incomplete) \u2014 nothing was flashed."},
        // A tar that leaves the configuration out of the archive.
        {"the configuration is not in the tarball",
         [&] {
             // A wrapper that drops one name from tar's arguments. Each turn shifts the first
             // argument off and puts it back at the end unless it is the configuration, so "a
             // etc/mgtl-hub-lite.conf b" becomes "a b". The loop's list is expanded before it
             // starts, so the shifting does not disturb it. The archive is still written and tar
             // succeeds; only its contents give the omission away.
             r.router.write("/usr/sbin/tar",
                            "#!/bin/sh\nfor a in \"$@\"; do shift; [ \"$a\" = etc/mgtl-hub-lite.conf ] || "
                            "set -- \"$@\" \"$a\"; done\nexec /bin/busybox tar \"$@\"\n",
                            0755);
         },
         "The router's cloud key did not make it into the handoff \u2014 nothing was flashed."},
        {"the firmware rejects the image",
         [&] {
             // The expected message turns each run of newlines into one space and stops at 200
             // characters. The first line has 26, the newlines and the two blanks make 3, which
             // gives 29; then come 90 of 'e' and one space, making 120. That leaves 80 of the
             // second line's 90.
             r.router.write("/stand-in/sysupgrade-test.out",
                            "Image metadata not present\n\n  " + fw_line + "\n" + fw_line + "\n");
             r.router.write("/stand-in/sysupgrade-test.status", "1\n");
         },
         "The router's firmware rejected the image for this hardware: Image metadata not present   " +
             fw_line + " " + fw_line.substr(0, 200 - 29 - 90 - 1) + " \u2014 nothing was flashed."},
    };
    for (const auto& c : cases) {
        // Earlier cases' faults are removed and the old configuration is written back before
        // arrange() runs. In any other order a case would lose its own fault or inherit one.
        r.router.remove("/stand-in/jshn-broken");
        r.router.remove("/stand-in/unheard");
        r.router.remove("/usr/sbin/tar");
        r.router.remove("/stand-in/sysupgrade-test.out");
        r.router.remove("/stand-in/sysupgrade-test.status");
        r.router.write("/etc/mgtl-hub-lite.conf", kOldConfig, 0640);
        c.arrange();
        auto conn = r.connect();
        const auto got = flash_steps(conn, q, image, c.reader);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.sentence) << c.name;
        // The stock router keeps its own configuration, byte for byte, mode and all.
        EXPECT_EQ(r.router.read("/etc/mgtl-hub-lite.conf"), kOldConfig) << c.name;
        EXPECT_EQ(r.router.mode("/etc/mgtl-hub-lite.conf"), 0640u) << c.name;
        // The saved copy has to be gone as well: left behind, it would keep the old
        // configuration's secrets in /tmp.
        EXPECT_FALSE(r.router.exists("/tmp/qb-prev-hub-lite.conf")) << c.name;
        EXPECT_FALSE(r.router.exists("/tmp/qb-handoff.tgz")) << c.name;
        EXPECT_FALSE(r.router.exists("/tmp/qb-os.bin")) << c.name;
        EXPECT_FALSE(r.router.exists("/tmp/qb-handoff")) << c.name;
    }
    EXPECT_EQ(r.router.log("sysupgrade.log").find(" -f "), std::string::npos);
}

// A reader that falls silent past the 30 s limit: the connection is ended, nothing is
// uploaded or flashed, and the stock router gets its own configuration back over a fresh
// connection.
TEST(OsInstall, AReaderThatFallsSilentStopsTheInstallation)
{
    Router r("127.0.50.7");
    auto& rel = releases();
    r.router.write("/etc/mgtl-hub-lite.conf", kOldConfig, 0640);
    // Sleeps past the 30 s limit and then does the real work, so a caller that waited long enough
    // would get a good tarball. The refusal can come only from the time limit.
    r.router.write("/usr/sbin/tar", "#!/bin/sh\nsleep 40\nexec /bin/busybox tar \"$@\"\n", 0755);
    const auto start = Clock::now();
    const auto got = os_flash(r.keys, rel.release(), request(r.router.address()));
    // The streamed text is evaluated only if the assertion fails, which is when got holds a value,
    // so reading *got here is valid.
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error(), "The router stopped answering while its settings were gathered for the "
                           "handoff \u2014 nothing was flashed.");
    // Shows that the limit was really waited for and that the refusal was not an early error. The
    // bound is a second under 30 to allow for timing slack.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(29));
    EXPECT_EQ(r.router.read("/etc/mgtl-hub-lite.conf"), kOldConfig);
    EXPECT_EQ(r.router.mode("/etc/mgtl-hub-lite.conf"), 0640u);
    EXPECT_FALSE(r.router.exists("/tmp/qb-prev-hub-lite.conf"));
    EXPECT_FALSE(r.router.exists("/tmp/qb-os.bin"));
    const auto execs = r.router.log("exec.log");
    EXPECT_EQ(execs.find("cat > /tmp/qb-os.bin"), std::string::npos) << execs;
    // Not even the "-T" test of the image was asked for, because the run stopped before the
    // upload.
    EXPECT_EQ(execs.find("sysupgrade"), std::string::npos) << execs;
    EXPECT_EQ(r.router.log("sysupgrade.log"), "");
    // One sign-in for the installation and one for the connection that puts the configuration
    // back.
    EXPECT_EQ(r.router.sign_ins(), 2);
}

TEST(OsInstall, ADryRunChecksEverythingAndLeavesNothingBehind)
{
    Router r("127.0.50.4");
    auto& rel = releases();
    auto q = request(r.router.address());
    q.dry_run = true;
    // Allowed to be empty only because this is a dry run; a real run with this request would be
    // refused before connecting.
    q.hub_lite_config.clear();
    q.uplink_role = "wan";
    const auto got = os_flash(r.keys, rel.release(), q);
    ASSERT_TRUE(got) << got.error();
    // The summary gives the length of each secret and not its text, as in "key:8B". The tarball's
    // list has no etc/mgtl-hub-lite.conf, since nothing was staged.
    EXPECT_EQ(*got, "QB_DRY_RUN_OK\n"
                    "lan 192.168.8.1/255.255.255.0\n"
                    "ap 'GL-X750-abc' psk2 key:8B\n"
                    "lte (glmodem.1_1) apn 'hologram' auth:none pin:none password:0B\n"
                    "tarball:\n"
                    "etc/qb/site.json\n"
                    "etc/dropbear/dropbear_ed25519_host_key");
    EXPECT_FALSE(r.router.exists("/tmp/qb-os.bin"));
    EXPECT_FALSE(r.router.exists("/tmp/qb-handoff.tgz"));
    EXPECT_FALSE(r.router.exists("/etc/mgtl-hub-lite.conf"));
    const auto upgrades = r.router.log("sysupgrade.log");
    // The image was uploaded and tested by the router's firmware, so its absence above is the
    // result of the clean-up.
    EXPECT_NE(upgrades.find(" -T /tmp/qb-os.bin"), std::string::npos) << upgrades;
    EXPECT_EQ(upgrades.find(" -f "), std::string::npos) << upgrades;
    // The reader ran with the chosen role; nothing was staged.
    const auto execs = r.router.log("exec.log");
    EXPECT_NE(execs.find("exec UPLINK_ROLE=wan sh -s\n"), std::string::npos) << execs;
    // The role sets the reader's command apart in the log: a plain "sh -s" would be the staging
    // script.
    EXPECT_EQ(execs.find("exec sh -s\n"), std::string::npos) << execs;
    // The checks, the upload and the clean-up all share one connection.
    EXPECT_EQ(r.router.sign_ins(), 1);
}

// The stock router, probed, then installed for real; the new system restores the tarball and
// presents the same host key, so the app's next connection is not refused as a changed router.
TEST(OsInstall, ARealRunStartsTheInstallationWithTheSettingsAndTheKeyCarried)
{
    auto& rel = releases();
    TempDir keys_dir;
    HostKeyStore keys(keys_dir.path() / "keys");
    const std::string address = "127.0.50.5";
    std::string tarball, host_key, image;
    {
        RouterStandIn router({.address = address});
        // Adds a wireless client section, which makes the uplink wifi. It accounts for the
        // "uplink" line in the summary below, where 'harbour-wifi' is shown as its length,
        // key:12B.
        router.write("/etc/config/wireless", router.read("/etc/config/wireless") +
                                                 "\nconfig wifi-iface 'sta'\n\toption device 'radio0'\n"
                                                 "\toption network 'wwan'\n\toption mode 'sta'\n"
                                                 "\toption ssid 'Marina Guest'\n\toption encryption 'psk2'\n"
                                                 "\toption key 'harbour-wifi'\n");
        router.write("/etc/mgtl-hub-lite.conf", kOldConfig, 0600);
        router.write("/etc/mgtl-hub-lite.keys", "member-key-1\n", 0600);
        router.write("/etc/dropbear/authorized_keys", "ssh-ed25519 AAAAC3Nza owner\n", 0600);

        const auto probe = os_probe(keys, {address, kRouterPassword, std::nullopt});
        ASSERT_TRUE(probe) << probe.error();
        EXPECT_EQ(*probe, "QB_BOARD=glinet,gl-x750\nQB_GLVERSION=4.3.7\nQB_MEM=402653184\n"
                          "QB_UPLINK=wifi\nQB_UPLINK_SSID=Marina Guest\nQB_PROBE_OK\n");

        auto q = request(address);
        q.uplink_role = "lan";
        const auto got = os_flash(keys, rel.release(), q);
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, "QB_FLASH_STARTED\n"
                        "lan 192.168.8.1/255.255.255.0\n"
                        "ap 'GL-X750-abc' psk2 key:8B\n"
                        "uplink 'Marina Guest' psk2 key:12B\n"
                        "lte (glmodem.1_1) apn 'hologram' auth:none pin:none password:0B\n"
                        "tarball:\n"
                        "etc/qb/site.json\n"
                        "etc/dropbear/authorized_keys\n"
                        "etc/dropbear/dropbear_ed25519_host_key\n"
                        "etc/mgtl-hub-lite.conf\n"
                        "etc/mgtl-hub-lite.keys");

        // The installer starts about 2 s later, detached, with both files in place.
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        // os_flash returns before the installer runs, so the log has to be polled. The deadline
        // keeps a start that never comes from hanging the test; the check after the loop then
        // fails and prints the log.
        while (router.log("sysupgrade.log").find(" -f ") == std::string::npos && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(router.log("sysupgrade.log").find(" -f /tmp/qb-handoff.tgz /tmp/qb-os.bin\n"), std::string::npos)
            << router.log("sysupgrade.log");
        image = router.read("/tmp/qb-os.bin");
        EXPECT_EQ(sha256_hex(image), rel.sha256);

        // The new configuration went into the tarball only; the stock router keeps its own.
        EXPECT_EQ(router.read("/etc/mgtl-hub-lite.conf"), kOldConfig);
        const auto carried = tar_member(router, "/tmp/qb-handoff.tgz", "etc/mgtl-hub-lite.conf");
        // The carried file begins with the new configuration as supplied, and the MGMT_KEY line
        // missing from it is taken over from the old file.
        EXPECT_TRUE(carried.starts_with(kConfig)) << carried;
        EXPECT_NE(carried.find("MGMT_KEY=kept-key"), std::string::npos) << carried;
        const auto site = ordered_json::parse(tar_member(router, "/tmp/qb-handoff.tgz", "etc/qb/site.json"));
        // An ordered_json object compares its members in sequence, so this fixes their order as
        // well as their values. The role is the one set in the request.
        EXPECT_EQ(site["uplink"], ordered_json::parse(R"({"type":"wifi","ssid":"Marina Guest","enc":"psk2",
            "key":"harbour-wifi","role":"lan","band":"2g"})"));
        tarball = router.read("/tmp/qb-handoff.tgz");
        host_key = router.read("/etc/dropbear/dropbear_ed25519_host_key");
    }

    // The new system: a fresh tree with the tarball restored over it and the release marker.
    RouterStandIn next({.address = address, .before_start = [&](const std::filesystem::path& root) {
                            {
                                // The inner braces close the stream, which puts all its bytes on
                                // disk before tar reads the file.
                                std::ofstream out(root / "tmp/restore.tgz", std::ios::binary);
                                out << tarball;
                            }
                            // ASSERT_EQ returns only from this lambda, not from the test. After a
                            // failed unpacking the checks below still run and fail on the missing
                            // files.
                            ASSERT_EQ(std::system(("tar -xzf '" + (root / "tmp/restore.tgz").string() + "' -C '" +
                                                   root.string() + "'")
                                                      .c_str()),
                                      0);
                            std::ofstream(root / "etc/qb-release") << "QB_OS_VERSION=1.2.0\n";
                        }});
    EXPECT_EQ(next.read("/etc/dropbear/dropbear_ed25519_host_key"), host_key);
    // Connects with the store that already knows this address, so it succeeds only if the restored
    // host key is the one remembered.
    const auto probe = os_probe(keys, {address, kRouterPassword, std::nullopt});
    ASSERT_TRUE(probe) << probe.error();
    // The newlines on both sides make this match a whole line and not part of a longer one.
    EXPECT_NE(probe->find("\nQB_OS=1\n"), std::string::npos) << *probe;
}

TEST(OsInstall, WithoutSetsidTheInstallationStillStartsAfterTheConnectionCloses)
{
    Router r("127.0.50.6");
    // Both places are cleared so that setsid cannot be found in either, which forces the other way
    // of outliving the connection.
    r.router.remove("/bin/setsid");
    r.router.remove("/usr/bin/setsid");
    const std::string image(1024, 'i');
    auto q = request(r.router.address());
    q.size = image.size();
    q.sha256 = sha256_hex(image);
    std::chrono::system_clock::time_point closed;
    {
        auto conn = r.connect();
        const auto got = flash_steps(conn, q, image, "sh -s");
        ASSERT_TRUE(got) << got.error();
        EXPECT_TRUE(got->starts_with("QB_FLASH_STARTED\nlan 192.168.8.1/255.255.255.0\n")) << *got;
    }
    // Taken after the block, once conn has been destroyed and the connection is closed.
    closed = std::chrono::system_clock::now();
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::string log;
    // The log is read inside the condition, so the text that ended the loop is the text examined
    // below.
    while ((log = r.router.log("sysupgrade.log")).find(" -f ") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto at = log.find(" -f /tmp/qb-handoff.tgz /tmp/qb-os.bin");
    ASSERT_NE(at, std::string::npos) << log;
    // Finds the start of the line holding "-f", as earlier lines belong to other calls. With no
    // newline before it the line is the first and starts at 0. stod then reads the leading number
    // and stops at the first character that does not belong to it.
    const auto line_start = log.rfind('\n', at);
    const double started = std::stod(log.substr(line_start == std::string::npos ? 0 : line_start + 1));
    const double closed_s =
        std::chrono::duration<double>(closed.time_since_epoch()).count();
    // The pause began just before the command answered; the connection closed right after.
    EXPECT_GT(started - closed_s, 1.0) << log;
    EXPECT_LT(started - closed_s, 30.0) << log;
    // The clean-up of a refused run must not happen here, since the installer still needs the
    // tarball after the connection has closed.
    EXPECT_TRUE(r.router.exists("/tmp/qb-handoff.tgz"));
}

} // namespace
} // namespace qb::router
