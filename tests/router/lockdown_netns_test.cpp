// The firewall lockdown against the router stand-in and its configuration tool.
#include <gtest/gtest.h>

#include <sstream>

#include "router/lockdown.hpp"
#include "stand_in.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr const char* kFirewall = "/etc/config/firewall";
const std::string kNotConfirmed = "The router did not confirm the change \u2014 its firewall state is "
                                  "unknown. Reload to see what is actually applied.";

// The type is the rest of the header line, so a named section keeps its name in it, as in "include
// 'gls2s'". Equality also compares the order of the lines.
struct Section {
    std::string type;
    std::vector<std::string> lines; // its option and list lines, as written
    bool operator==(const Section&) const = default;
};

// Blank lines are ignored, so a rewrite that spaces the file differently still compares equal.
// Text before the first "config " line belongs to no section and is dropped.
std::vector<Section> sections(const std::string& file)
{
    std::vector<Section> out;
    std::istringstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("config "))
            out.push_back({line.substr(7), {}});
        else if (!line.empty() && !out.empty())
            out.back().lines.push_back(line);
    }
    return out;
}

std::vector<std::string> rule_names(const std::vector<Section>& all)
{
    std::vector<std::string> names;
    for (const auto& s : all) {
        if (s.type != "rule")
            continue;
        // A rule without a name is listed as "?" rather than left out, so the list keeps one entry
        // for each rule in file order.
        std::string name = "?";
        // The prefix with its tab and quote is 14 characters, and the closing quote is one more.
        // For 'rule-0' the line has 21, so 21 - 15 leaves the 6 of the name.
        for (const auto& l : s.lines)
            if (l.starts_with("\toption name '"))
                name = l.substr(14, l.size() - 15);
        names.push_back(name);
    }
    return names;
}

std::string zone(const std::string& name)
{
    return "\nconfig zone\n\toption name '" + name + "'\n\toption input 'ACCEPT'\n";
}

std::string rule(const std::string& name, const std::string& extra = "")
{
    return "\nconfig rule\n\toption name '" + name + "'\n\toption src 'wan'\n\toption target 'ACCEPT'\n" + extra;
}

// Twelve rules with old lockdown rules at positions 2, 5 and 9, and one rule of someone
// else's that carries a source MAC.
std::string twelve_rules(bool guest)
{
    std::string f = zone("lan") + zone("wan") + (guest ? zone("guest") : "");
    // The loop number is also the rule's position on the router, because @rule[n] counts only rule
    // sections and skips the zones before them. Rule 7 has a source MAC and a repeated list line:
    // it must survive, so old lockdown rules have to be recognised by name and not by their MAC.
    for (int i = 0; i < 12; ++i) {
        if (i == 2 || i == 5 || i == 9)
            f += rule("mgtl_lk_allow_" + std::to_string(i), "\toption src_mac '02:00:00:00:00:0" + std::to_string(i % 10) + "'\n");
        else if (i == 7)
            f += rule("Block-Kid-Tablet", "\toption src_mac 'aa:bb:cc:dd:ee:ff'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n");
        else
            f += rule("rule-" + std::to_string(i));
    }
    // A section that is not a rule, placed after the rules, to show that those are left alone as
    // well.
    f += "\nconfig include 'gls2s'\n\toption path '/var/etc/gls2s.include'\n";
    return f;
}

// Members are set up in the order they are declared, so dir must stay above keys, which takes its
// path from it. Each test uses its own address and an empty key store, so no test sees another
// one's router or keys.
struct Fixture {
    explicit Fixture(const std::string& address) : router({.address = address})
    {
        target = {address, kRouterPassword, std::nullopt};
    }
    RouterStandIn router;
    TempDir dir;
    HostKeyStore keys{dir.path() / "keys"};
    RouterTarget target;
};

TEST(Lockdown, OldRulesAllGoAndTheRestKeepTheirOrderAndContent)
{
    Fixture f("127.0.30.1");
    f.router.write(kFirewall, twelve_rules(false));
    const auto before = sections(f.router.read(kFirewall));
    const auto start = Clock::now();
    const auto r = apply_lockdown(f.keys, f.target, true, {"02:1a:2b:3c:4d:5e", "0a:00:27:00:00:01"});
    ASSERT_TRUE(r) << r.error();
    // The apply waits through the router's 11 s settle without losing the connection.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(11));
    const auto after = sections(f.router.read(kFirewall));
    // Nine rules survive in their old order, and the new ones follow them, numbered from 0 again
    // whatever the old ones were called.
    EXPECT_EQ(rule_names(after),
              (std::vector<std::string>{"rule-0", "rule-1", "rule-3", "rule-4", "rule-6",
                                        "Block-Kid-Tablet", "rule-8", "rule-10", "rule-11",
                                        "mgtl_lk_allow_0", "mgtl_lk_allow_1", "mgtl_lk_deny"}));
    // Every section that is not an old lockdown rule is unchanged and in its old order.
    std::vector<Section> kept;
    // For a section that is not a rule rule_names gives an empty list, which differs from all
    // three names, so zones and the include are kept too.
    for (const auto& s : before)
        if (rule_names({s}) != std::vector<std::string>{"mgtl_lk_allow_2"} &&
            rule_names({s}) != std::vector<std::string>{"mgtl_lk_allow_5"} &&
            rule_names({s}) != std::vector<std::string>{"mgtl_lk_allow_9"})
            kept.push_back(s);
    // Three of the fifteen sections go, so kept holds twelve and the new rules start at index 12.
    EXPECT_EQ(std::vector<Section>(after.begin(), after.begin() + kept.size()), kept);
    EXPECT_EQ(after[kept.size()], (Section{"rule", {"\toption name 'mgtl_lk_allow_0'", "\toption src 'lan'",
                                                    "\toption dest 'wan'", "\toption src_mac '02:1a:2b:3c:4d:5e'",
                                                    "\toption target 'ACCEPT'", "\toption proto 'all'"}}));
    // Rules are matched in order and this one names no device, so it has to come last; ahead of
    // the allow rules it would reject the approved devices too.
    EXPECT_EQ(after.back(), (Section{"rule", {"\toption name 'mgtl_lk_deny'", "\toption src 'lan'",
                                              "\toption dest 'wan'", "\toption target 'REJECT'",
                                              "\toption proto 'all'"}}));
    // Deleted from the highest position down.
    const auto uci = f.router.log("uci.log");
    // Each delete moves the later rules up by one. Had rule 2 gone first, the old rule 5 would sit
    // at 4, and deleting position 5 would hit someone else's rule.
    const auto d9 = uci.find("delete 'firewall.@rule[9]'"), d5 = uci.find("delete 'firewall.@rule[5]'"),
               d2 = uci.find("delete 'firewall.@rule[2]'");
    // Checking d2 is enough: npos is the largest value, so once d9 < d5 < d2 holds with d2 found,
    // the other two were found as well.
    ASSERT_NE(d2, std::string::npos) << uci;
    EXPECT_LT(d9, d5);
    EXPECT_LT(d5, d2);
    EXPECT_NE(f.router.log("init.log").find("firewall reload"), std::string::npos);
    // The answer is the whole output, ending with the listing of what now holds.
    EXPECT_TRUE(r->starts_with("MGTL_LK_APPLIED\n")) << *r;
    // Block-Kid-Tablet was at 7 and moves to 5, as the rules at 2 and 5 before it are gone. The
    // nine survivors fill 0 to 8, so the new rules take 9 to 11.
    EXPECT_NE(r->find("firewall.@rule[5].src_mac='aa:bb:cc:dd:ee:ff'\n"), std::string::npos) << *r;
    EXPECT_NE(r->find("firewall.@rule[9].name='mgtl_lk_allow_0'\n"), std::string::npos) << *r;
    EXPECT_NE(r->find("firewall.@rule[11].name='mgtl_lk_deny'\n"), std::string::npos) << *r;
    // Without its first line the answer to an apply is exactly what a later read returns, so both
    // can be parsed the same way.
    EXPECT_EQ(read_lockdown(f.keys, f.target).value(), r->substr(std::string("MGTL_LK_APPLIED\n").size()));
}

TEST(Lockdown, AGuestNetworkGetsItsOwnAllowAndDenyRules)
{
    Fixture f("127.0.30.2");
    f.router.write(kFirewall, zone("lan") + zone("wan") + zone("guest") + rule("rule-0"));
    const auto r = apply_lockdown(f.keys, f.target, true, {"02:1a:2b:3c:4d:5e", "0a:00:27:00:00:01"});
    ASSERT_TRUE(r) << r.error();
    const auto after = sections(f.router.read(kFirewall));
    // Each device gets its lan rule and then its guest rule, with the g marking the guest one, and
    // both deny rules come after all the allow rules.
    EXPECT_EQ(rule_names(after),
              (std::vector<std::string>{"rule-0", "mgtl_lk_allow_0", "mgtl_lk_allow_g0", "mgtl_lk_allow_1",
                                        "mgtl_lk_allow_g1", "mgtl_lk_deny", "mgtl_lk_deny_guest"}));
    EXPECT_EQ(after.back(), (Section{"rule", {"\toption name 'mgtl_lk_deny_guest'", "\toption src 'guest'",
                                              "\toption dest 'wan'", "\toption target 'REJECT'",
                                              "\toption proto 'all'"}}));
    const auto g1 = after[after.size() - 3];
    EXPECT_EQ(g1.lines[1], "\toption src 'guest'");
    EXPECT_EQ(g1.lines[3], "\toption src_mac '0a:00:27:00:00:01'");
}

TEST(Lockdown, WithoutCatchAllTheLockdownIsOnlyRemoved)
{
    Fixture f("127.0.30.3");
    f.router.write(kFirewall, zone("lan") + zone("wan") + zone("guest") + rule("rule-0") +
                                  rule("mgtl_lk_allow_0", "\toption src_mac '02:00:00:00:00:01'\n") +
                                  rule("mgtl_lk_deny"));
    // The address list is still passed but adds no rule when the lockdown is switched off.
    const auto r = apply_lockdown(f.keys, f.target, false, {"02:1a:2b:3c:4d:5e"});
    ASSERT_TRUE(r) << r.error();
    // An empty result is stated with its own marker after the confirmation, so it cannot be
    // mistaken for output that was cut short.
    EXPECT_EQ(*r, "MGTL_LK_APPLIED\nMGTL_LK_NONE\n");
    EXPECT_EQ(rule_names(sections(f.router.read(kFirewall))), std::vector<std::string>{"rule-0"});
    EXPECT_EQ(read_lockdown(f.keys, f.target).value(), "MGTL_LK_NONE\n");
}

TEST(Lockdown, BadAddressListsAreRefusedWithoutConnecting)
{
    Fixture f("127.0.30.4");
    std::vector<std::string> many;
    // Makes 65 well-formed and distinct addresses, one over the limit, so only their number can be
    // the reason for the refusal. Values below 16 get a leading zero; the last, 64, is written
    // "40".
    for (int i = 0; i < 65; ++i)
        many.push_back("02:00:00:00:00:" + std::string(i < 16 ? "0" : "") + [&] {
            char b[3];
            std::snprintf(b, sizeof b, "%x", i);
            return std::string(b);
        }());
    EXPECT_EQ(apply_lockdown(f.keys, f.target, true, many).error(), "Too many approved devices (max 64)");
    // Upper-case digits are refused, not converted to lower case.
    EXPECT_EQ(apply_lockdown(f.keys, f.target, true, {"02:1A:2B:3C:4D:5E"}).error(),
              "An approved-device entry is not a valid hardware address.");
    // Both lists were turned down before any network work: the router's SSH server logged no
    // incoming connection.
    EXPECT_EQ(f.router.log("dropbear.log").find("Child connection"), std::string::npos);
}

TEST(Lockdown, AScriptThatStopsEarlyIsNotConfirmed)
{
    Fixture f("127.0.30.5");
    f.router.remove(kFirewall); // the configuration tool cannot add a rule
    const auto r = apply_lockdown(f.keys, f.target, true, {"02:1a:2b:3c:4d:5e"});
    ASSERT_FALSE(r);
    // The script may have changed part of the configuration before it stopped, so the error calls
    // the state unknown and does not claim that nothing happened.
    EXPECT_EQ(r.error(), kNotConfirmed);
}

TEST(Lockdown, ItsSessionOutlastsThirtySecondsOfSilenceButNotFortyFive)
{
    Fixture f("127.0.30.6");
    auto conn = ssh_session(f.keys, f.target.host, f.target.password, f.target.port);
    ASSERT_TRUE(conn) << conn.error();
    // 38 seconds without output must not end the session, which leaves ample room for the 11
    // second settle of an apply.
    EXPECT_EQ(run_remote(*conn, "echo x; sleep 38; echo y").value(), "x\ny\n");
    auto again = ssh_session(f.keys, f.target.host, f.target.password, f.target.port);
    ASSERT_TRUE(again) << again.error();
    const auto start = Clock::now();
    // A session that goes silent for too long ends as a success with empty output, not as an
    // error. A caller must therefore look for a marker in the output to know that its script
    // finished.
    EXPECT_EQ(run_remote(*again, "sleep 46; echo late").value(), "");
    const auto took = Clock::now() - start;
    // The bound sits one second under the 45 to allow for timer slack. The clock starts after
    // sign-in, so only the silence is measured.
    EXPECT_GE(took, std::chrono::seconds(44));
}

} // namespace
} // namespace qb::router
