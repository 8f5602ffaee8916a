/*
 * Changes and reads the router's lockdown rules by running shell text over SSH. apply_lockdown
 * builds its script before it dials, so a refused address list opens no connection, then looks in
 * the output for the word the script prints after its commit. read_lockdown runs just the listing
 * that the script also ends with. Nothing is kept between calls: each opens its own connection.
 */
#include "router/lockdown.hpp"

#include "router/target.hpp"

namespace qb::router {

namespace {

// uci prints each option on its own line, so a rule's address line lacks the mgtl_lk name; src_mac
// brings it in, for rules of other names too.
constexpr const char* kListing = "uci show firewall | grep -E 'mgtl_lk|src_mac' || echo MGTL_LK_NONE";

bool is_hex_lower(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool valid_mac(const std::string& m)
{
    if (m.size() != 17)
        return false;
    // Positions 2, 5, 8, 11 and 14 must be colons, the rest hex digits. No quote can get through,
    // which add_rule counts on when it puts the address between single quotes.
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i % 3 == 2 ? m[i] != ':' : !is_hex_lower(m[i]))
            return false;
    }
    return true;
}

void add_rule(std::string& s, const std::string& name, const char* src, const std::string* mac,
              const char* target)
{
    // uci add prints the new section's name; n holds it for the lines below until the next rule
    // overwrites it.
    s += "n=$(uci add firewall rule)\n";
    s += "uci set firewall.$n.name='" + name + "'\n";
    s += std::string("uci set firewall.$n.src='") + src + "'\n";
    s += "uci set firewall.$n.dest='wan'\n";
    // Without an address the rule matches every device in the src zone, as the deny rules need.
    if (mac)
        s += "uci set firewall.$n.src_mac='" + *mac + "'\n";
    s += std::string("uci set firewall.$n.target='") + target + "'\n";
    s += "uci set firewall.$n.proto='all'\n";
}

} // namespace

Result<RouterConnection> ssh_session(HostKeyStore& keys, std::string_view host,
                                     std::string_view password, std::optional<std::uint16_t> port)
{
    return connect_router(keys, host, password, port, kLockdownInactivity);
}

Result<std::string> build_lockdown_script(bool catch_all, const std::vector<std::string>& allow_macs)
{
    if (allow_macs.size() > kMaxApprovedDevices)
        return fail("Too many approved devices (max 64)");
    for (const auto& m : allow_macs)
        if (!valid_mac(m))
            return fail("An approved-device entry is not a valid hardware address.");

    // A failing uci add, set or delete ends the script before the commit and before
    // MGTL_LK_APPLIED.
    std::string s = "set -e\n";
    // The positions of the old lockdown rules, highest first: the tool renumbers the rules
    // after each delete, so deleting from the top keeps the other positions true.
    s += "MGTL_LK_OLD=\n";
    s += "i=0\n";
    s += "while uci -q get \"firewall.@rule[$i]\" >/dev/null; do\n";
    s += "  name=$(uci -q get \"firewall.@rule[$i].name\" || true)\n";
    // Each hit goes in front: rules 2 and 5 give "5 2 ".
    s += "  case \"$name\" in mgtl_lk_*) MGTL_LK_OLD=\"$i $MGTL_LK_OLD\" ;; esac\n";
    s += "  i=$((i+1))\n";
    s += "done\n";
    s += "for i in $MGTL_LK_OLD; do uci delete \"firewall.@rule[$i]\"; done\n";
    s += "GUEST=0\n";
    // set -e ignores a failure left of &&, so a router without a guest network goes on with
    // GUEST=0.
    s += "uci show firewall | grep -q \"name='guest'\" && GUEST=1\n";
    if (catch_all) {
        // The firewall takes the first rule that matches and uci add appends, so the allow rules
        // must come before the deny rules.
        for (std::size_t i = 0; i < allow_macs.size(); ++i) {
            const auto n = std::to_string(i);
            add_rule(s, "mgtl_lk_allow_" + n, "lan", &allow_macs[i], "ACCEPT");
            s += "if [ \"$GUEST\" = 1 ]; then\n";
            add_rule(s, "mgtl_lk_allow_g" + n, "guest", &allow_macs[i], "ACCEPT");
            s += "fi\n";
        }
        add_rule(s, "mgtl_lk_deny", "lan", nullptr, "REJECT");
        s += "if [ \"$GUEST\" = 1 ]; then\n";
        add_rule(s, "mgtl_lk_deny_guest", "guest", nullptr, "REJECT");
        s += "fi\n";
    }
    s += "uci commit firewall\n";
    s += "/etc/init.d/firewall reload >/dev/null 2>&1 || true\n";
    // The rules take effect about ten seconds after the reload returns; the listing below
    // is only worth reporting once it is what the router enforces.
    s += "sleep 11\n";
    s += "echo MGTL_LK_APPLIED\n";
    s += std::string(kListing) + "\n";
    return s;
}

Result<std::string> apply_lockdown(HostKeyStore& keys, const RouterTarget& t, bool catch_all,
                                   const std::vector<std::string>& allow_macs)
{
    const auto script = QB_TRY(build_lockdown_script(catch_all, allow_macs));
    auto conn = QB_TRY(ssh_session(keys, t.host, t.password, t.port));
    auto out = QB_TRY(run_remote(conn, "sh -s", script));
    if (!has_word(out, "MGTL_LK_APPLIED"))
        return fail("The router did not confirm the change \u2014 its firewall state is unknown. "
                    "Reload to see what is actually applied.");
    return out;
}

Result<std::string> read_lockdown(HostKeyStore& keys, const RouterTarget& t)
{
    auto conn = QB_TRY(ssh_session(keys, t.host, t.password, t.port));
    return run_remote(conn, kListing);
}

} // namespace qb::router
