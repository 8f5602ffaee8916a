// The Quaybright OS installation's text rules: the digest, the reader's command and its
// pinned checksum, the staging script, and the argument checks that accept a request.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "router/os_install.hpp"

namespace qb::router {
namespace {

// The closing slash matters: it keeps "qb-os-evil/" from passing as a longer spelling of "qb-os",
// and a location without it admits no image.
const std::string kBase = "https://releases.test/qb-os/";
const std::string kConfig = "VESSEL_ID=\"v_1\"\nDEVICE_TOKEN=\"tok_A-1\"\n";

// Passes every argument check without a server or a router. The checksum only has to be well
// formed, because no image is compared with it here, and size 1 is the smallest accepted.
OsFlashRequest good_request()
{
    return {
        .target = {"192.168.8.1", "pw", std::nullopt},
        .board = "glinet,gl-x750",
        .image_url = kBase + "images/glinet_gl-x750-1.2.0.bin",
        .sha256 = std::string(64, 'a'),
        .size = 1,
        .uplink_role = "",
        .reader_sha256 = std::string(pinned_reader_sha256()),
        .hub_lite_config = kConfig,
        .dry_run = false,
    };
}

TEST(OsInstallText, Sha256HexIsLowerCaseHex)
{
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes span many hash blocks, which the two short inputs do not.
    EXPECT_EQ(sha256_hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(OsInstallText, TheBuildPinsTheDigestOfTheReaderFileItCarries)
{
    // Opened in binary so the bytes are compared and hashed exactly as stored.
    std::ifstream in(std::string(QB_SOURCE_DIR) + "/src/router/handoff_reader.sh", std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    // A file that could not be opened would read as empty, so this stops the test with a clear
    // cause before the comparisons.
    ASSERT_FALSE(file.str().empty());
    EXPECT_EQ(handoff_reader(), file.str());
    EXPECT_EQ(pinned_reader_sha256(), sha256_hex(file.str()));
    // Everything it writes holds secrets, from its first line on; the JSON library is not
    // safe under "set -e".
    EXPECT_TRUE(handoff_reader().starts_with("umask 077\n"));
    // Looking for the newline first finds the command only at the start of a line. The first line
    // needs no check of its own, since it is known to be the umask.
    EXPECT_EQ(handoff_reader().find("\nset -e"), std::string_view::npos);
}

// The role becomes part of a shell command, so it has to match exactly: " wan" is not trimmed and
// "wan;reboot" is not cut at the semicolon.
TEST(OsInstallText, ReaderCommandTakesOnlyAnEmptyLanOrWanRole)
{
    struct Case {
        std::string role;
        std::string want; // the command, or the sentence
        bool ok;
    };
    const std::string refused = "The uplink role must be lan or wan.";
    for (const auto& c : std::vector<Case>{{"", "sh -s", true},
                                           {"lan", "UPLINK_ROLE=lan sh -s", true},
                                           {"wan", "UPLINK_ROLE=wan sh -s", true},
                                           {"LAN", refused, false},
                                           {" wan", refused, false},
                                           {"wan;reboot", refused, false}}) {
        const auto r = reader_command(c.role);
        // Stops before the next line if the outcome is the wrong way round, as reading the value
        // or the error would then be invalid.
        ASSERT_EQ(r.has_value(), c.ok) << c.role;
        EXPECT_EQ(c.ok ? *r : r.error(), c.want) << c.role;
    }
}

TEST(OsInstallText, TheStagingScriptSavesTheOldFileThenWritesTheNewOne)
{
    // The order is part of the rule. A backup left by an earlier run goes first, so it cannot be
    // restored as this router's file; then the present file is copied with its mode, and only then
    // overwritten. Without an old file no backup is made. The last line reports that the script
    // got to its end.
    EXPECT_EQ(stage_config_script(kConfig),
              "rm -f /tmp/qb-prev-hub-lite.conf\n"
              "[ -f /etc/mgtl-hub-lite.conf ] && cp -p /etc/mgtl-hub-lite.conf /tmp/qb-prev-hub-lite.conf\n" +
                  config_write_script(kConfig) + "echo QB_CONF_STAGED\n");
}

TEST(OsInstallText, TheEdgesOfTheArgumentChecksAreAccepted)
{
    const OsRelease release{kBase, {}};
    struct Case {
        const char* name;
        void (*change)(OsFlashRequest&);
        const char* command;
    };
    // Values that sit right on a limit: 67108864 is exactly 64 MiB and 64 characters is the
    // longest board name. One more of either is refused.
    const std::vector<Case> cases{
        {"as given", [](OsFlashRequest&) {}, "sh -s"},
        {"lan role", [](OsFlashRequest& r) { r.uplink_role = "lan"; }, "UPLINK_ROLE=lan sh -s"},
        {"64 MiB", [](OsFlashRequest& r) { r.size = 67108864; }, "sh -s"},
        {"every board character", [](OsFlashRequest& r) { r.board = "glinet,gl-mt300n-v2._0"; }, "sh -s"},
        {"64-character board", [](OsFlashRequest& r) { r.board = std::string(64, 'x'); }, "sh -s"},
        {"dry run without a configuration",
         [](OsFlashRequest& r) {
             r.dry_run = true;
             r.hub_lite_config.clear();
         },
         "sh -s"},
    };
    for (const auto& c : cases) {
        auto req = good_request();
        c.change(req);
        const auto r = check_flash_request(req, release);
        ASSERT_TRUE(r) << c.name << ": " << r.error();
        // On success the check returns the reader's command, so the role is turned into a command
        // in the same step.
        EXPECT_EQ(*r, c.command) << c.name;
    }
}

TEST(OsInstallText, AnImageMustStayBelowTheReleaseLocationOnceDecoded)
{
    struct Case {
        std::string url;
        bool ok;
    };
    // "%2e%2e/evil.bin" decodes to "../evil.bin", which lands beside qb-os/ instead of below it.
    // Encoded slashes and backslashes count as separators too, so "%2e%2e%2fevil.bin" is refused
    // likewise. An address ending in a slash names no file and is refused.
    const std::vector<Case> cases{
        {kBase + "images/x.bin", true},
        {kBase + "x.bin", true},
        {kBase + "images/x%20y.bin", true},
        {kBase + "%2e%2e/evil.bin", false},
        {kBase + "%2E%2e/evil.bin", false},
        {kBase + ".%2e/evil.bin", false},
        {kBase + "%2e./evil.bin", false},
        {kBase + "images/%2e%2e/%2e%2e/evil.bin", false},
        {kBase + "%2e/x.bin", true}, // the same file: a dot segment stays where it is
        {kBase + "%2e%2e%2fevil.bin", false},
        {kBase + "images%2f..%2f..%2fevil.bin", false},
        {kBase + "images%5c..%5cevil.bin", false},
        {kBase + "../evil.bin", false},
        {kBase, false},
        {kBase + "images/", false},
        {"https://releases.test/qb-os-evil/x.bin", false},
        {"https://releases.test/qb-os/@evil.test/x.bin", true}, // a path segment, not a host
        {"https://releases.test:444/qb-os/x.bin", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(image_under_release(c.url, kBase), c.ok) << c.url;

    // Repeats one refused address through the full request check, to show that the rule is applied
    // there and which sentence it gives.
    auto req = good_request();
    req.image_url = kBase + "%2e%2e/evil.bin";
    EXPECT_EQ(check_flash_request(req, OsRelease{kBase, {}}).error(),
              "The manifest names an image outside Quaybright OS's releases.");
}

TEST(OsInstallText, NoReleaseLocationAdmitsNoImage)
{
    // Each image address is built from the location itself, so a plain prefix comparison would
    // accept all four. They are refused for the location: empty, without a host, not HTTPS, or
    // without the closing slash.
    for (const char* base : {"", "https://", "http://releases.test/qb-os/", "https://releases.test/qb-os"}) {
        auto req = good_request();
        req.image_url = std::string(base) + "images/x.bin";
        EXPECT_EQ(check_flash_request(req, OsRelease{base, {}}).error(),
                  "The manifest names an image outside Quaybright OS's releases.")
            << base;
    }
}

} // namespace
} // namespace qb::router
