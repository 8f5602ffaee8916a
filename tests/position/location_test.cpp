// The location broker on the scripted provider: requests waiting on other threads while the
// test's own thread runs the GLib main loop the main door posts to, as the application's
// main thread does.
#include <gtest/gtest.h>

#include <glib.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <thread>

#include "commands/native_state.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "core/main_door.hpp"
#include "position/geolocation_feed.hpp"
#include "position/location.hpp"
#include "position/scripted_location.hpp"

namespace qb::position {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kDenied = "Location permission denied \u2014 allow Quaybright under System Settings \u2192 "
                            "Privacy & Security \u2192 Location Services.";

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Runs the default main context on this thread until `f` is ready (or 20 s pass).
template <typename T>
T run_until(std::future<T>& f)
{
    const auto until = Clock::now() + 20s;
    // The zero wait only polls: this thread must keep turning the main loop, because the request
    // being waited for needs work done here before it can answer. Blocking on the future would
    // hold up the very thing that completes it.
    while (f.wait_for(0s) != std::future_status::ready && Clock::now() < until) {
        // Each pass empties the context of everything that is ready, and FALSE makes it return
        // instead of blocking when nothing is. The sleep afterwards keeps the outer loop from
        // spinning.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
    return f.get();
}

// Turns the loop for a fixed span with no answer in mind: to let a request get under way before
// the next step, or to give something unwanted time to show up.
void run_for(std::chrono::milliseconds span)
{
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(2ms);
    }
}

struct Broker {
    MainDoor door; // this thread is the main one
    LocationBroker broker;

    // Each request takes the next step of the script, so in "fix A; fix B" the first ask gets A
    // and the second gets B. The wait is how long one request may go unanswered.
    explicit Broker(std::string_view script, std::chrono::milliseconds wait = LocationBroker::kDefaultWait)
        : broker(scripted_location_provider(script), wait)
    {
    }
    ~Broker() { door.close(); }

    std::future<Result<Position>> ask()
    {
        // The async policy is required. A deferred task would never report ready to run_until, and
        // would then run inside get() on this thread, waiting for a loop nobody turns. The task
        // uses this Broker, so its future must be declared after the Broker: destroying such a
        // future waits for the task.
        return std::async(std::launch::async, [this] { return broker.current_position(door); });
    }
    Result<Position> ask_and_wait()
    {
        auto f = ask();
        return run_until(f);
    }
};

TEST(LocationBroker, AFixAnswersWithItsAccuracyAndANegativeOneIsUnknown)
{
    // The third number is the accuracy. 12.5 is passed on as it is, while -1 means unknown and
    // becomes null in the JSON.
    Broker b("fix 59.9085 10.7365 12.5; fix -33.86 151.21 -1");
    auto first = b.ask_and_wait();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(position_json(*first).dump(), R"({"acc":12.5,"lat":59.9085,"lon":10.7365})");
    auto second = b.ask_and_wait();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(position_json(*second).dump(), R"({"acc":null,"lat":-33.86,"lon":151.21})");
}

TEST(LocationBroker, ServiceFailuresAreOneSentence)
{
    struct Case {
        const char* script;
        std::string want;
    };
    // A fresh Broker per case starts each script at its first step. For an error step the words
    // after "error" are the reason, and they appear in brackets in the sentence.
    for (const Case& c : {Case{"denied", kDenied}, Case{"error No satellites in view", "Couldn't get a location fix (No satellites in view)"}}) {
        Broker b(c.script);
        const auto t = Clock::now();
        auto got = b.ask_and_wait();
        ASSERT_FALSE(got) << c.script;
        EXPECT_EQ(got.error(), c.want);
        EXPECT_LT(seconds_since(t), 2.0) << c.script; // at once, not after the 60 s limit
    }
}

TEST(LocationBroker, ASecondRequestReplacesTheFirstWhichEndsAtOnce)
{
    // The first request would get its fix at 1.5 s. The second is asked at about 0.1 s and gets
    // its own at about 0.5 s, so a first answer before 1 s can only come from being replaced.
    Broker b("delay 1500 fix 1 1 1; delay 400 fix 2 2 2");
    const auto t = Clock::now();
    auto first = b.ask();
    // Gives the first request time to reach the provider. Asked back to back from two threads, the
    // two could arrive in either order.
    run_for(100ms);
    auto second = b.ask();
    auto first_got = run_until(first);
    const double first_took = seconds_since(t);
    ASSERT_FALSE(first_got);
    // A replaced request ends with the same sentence as one that ran out of time, so callers can't
    // tell the two apart by the text.
    EXPECT_EQ(first_got.error(), "Timed out waiting for a location fix.");
    EXPECT_LT(first_took, 1.0); // ended by the replacement, not by its own fix at 1.5 s
    auto second_got = run_until(second);
    ASSERT_TRUE(second_got) << second_got.error();
    EXPECT_EQ(second_got->lat, 2);
}

TEST(LocationBroker, SilenceTimesOutAndALateFixIsDroppedWhileTheNextRequestWorks)
{
    // With a 300 ms wait the first request gives up at 0.3 s, 0.4 s before its fix is due. The 600
    // ms run below goes on to about 0.9 s, so the late fix does arrive before the second request
    // is made.
    Broker b("delay 700 fix 1 1 1; fix 2 2 2", 300ms);
    const auto t = Clock::now();
    auto first = b.ask_and_wait();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), "Timed out waiting for a location fix.");
    EXPECT_GE(seconds_since(t), 0.29);
    run_for(600ms); // the late fix arrives, into a channel nobody reads
    auto second = b.ask_and_wait();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->lat, 2);

    // A silent step is used up by the request that got it: the first ask times out and the second
    // moves on to the fix.
    Broker silent("silent; fix 3 3 3", 300ms);
    EXPECT_EQ(silent.ask_and_wait().error(), "Timed out waiting for a location fix.");
    EXPECT_EQ(silent.ask_and_wait().value().lat, 3);
}

TEST(LocationBroker, ARefusedMainThreadPostSaysSo)
{
    Broker b("fix 1 2 3");
    // With the door closed first, the request can't post its work and fails with the door's
    // reason. The destructor closes the door again, so close() must bear a second call.
    b.door.close();
    auto got = b.ask_and_wait();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Couldn't reach the main thread: the main loop has ended");
}

TEST(LocationBroker, StoppingEndsAWaitAtOnce)
{
    Broker b("silent");
    auto waiting = b.ask();
    run_for(100ms);
    const auto t = Clock::now();
    // The broker has its default wait and the script never answers, so only stop() can end the
    // request within 0.3 s. The waiter gets the timeout sentence here too.
    b.broker.stop();
    EXPECT_EQ(run_until(waiting).error(), "Timed out waiting for a location fix.");
    EXPECT_LT(seconds_since(t), 0.3);
}

TEST(LocationScript, StepsAreReadAndMistakesNamed)
{
    // The uneven blanks are part of the test: steps are split at semicolons and trimmed, and the
    // text of an error step is trimmed as well.
    auto steps = parse_location_script(" delay 250 fix 1.5 -2.25 30 ;denied; error GPS lost ; silent;fix 3 4");
    ASSERT_TRUE(steps) << steps.error();
    ASSERT_EQ(steps->size(), 5u);
    EXPECT_EQ((*steps)[0].delay_ms, 250u);
    EXPECT_EQ((*steps)[0].lon, -2.25);
    EXPECT_EQ((*steps)[0].acc, 30);
    EXPECT_EQ((*steps)[1].kind, ScriptStep::Kind::Denied);
    EXPECT_EQ((*steps)[2].text, "GPS lost");
    EXPECT_EQ((*steps)[3].kind, ScriptStep::Kind::Silent);
    // A fix with only two numbers keeps -1 as its accuracy, the value that position_json turns
    // into null.
    EXPECT_EQ((*steps)[4].acc, -1);

    // In order: no step at all, a missing longitude, coordinates that aren't numbers, a delay
    // without its number, an error without a reason, a word too many, and an unknown word.
    for (const char* bad : {"", "fix 1", "fix a b", "delay fix 1 2", "error", "denied now", "teleport"})
        EXPECT_FALSE(parse_location_script(bad)) << bad;
    // Steps are counted from 1 and quoted without the blanks around them.
    EXPECT_EQ(parse_location_script("fix 1 2; nope").error(),
              "QB_LOCATION_SCRIPT step 2 (\"nope\"): expected fix, denied, error or silent");
}

TEST(LocationCommand, TheRowAnswersFromTheProviderTheEnvironmentChose)
{
    ::setenv("QB_LOCATION_SCRIPT", "fix 59.9 10.7 8", 1);
    MainDoor door;
    RecordingEventSink events;
    TaskRuntime runtime(2);
    BlockingPool blocking;
    // This must be built while QB_LOCATION_SCRIPT is set. The variable is gone again before the
    // command is dispatched, so the choice of provider has to be made by then.
    NativeState state;
    ::unsetenv("QB_LOCATION_SCRIPT");
    CommandTable table(all_commands(state), CommandContext{events, runtime, blocking, door});
    // The row waits for an answer that needs the main loop, so running it on the main thread would
    // leave it waiting for itself.
    ASSERT_EQ(table.find("macos_current_position")->runs_on, RunsOn::BlockingPool);
    std::promise<Result<json>> answer;
    auto got = answer.get_future();
    ASSERT_TRUE(table.dispatch("macos_current_position", json::object(),
                               [&](Result<json> r) { answer.set_value(std::move(r)); }));
    auto r = run_until(got);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->dump(), R"({"acc":8.0,"lat":59.9,"lon":10.7})");
    state.stop();
    door.close();
}

TEST(GeolocationFeed, AFixAtOnceThenOneEveryPeriodOneAtATimeUntilStopped)
{
    MainDoor door;
    // Each answer takes 300 ms, longer than the 200 ms period: ticks meanwhile ask nothing.
    LocationBroker broker(scripted_location_provider("delay 300 fix 1 1 1; delay 300 error No fix"), 5s);
    BlockingPool blocking;
    // There is no lock, so this relies on the feed calling back on this thread, while run_for
    // turns the loop.
    std::vector<std::pair<double, std::string>> got; // (seconds since start, what)
    const auto t = Clock::now();
    GeolocationFeed feed(broker, blocking, door,
                         {.update = [&](const Position& p) { got.emplace_back(seconds_since(t), "fix " + std::to_string(int(p.lat))); },
                          .failed = [&](const std::string& s) { got.emplace_back(seconds_since(t), s); }},
                         200ms);
    feed.start();
    feed.start(); // no second request
    // The first request answers at about 0.3 s. The tick at 0.4 s asks again and is answered at
    // 0.7 s, and so on at 1.1 and 1.5 s, which is why two to four answers are accepted.
    run_for(1500ms);
    feed.stop();
    const auto answers = got.size();
    // Longer than one period and one answer together (200 + 300 ms), so a request still in flight
    // at the stop, or one more tick, would have shown itself.
    run_for(700ms);
    EXPECT_EQ(got.size(), answers); // nothing after the stop
    ASSERT_GE(answers, 2u);
    ASSERT_LE(answers, 4u);
    EXPECT_EQ(got[0].second, "fix 1");
    EXPECT_GE(got[0].first, 0.28);
    EXPECT_LE(got[0].first, 1.0);
    EXPECT_EQ(got[1].second, "Couldn't get a location fix (No fix)");
    // The next request waited for a tick after the first answer, and took its own 300 ms.
    EXPECT_GE(got[1].first - got[0].first, 0.35);
    door.close();
}

TEST(GeoClueProvider, NoSystemBusIsAFixFailureWithTheReason)
{
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qb-no-bus", 1);
    MainDoor door;
    LocationBroker broker(platform::geoclue_location_provider(), 5s);
    auto answer = std::async(std::launch::async, [&] { return broker.current_position(door); });
    auto got = run_until(answer);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Couldn't get a location fix (")) << got.error();
    // The system's own reason has to come through inside the brackets, not just the fixed opening
    // of the sentence.
    EXPECT_NE(got.error().find("No such file or directory"), std::string::npos) << got.error();
    door.close();
}

} // namespace
} // namespace qb::position
