/*
 * Exercises the command table from outside: a test builds one from small rows, dispatches by name
 * with JSON arguments and inspects the answer. Harness supplies the pools, event sink and
 * main-thread door a table needs, and turns the callback into a value to wait for. That value is
 * nested: the outer optional says whether the name was taken, the inner result whether the command
 * succeeded. One test leaves the table aside and loads the blocking pool directly.
 */
#include <atomic>
#include <barrier>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "../support/queue_door.hpp"

using namespace qb;

namespace {

// Member order matters: the table's context is made from the members above it, so they are built
// first and destroyed after the table.
struct Harness {
    RecordingEventSink events;
    qb::testing::QueueDoor door;
    BlockingPool blocking{16};
    TaskRuntime runtime{2};
    std::unique_ptr<CommandTable> table;

    explicit Harness(std::vector<Command> rows)
        : table(std::make_unique<CommandTable>(std::move(rows), CommandContext{events, runtime, blocking, door}))
    {
    }

    // Dispatches and waits for the answer; nullopt when the table did not take the name.
    std::optional<Result<json>> call(std::string_view name, const json& args)
    {
        // The promise is on this stack, which works because get() waits for the callback. A body
        // that needs this thread to drain the door would hang here, so such a test dispatches for
        // itself.
        std::promise<Result<json>> p;
        auto f = p.get_future();
        if (!table->dispatch(name, args, [&p](Result<json> r) { p.set_value(std::move(r)); }))
            return std::nullopt;
        return f.get();
    }
};

// Echoes its decoded arguments so each case can check what the body saw.
Result<json> echo(const Args& a, CommandContext&)
{
    json out = json::object();
    if (auto v = a.opt<std::string>("host")) out["host"] = *v;
    // port is written even when absent, as null, so a case can tell a missing port from port 0.
    // The other keys appear just when given.
    if (auto v = a.opt<std::uint16_t>("port")) out["port"] = *v; else out["port"] = nullptr;
    if (auto v = a.opt<bool>("enabled")) out["enabled"] = *v;
    if (auto v = a.opt<std::uint64_t>("timeoutMs")) out["timeoutMs"] = *v;
    if (auto v = a.opt<std::vector<std::string>>("allowMacs")) out["allowMacs"] = *v;
    if (auto v = a.opt<std::map<std::string, std::string>>("headers")) out["headers"] = *v;
    return out;
}

// Between them the rows cover sync and async, required and optional arguments, and the argument
// types the cases below decode. Except for a fixed empty list and a failure, the body is echo.
std::vector<Command> rows()
{
    return {
        {"router_cmd", Kind::Async,
         {{"host", ArgType::Text}, {"port", ArgType::U16, Presence::Optional}}, echo},
        {"toggle", Kind::Sync, {{"enabled", ArgType::Bool}}, echo},
        {"discover_via_subnet_scan", Kind::Async, {}, [](const Args&, CommandContext&) -> Result<json> { return json::array(); }},
        {"lists", Kind::Sync,
         {{"allowMacs", ArgType::TextList}, {"headers", ArgType::Map, Presence::Optional},
          {"timeoutMs", ArgType::U64, Presence::Optional}},
         echo},
        {"fails", Kind::Async, {}, [](const Args&, CommandContext&) -> Result<json> {
             return fail("Router refused the password \u2014 nothing was changed.");
         }},
    };
}

} // namespace

TEST(CommandTable, UnknownAndPartialNamesAreNotTaken)
{
    Harness h(rows());
    // Near misses: the empty name, wrong case, a trailing space, and the tail or the head of a
    // real name. A lookup by prefix or substring would take some of them.
    for (const char* name : {"", "Toggle", "toggle ", "subnet_scan", "discover_via_subnet", "router"})
        EXPECT_FALSE(h.call(name, json::object())) << name;
    EXPECT_TRUE(h.call("discover_via_subnet_scan", json::object()));
}

TEST(CommandTable, DecodingCases)
{
    struct Case {
        const char* name;
        const char* args;
        const char* want_ok;      // expected JSON result, or nullptr
        const char* want_err_key; // a key the argument error must name
    };
    // 65535 is the largest 16-bit value, so 65536 must fail and not wrap to 0. Text, fractions and
    // a 0 for a Bool are refused without conversion. Null counts as missing: accepted for the
    // optional port, an error for host. For [] there is no single argument to blame, so the
    // command's name is the key looked for. The timeoutMs of 18446744073709551615 is 2^64 - 1,
    // which a detour through double would alter.
    const Case cases[] = {
        {"router_cmd", R"({"host":"10.0.0.1"})", R"({"host":"10.0.0.1","port":null})", nullptr},
        {"router_cmd", R"({"host":"10.0.0.1","port":null})", R"({"host":"10.0.0.1","port":null})", nullptr},
        {"router_cmd", R"({"host":"10.0.0.1","port":0})", R"({"host":"10.0.0.1","port":0})", nullptr},
        {"router_cmd", R"({"host":"10.0.0.1","port":65535})", R"({"host":"10.0.0.1","port":65535})", nullptr},
        {"router_cmd", R"({"host":"10.0.0.1","port":65536})", nullptr, "port"},
        {"router_cmd", R"({"host":"10.0.0.1","port":70000})", nullptr, "port"},
        {"router_cmd", R"({"host":"10.0.0.1","port":-1})", nullptr, "port"},
        {"router_cmd", R"({"host":"10.0.0.1","port":22.5})", nullptr, "port"},
        {"router_cmd", R"({"host":"10.0.0.1","port":"22"})", nullptr, "port"},
        {"router_cmd", R"({"port":22})", nullptr, "host"},
        {"router_cmd", R"({"host":null})", nullptr, "host"},
        {"router_cmd", R"({"host":7})", nullptr, "host"},
        {"router_cmd", R"([])", nullptr, "router_cmd"},
        {"toggle", R"({})", nullptr, "enabled"},
        {"toggle", R"({"enabled":"false"})", nullptr, "enabled"},
        {"toggle", R"({"enabled":0})", nullptr, "enabled"},
        {"toggle", R"({"enabled":false})", R"({"port":null,"enabled":false})", nullptr},
        {"lists", R"({"allowMacs":["aa:bb"],"headers":{"A":"1"},"timeoutMs":18446744073709551615})",
         R"({"port":null,"timeoutMs":18446744073709551615,"allowMacs":["aa:bb"],"headers":{"A":"1"}})", nullptr},
        {"lists", R"({"allowMacs":["aa:bb",1]})", nullptr, "allowMacs"},
        {"lists", R"({"allowMacs":[],"headers":{"A":1}})", nullptr, "headers"},
        {"lists", R"({"allowMacs":[],"timeoutMs":-5})", nullptr, "timeoutMs"},
    };
    Harness h(rows());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        auto r = h.call(c.name, json::parse(c.args));
        ASSERT_TRUE(r.has_value());
        if (c.want_ok) {
            ASSERT_TRUE(r->has_value()) << r->error();
            EXPECT_EQ(**r, json::parse(c.want_ok));
        } else {
            ASSERT_FALSE(r->has_value()) << (*r)->dump();
            EXPECT_NE(r->error().find(c.want_err_key), std::string::npos) << r->error();
            // The sentence must name the command as well as the argument.
            EXPECT_NE(r->error().find(c.name), std::string::npos) << r->error();
        }
    }
}

TEST(CommandTable, FailureSentencePassesThroughUnchanged)
{
    Harness h(rows());
    auto r = h.call("fails", json::object());
    ASSERT_TRUE(r && !r->has_value());
    // An exact match, so a table that put the command's name in front would fail here.
    EXPECT_EQ(r->error(), "Router refused the password \u2014 nothing was changed.");
}

TEST(CommandTable, AThrowingBodyBecomesItsSentence)
{
    // Wraps a thrower as a command body. The return after make() gives the lambda its value but is
    // not reached in these cases.
    auto throws = [](auto make) {
        return [make](const Args&, CommandContext&) -> Result<json> { make(); return json(nullptr); };
    };
    auto oom = throws([] { throw std::bad_alloc(); });
    auto fault = throws([] { throw std::runtime_error("bad state"); });
    // An int is no std::exception, so there is no what() text to quote; hence the bare "failed."
    // below.
    auto odd = throws([] { throw 42; });
    // The rows throw from a sync body, from an async one with the default placement and from two
    // on the blocking pool, as an exception has to be turned into an answer on each path.
    Harness h({
        {"pool_oom", Kind::Async, {}, oom, RunsOn::BlockingPool},
        {"runtime_fault", Kind::Async, {}, fault},
        {"sync_odd", Kind::Sync, {}, odd},
        {"pool_odd", Kind::Async, {}, odd, RunsOn::BlockingPool},
    });
    const std::pair<const char*, const char*> cases[] = {
        {"pool_oom", "pool_oom ran out of memory; nothing more was done."},
        {"runtime_fault", "runtime_fault failed: bad state"},
        {"sync_odd", "sync_odd failed."},
        {"pool_odd", "pool_odd failed."},
    };
    for (const auto& [name, sentence] : cases) {
        auto r = h.call(name, json::object());
        ASSERT_TRUE(r) << name;
        ASSERT_FALSE(*r) << name;
        EXPECT_EQ(r->error(), sentence);
    }
}

TEST(CommandTable, SyncAnswersBeforeDispatchReturnsAsyncRunsOnWorker)
{
    Harness h({
        {"sync_one", Kind::Sync, {}, [](const Args&, CommandContext&) -> Result<json> {
             // The id travels as its hash because JSON has no thread id; equal ids give equal
             // hashes.
             return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
         }},
        {"async_one", Kind::Async, {}, [](const Args&, CommandContext&) -> Result<json> {
             return json(std::hash<std::thread::id>{}(std::this_thread::get_id()));
         }},
    });
    const auto me = std::hash<std::thread::id>{}(std::this_thread::get_id());
    bool answered = false;
    json got;
    ASSERT_TRUE(h.table->dispatch("sync_one", json::object(), [&](Result<json> r) { answered = true; got = *r; }));
    // Nothing waits between dispatch and this line, so the flag shows that the callback ran before
    // dispatch returned.
    EXPECT_TRUE(answered);
    EXPECT_EQ(got.get<std::size_t>(), me);
    auto r = h.call("async_one", json::object());
    ASSERT_TRUE(r && r->has_value());
    EXPECT_NE((**r).get<std::size_t>(), me);
}

TEST(CommandTable, RefusesTwoRowsWithOneName)
{
    auto body = [](const Args&, CommandContext&) -> Result<json> { return json(nullptr); };
    auto twice = rows();
    // The kind differs from the first toggle's, so the name alone is what clashes.
    twice.push_back({"toggle", Kind::Async, {}, body});
    try {
        Harness h(std::move(twice));
        ADD_FAILURE() << "a table with two rows named toggle was built";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("toggle"), std::string::npos) << e.what();
    }
    // The real table names each command once.
    NativeState state;
    EXPECT_NO_THROW(Harness{all_commands(state)});
}

// A command on a runtime worker reaches the main thread through its context: the work runs
// on the thread that drains the door, and a door that refuses answers the body as a value.
TEST(CommandTable, AsyncBodyReachesTheMainThroughItsContext)
{
    std::atomic<bool> ran_on_main = false;
    Harness h({{"via_main", Kind::Async, {}, [&](const Args&, CommandContext& ctx) -> Result<json> {
                    // Lives on the worker's stack while the posted work uses it; the wait below
                    // keeps the body from returning too early.
                    std::promise<void> done;
                    auto posted = ctx.post([&] {
                        // Stores the door's answer and not just true: work run on another thread
                        // would leave the flag false, and the drain below would not succeed.
                        ran_on_main = ctx.main.on_main_thread();
                        done.set_value();
                    });
                    if (!posted)
                        return fail("Couldn't reach the main thread: " + posted.error());
                    done.get_future().wait();
                    return json("posted");
                }}});
    // Not h.call(), which would block this thread while the body waits for it to drain the door.
    std::promise<Result<json>> answer;
    auto answered = answer.get_future();
    ASSERT_TRUE(h.table->dispatch("via_main", json::object(), [&](Result<json> r) { answer.set_value(std::move(r)); }));
    ASSERT_TRUE(h.door.drain_until([&] { return ran_on_main.load(); }));
    auto r = answered.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json("posted"));

    h.door.close("the main loop has ended");
    // With the door closed the body returns its refusal without waiting, so call() will do. The
    // sentence ends with the reason given to close().
    auto refused = h.call("via_main", json::object());
    ASSERT_TRUE(refused && !refused->has_value());
    EXPECT_EQ(refused->error(), "Couldn't reach the main thread: the main loop has ended");
}

TEST(CommandTable, RecordKeysKeepDeclaredOrder)
{
    Harness h({{"rec", Kind::Sync, {}, [](const Args&, CommandContext&) -> Result<json> {
                    json j;
                    j["supported"] = false; j["installed"] = false; j["running"] = false; j["auto_start"] = false;
                    return j;
                }}});
    auto r = h.call("rec", json::object());
    // Compared as text, since key order is the point: an object that sorts its keys would put
    // auto_start first.
    EXPECT_EQ((**r).dump(), R"({"supported":false,"installed":false,"running":false,"auto_start":false})");
}

TEST(BlockingPool, RunsAtLeast254BlockingTasksAtOnce)
{
    // Every task waits at a barrier that opens only when all 254 are running together.
    constexpr int kTasks = 254;
    BlockingPool pool;
    // With 253 threads the last task would not start, the barrier would stay shut and the futures
    // would not be ready in time.
    std::barrier gate(kTasks);
    std::atomic<int> done{0};
    std::vector<std::future<void>> futs;
    for (int i = 0; i < kTasks; ++i)
        futs.push_back(pool.run([&] { gate.arrive_and_wait(); ++done; }));
    for (auto& f : futs)
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // A future is ready after its task has raised done, so the count is final.
    EXPECT_EQ(done.load(), kTasks);
}

TEST(BuiltinCommands, TableHoldsTheThreeTableCommands)
{
    // Declared before h so that it outlives the table built from it.
    NativeState state;
    Harness h(all_commands(state));
    auto r = h.call("local_ipv4s", json::object());
    ASSERT_TRUE(r && r->has_value());
    // An empty array passes too, as the addresses depend on the machine.
    EXPECT_TRUE((**r).is_array());
    EXPECT_FALSE(h.call("local_ipv4", json::object()));
}
