// The hand-off reader on the router stand-in over configuration fixtures: which Wi-Fi
// interfaces, modem and settings reach etc/qb/site.json, the summary it prints, and that
// outside values stay data. Inside the private network namespace of
// tests/run.d/48-router-ssh.sh.
#include <gtest/gtest.h>

#include <cstdio>

#include <nlohmann/json.hpp>

#include "router/os_install.hpp"
#include "stand_in.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::TempDir;
using ordered_json = nlohmann::ordered_json;

// Runs a shell command on the machine the test runs on, not on the router, and returns what it
// wrote to standard output. Standard error is not captured and the status from pclose is dropped,
// so a command that fails shows up only as empty or short text, as does a popen that fails.
// Callers therefore have to check the text itself.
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

// The value after UCI unquoting. The fixture spells the single quote as '\'' inside a quoted
// option, so the reader has to join the pieces back into a'b" and the rest, without running the
// part in $( ).
const std::string kHostileSsid = "a'b\"$(touch /tmp/x)";
// The C++ literal ends in a backslash and the letter n, two bytes and not a newline, and %s would
// show a value used as a printf format. The whole key is 34 bytes long, which is the length the
// summary has to report.
const std::string kHostileKey = "k$(touch /tmp/y)`touch /tmp/z`%s\\n";

// One run of the reader: the four configuration files it finds, and the document and the printed
// text it must produce from them. The name is used only in failure messages.
struct Case {
    const char* name;
    // Given to reader_command. It is left empty except in the case with a Wi-Fi uplink, where
    // "lan" has to come back as the uplink's role.
    std::string role;
    std::string wireless, network, glmodem, dhcp; // empty: the stand-in's own file
    // Ordered, since the test compares serialized text: the keys must be listed in the order in
    // which the reader writes them.
    ordered_json want;                            // the site document without source and rootHash
    // Secrets appear here by length alone, for example key:7B for 'two-key', so a reader that
    // printed the key itself would fail the exact comparison.
    std::string summary;                          // the summary lines before "tarball:"
};

std::vector<Case> cases()
{
    // The network file shared by the cases. The modem case appends its interfaces to it, so the
    // lan lines of the expected documents stay the same throughout.
    const std::string lan = "config interface 'lan'\n\toption proto 'static'\n\toption ipaddr '10.4.0.1'\n"
                            "\toption netmask '255.255.0.0'\n";
    // In the first case the guest interface comes first but sits on another network, and of the
    // two lan access points the one on radio1 wins: hwmode '11g' becomes band 2g, and the country
    // is radio1's US, not DE. The disabled station yields no uplink. In the second, radio2 names
    // no band, so 5g comes from the name 'wwan5g'. In the modem cases modem_0_0 is passed over for
    // its proto dhcp and '1_1' for having no apn; the three-digit PIN and MSCHAP are left out of
    // the document and named in the summary.
    return {
        {.name = "the 2.4 GHz access point wins and the guest network stays behind",
         .wireless = "config wifi-device 'radio0'\n\toption band '5g'\n\toption country 'DE'\n"
                     "config wifi-device 'radio1'\n\toption hwmode '11g'\n\toption country 'US'\n"
                     "config wifi-iface 'guest2g'\n\toption device 'radio1'\n\toption network 'guest'\n"
                     "\toption mode 'ap'\n\toption ssid 'Guests'\n\toption encryption 'none'\n"
                     "config wifi-iface 'wifi5g'\n\toption device 'radio0'\n\toption network 'lan'\n"
                     "\toption mode 'ap'\n\toption ssid 'Boat-5G'\n\toption encryption 'sae'\n\toption key 'five-key'\n"
                     "config wifi-iface 'wifi2g'\n\toption device 'radio1'\n\toption network 'lan'\n"
                     "\toption mode 'ap'\n\toption ssid 'Boat'\n\toption encryption 'psk2'\n\toption key 'two-key'\n"
                     "config wifi-iface 'sta'\n\toption device 'radio0'\n\toption network 'wwan'\n"
                     "\toption mode 'sta'\n\toption ssid 'Off'\n\toption disabled '1'\n",
         .network = lan,
         .glmodem = "\n",
         .dhcp = "config host\n\toption name 'chartplotter'\n\toption mac '02:11:22:33:44:55'\n\toption ip '10.4.0.20'\n"
                 "config host\n\toption name 'camera'\n\toption mac '02:aa:bb:cc:dd:ee'\n\toption ip '10.4.0.9'\n",
         .want = {{"v", 1},
                  {"lan", {{"ip", "10.4.0.1"}, {"mask", "255.255.0.0"}}},
                  {"country", "US"},
                  {"ap", {{"ssid", "Boat"}, {"enc", "psk2"}, {"key", "two-key"}, {"band", "2g"}}},
                  {"reservations",
                   {{{"name", "chartplotter"}, {"mac", "02:11:22:33:44:55"}, {"ip", "10.4.0.20"}},
                    {{"name", "camera"}, {"mac", "02:aa:bb:cc:dd:ee"}, {"ip", "10.4.0.9"}}}}},
         .summary = "lan 10.4.0.1/255.255.0.0\nap 'Boat' psk2 key:7B\n"},
        {.name = "bands from the radio and the interface name, the uplink with its role",
         .role = "lan",
         .wireless = "config wifi-device 'radio0'\n\toption band '5G'\n"
                     "config wifi-device 'radio2'\n\toption type 'mac80211'\n"
                     "config wifi-iface 'main'\n\toption device 'radio0'\n\toption network 'lan'\n"
                     "\toption mode 'ap'\n\toption ssid 'Cabin'\n\toption encryption 'psk2'\n\toption key 'cabin-key'\n"
                     "config wifi-iface 'wwan5g'\n\toption device 'radio2'\n\toption network 'wwan'\n"
                     "\toption mode 'sta'\n\toption ssid 'Marina'\n\toption encryption 'psk2'\n\toption key 'harbour123'\n",
         .network = lan,
         .glmodem = "\n",
         .dhcp = "\n",
         .want = {{"v", 1},
                  {"lan", {{"ip", "10.4.0.1"}, {"mask", "255.255.0.0"}}},
                  {"country", ""},
                  {"ap", {{"ssid", "Cabin"}, {"enc", "psk2"}, {"key", "cabin-key"}, {"band", "5g"}}},
                  {"uplink",
                   {{"type", "wifi"}, {"ssid", "Marina"}, {"enc", "psk2"}, {"key", "harbour123"}, {"role", "lan"}, {"band", "5g"}}},
                  {"reservations", ordered_json::array()}},
         .summary = "lan 10.4.0.1/255.255.0.0\nap 'Cabin' psk2 key:9B\nuplink 'Marina' psk2 key:10B\n"},
        {.name = "a dialling modem_ interface, PAP/CHAP as both",
         .wireless = "\n",
         .network = lan + "config interface 'modem_0_0'\n\toption proto 'dhcp'\n\toption apn 'skipped'\n"
                          "config interface 'modem_1_1'\n\toption proto 'qmi'\n\toption apn 'internet'\n"
                          "\toption auth 'PAP/CHAP'\n\toption username 'user'\n\toption password 'secret'\n"
                          "\toption pdptype 'IPv4v6'\n\toption pincode '1234'\n",
         .dhcp = "\n",
         .want = {{"v", 1},
                  {"lan", {{"ip", "10.4.0.1"}, {"mask", "255.255.0.0"}}},
                  {"country", ""},
                  {"lte",
                   {{"apn", "internet"}, {"pincode", "1234"}, {"auth", "both"}, {"username", "user"},
                    {"password", "secret"}, {"pdptype", "ipv4v6"}}},
                  {"reservations", ordered_json::array()}},
         .summary = "lan 10.4.0.1/255.255.0.0\nlte (network.modem_1_1) apn 'internet' auth:both pin:set password:6B\n"},
        {.name = "the vendor's modem section, what cannot be carried is named",
         .wireless = "\n",
         .network = lan,
         .glmodem = "config modem '1_1'\n\toption bus '1-1'\n"
                    "config modem '2_1'\n\toption apn 'hologram'\n\toption auth 'MSCHAP'\n\toption ip_type 'ip'\n"
                    "\toption pincode '123'\n\toption disabled '1'\n",
         .dhcp = "\n",
         .want = {{"v", 1},
                  {"lan", {{"ip", "10.4.0.1"}, {"mask", "255.255.0.0"}}},
                  {"country", ""},
                  {"lte", {{"apn", "hologram"}, {"pdptype", "ipv4"}, {"disabled", true}}},
                  {"reservations", ordered_json::array()}},
         .summary = "lan 10.4.0.1/255.255.0.0\nlte (glmodem.2_1) apn 'hologram' auth: pin:none password:0B WARNING: "
                    "auth 'MSCHAP' not carried; a SIM PIN that is not 4 to 8 digits not carried;\n"},
        {.name = "outside values are data",
         .wireless = "config wifi-device 'radio0'\n\toption band '2g'\n"
                     "config wifi-iface\n\toption device 'radio0'\n\toption network 'lan'\n\toption mode 'ap'\n"
                     "\toption ssid 'a'\\''b\"$(touch /tmp/x)'\n\toption encryption 'psk2'\n"
                     "\toption key 'k$(touch /tmp/y)`touch /tmp/z`%s\\n'\n",
         .network = lan,
         .glmodem = "\n",
         .dhcp = "\n",
         .want = {{"v", 1},
                  {"lan", {{"ip", "10.4.0.1"}, {"mask", "255.255.0.0"}}},
                  {"country", ""},
                  {"ap", {{"ssid", kHostileSsid}, {"enc", "psk2"}, {"key", kHostileKey}, {"band", "2g"}}},
                  {"reservations", ordered_json::array()}},
         .summary = "lan 10.4.0.1/255.255.0.0\nap '" + kHostileSsid + "' psk2 key:" +
                    std::to_string(kHostileKey.size()) + "B\n"},
    };
}

// Runs the cases one after another over a single connection. They share one router, so each pass
// must write the four files again and the tarball of the pass before must be replaced.
TEST(HandoffReader, CarriesTheRoutersSettingsAsData)
{
    RouterStandIn router({.address = "127.0.51.1"});
    TempDir dir;
    HostKeyStore keys(dir.path() / "keys");
    // The router's root is a directory of the host, so the host's own tar can open what the reader
    // wrote to /tmp on the router.
    const std::string tarball = (router.root() / "tmp/qb-handoff.tgz").string();
    const auto shadow = router.read("/etc/shadow");
    // Takes the password hash out of the first line, which must be root's: "root:" is 5
    // characters, and the hash runs from there to the next colon.
    const auto root_hash = shadow.substr(5, shadow.find(':', 5) - 5);
    // Read before the loop's first write. Without these copies an empty field would leave the text
    // of the previous case in place.
    const std::map<std::string, std::string> stock{{"wireless", router.read("/etc/config/wireless")},
                                                   {"network", router.read("/etc/config/network")},
                                                   {"glmodem", router.read("/etc/config/glmodem")},
                                                   {"dhcp", router.read("/etc/config/dhcp")}};
    auto conn = connect_router(keys, router.address(), kRouterPassword, std::nullopt);
    ASSERT_TRUE(conn) << conn.error();

    for (const auto& c : cases()) {
        const std::map<std::string, std::string> files{
            {"wireless", c.wireless}, {"network", c.network}, {"glmodem", c.glmodem}, {"dhcp", c.dhcp}};
        for (const auto& [name, text] : files)
            router.write("/etc/config/" + name, text.empty() ? stock.at(name) : text);
        // The reader script travels as the command's standard input, and the role goes into the
        // command line built by reader_command.
        const auto out = run_remote(*conn, reader_command(c.role).value(), handoff_reader());
        ASSERT_TRUE(out) << c.name << ": " << out.error();

        auto want = c.want;
        // A new key goes to the end of an ordered_json object, so this also demands that rootHash
        // is the last key of the site document.
        want["rootHash"] = root_hash;
        // With the last argument false the parser returns a discarded value where it would
        // otherwise throw. A missing tarball gives empty text, which is discarded too, and the
        // assertion below then shows the reader's output.
        auto site = ordered_json::parse(host_output("tar -xzOf '" + tarball + "' etc/qb/site.json"), nullptr, false);
        ASSERT_FALSE(site.is_discarded()) << c.name << ": " << *out;
        EXPECT_EQ(site["source"], "glinet 4.3.7 glinet,gl-x750") << c.name;
        // Checked on its own above and then removed, since the expected documents are written
        // without it.
        site.erase("source");
        // Comparing the serialized text makes the order of the keys count as well as their values.
        EXPECT_EQ(site.dump(), want.dump()) << c.name;
        // An exact match: any additional line, such as a shell error or a third file in the
        // tarball, fails the case.
        EXPECT_EQ(*out, c.summary + "tarball:\netc/qb/site.json\netc/dropbear/dropbear_ed25519_host_key\n") << c.name;

        // Readable by root alone, and only files: restoring it leaves the folders' modes be.
        EXPECT_EQ(router.mode("/tmp/qb-handoff.tgz"), 0600u) << c.name;
        const auto listing = host_output("tar -tvzf '" + tarball + "'");
        EXPECT_TRUE(listing.starts_with("-rw------- ")) << c.name << ": " << listing;
        // Looks for a directory on the second line or later, as tar starts a line with 'd' for
        // one. The first line is already covered by the check for "-rw-------".
        EXPECT_EQ(listing.find("\nd"), std::string::npos) << c.name << ": " << listing;
        EXPECT_FALSE(router.exists("/tmp/qb-handoff")) << c.name;
    }
    // Files that would exist if a part of the hostile SSID or key had been run by a shell. Looking
    // after the loop covers the runs of all the cases.
    for (const char* p : {"/tmp/x", "/tmp/y", "/tmp/z", "/root/x"})
        EXPECT_FALSE(router.exists(p)) << p;
    // With -A hidden names are listed too, so a temporary file left behind under any name breaks
    // the comparison.
    EXPECT_EQ(host_output("ls -A '" + (router.root() / "tmp").string() + "'"), "qb-handoff.tgz\nsysinfo\n");
}

} // namespace
} // namespace qb::router
