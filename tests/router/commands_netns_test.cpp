// The router rows of the command table, through the dispatcher as the page reaches them:
// decoding, the blocking pool, and the application's own host-key store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "commands/native_state.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "stand_in.hpp"
#include "support/queue_door.hpp"

namespace qb::router {
namespace {

using testing::kRouterPassword;
using testing::RouterStandIn;
using testing::TempDir;

// Turns the dispatcher's callback into a plain return value. The callback holds answer by
// reference, which works because get() keeps this frame alive until a result is set; a command
// that never answers would hang the test here.
Result<json> call(CommandTable& table, const std::string& name, const json& args)
{
    std::promise<Result<json>> answer;
    auto got = answer.get_future();
    EXPECT_TRUE(table.dispatch(name, args, [&](Result<json> r) { answer.set_value(std::move(r)); }));
    return got.get();
}

TEST(RouterRows, ReachTheRouterOnPort22WithTheStoreInTheUserDataFolder)
{
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    RouterStandIn router({.address = "127.0.40.1"});
    RecordingEventSink events;
    TaskRuntime runtime(2);
    BlockingPool blocking;
    qb::testing::QueueDoor door;
    NativeState state;
    CommandTable table(all_commands(state), CommandContext{events, runtime, blocking, door});

    // These rows wait on a network peer, so each must be marked for the blocking pool. The names
    // are spelled as callers send them, so a renamed row fails here too.
    for (const char* name : {"enroll_qb_os_hub_lite", "set_hub_lite_gps_device", "list_router_serial_ports",
                             "setup_usb_gps", "apply_lockdown", "read_lockdown", "qb_os_probe", "qb_os_flash",
                             "forget_router_host_key"}) {
        const auto* row = table.find(name);
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->runs_on, RunsOn::BlockingPool) << name;
    }

    // A null port counts as no port given. The stored line checked further down shows that this
    // means 22.
    const json target{{"host", "127.0.40.1"}, {"password", kRouterPassword}, {"port", nullptr}};
    EXPECT_EQ(call(table, "read_lockdown", target).value(), json("MGTL_LK_NONE\n"));
    json no_port = target;
    // Leaving the key out altogether has to work the same way as null.
    no_port.erase("port");
    EXPECT_EQ(call(table, "setup_usb_gps", no_port).value(),
              json("mgtl-setup-usb-gps: not found on this router\n"));
    // The device path is refused before any sign-in, which the count at the end of the test
    // confirms.
    json gps = target;
    gps["device"] = "/dev/tty-x";
    EXPECT_EQ(call(table, "set_hub_lite_gps_device", gps).error(), "/dev/tty-x is not a serial device path.");
    // The arguments use the camelCase names of the JSON side. The refusal of the upper-case
    // address shows that allowMacs was decoded and reached the address check.
    json lockdown = target;
    lockdown["catchAll"] = true;
    lockdown["allowMacs"] = json::array({"02:1A:2B:3C:4D:5E"});
    EXPECT_EQ(call(table, "apply_lockdown", lockdown).error(),
              "An approved-device entry is not a valid hardware address.");

    std::ifstream in(data.path() / "quaybright" / "router-ssh-host-keys");
    std::ostringstream stored;
    stored << in.rdbuf();
    EXPECT_TRUE(stored.str().starts_with("127.0.40.1 22 ssh-ed25519 ")) << stored.str();
    // read_lockdown and setup_usb_gps signed in once each. The two refused calls never got that
    // far, or this would be 4.
    EXPECT_EQ(router.sign_ins(), 2);
}

// A missing file reads as "", the same as an empty one, so this cannot tell the two apart.
std::string stored_keys(const TempDir& data)
{
    std::ifstream in(data.path() / "quaybright" / "router-ssh-host-keys");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(RouterRows, AResetRouterIsReachedAgainOnlyAfterItsOldIdentityIsForgotten)
{
    TempDir data;
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    RecordingEventSink events;
    TaskRuntime runtime(2);
    BlockingPool blocking;
    qb::testing::QueueDoor door;
    NativeState state;
    CommandTable table(all_commands(state), CommandContext{events, runtime, blocking, door});

    // The arguments are checked as every router row checks its target, before the store is
    // touched.
    const std::string row = "forget_router_host_key";
    // Each pair is the arguments and the exact sentence expected. Decoding errors come first: a
    // missing host, a host that is no string, a port above 65535. Then come hosts that decode but
    // are no LAN IPv4 address: a name, an address with a leading space, a public address and an
    // IPv6 one. No password is given, as this row needs none.
    const std::vector<std::pair<json, std::string>> refused{
        {json::object(), "invalid args `host` for command `" + row + "`: command " + row +
                             " missing required key host"},
        {{{"host", 12}}, "invalid args `host` for command `" + row + "`: expected a string"},
        {{{"host", "127.0.40.2"}, {"port", 70000}},
         "invalid args `port` for command `" + row + "`: expected an integer from 0 to 65535"},
        {{{"host", "router.lan"}}, "router.lan is not an IP address \u2014 enter the router's LAN address"},
        {{{"host", " 127.0.40.2"}}, " 127.0.40.2 is not an IP address \u2014 enter the router's LAN address"},
        {{{"host", "8.8.8.8"}}, "8.8.8.8 is not a LAN address \u2014 refusing to connect"},
        {{{"host", "fe80::1"}}, "IPv6 routers are not supported for agent install"},
    };
    for (const auto& [args, sentence] : refused)
        EXPECT_EQ(call(table, row, args).error(), sentence) << args.dump();

    const json target{{"host", "127.0.40.2"}, {"password", kRouterPassword}, {"port", nullptr}};
    std::optional<RouterStandIn> router;
    router.emplace(testing::StandInOptions{.address = "127.0.40.2"});
    ASSERT_EQ(call(table, "read_lockdown", target).value(), json("MGTL_LK_NONE\n"));
    // Kept to prove later that a refused call leaves the file as it was, and that the key learned
    // at the end is a different one.
    const auto first = stored_keys(data);
    ASSERT_TRUE(first.starts_with("127.0.40.2 22 ssh-ed25519 ")) << first;

    // The router is reset: a new tree, a new host key, at the same address.
    router.reset();
    router.emplace(testing::StandInOptions{.address = "127.0.40.2"});
    const auto refusal = call(table, "read_lockdown", target);
    ASSERT_FALSE(refusal);
    // Only a fixed part of the sentence is compared, which leaves the rest of its wording free to
    // change.
    EXPECT_NE(refusal.error().find("no longer has the SSH identity"), std::string::npos) << refusal.error();
    // The changed key stops the connection before sign-in, so no sign-in is counted on the new
    // router.
    EXPECT_EQ(router->sign_ins(), 0);
    // Another port of the same router is its own entry: forgetting it leaves this one.
    EXPECT_EQ(call(table, row, {{"host", "127.0.40.2"}, {"port", 2222}}).value(), json(false));
    // The answer false goes with a file that was not altered, so the old key still blocks the
    // router on the next line.
    EXPECT_EQ(stored_keys(data), first);
    EXPECT_FALSE(call(table, "read_lockdown", target));

    // true means an entry was removed. It was the only one, so the file is left empty.
    EXPECT_EQ(call(table, row, {{"host", "127.0.40.2"}, {"port", nullptr}}).value(), json(true));
    EXPECT_EQ(stored_keys(data), "");
    EXPECT_EQ(call(table, "read_lockdown", target).value(), json("MGTL_LK_NONE\n"));
    const auto learned = stored_keys(data);
    EXPECT_TRUE(learned.starts_with("127.0.40.2 22 ssh-ed25519 ")) << learned;
    // Without this the test could pass by finding the old line again. A new key shows that the
    // reset router was really met anew.
    EXPECT_NE(learned, first);
    // Counts only the last read_lockdown; the two refused ones before it added nothing.
    EXPECT_EQ(router->sign_ins(), 1);
    // With the port left out the row forgets the entry for 22, the same one that null names. The
    // repeat finds nothing and says false, which is an answer and not an error.
    EXPECT_EQ(call(table, row, {{"host", "127.0.40.2"}}).value(), json(true));
    EXPECT_EQ(call(table, row, {{"host", "127.0.40.2"}}).value(), json(false));
}

} // namespace
} // namespace qb::router
