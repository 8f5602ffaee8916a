// The NMEA rows of the command table against the fake NMEA source (tests/fakes/nmea) over
// real sockets on loopback: captures (their windows, silences, size bound and sentences),
// and listeners (events, restarts, reconnects, stops). Inside a private network namespace
// only: a listener dials whatever host it is given, and the UDP ports bound here are this
// run's alone.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <system_error>
#include <set>
#include <thread>

#include "commands/native_state.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "position/nmea_listeners.hpp"
#include "support/fake_process.hpp"
#include "support/queue_door.hpp"

namespace qb::position {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qb::testing::FakeProcess;

// U+FFFD in UTF-8. It takes three bytes, which counts wherever a test gives a size in bytes.
const std::string kReplacement = "\xEF\xBF\xBD";

double seconds_since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// A UDP port nobody holds now (bound once to port 0 and let go).
std::uint16_t free_udp_port()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Zeroed, so the port is 0 and the bind below makes the kernel pick a free one.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // getsockname reads the size of the buffer from len and writes the real one back. It fills sa
    // with the address actually bound, which is where the chosen port comes from.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    // The port is kept in network byte order, while the callers want a plain number for the JSON
    // and for error texts.
    return ntohs(sa.sin_port);
}

// The fake NMEA source, run through its main.ts.
FakeProcess fake_nmea(std::vector<std::string> args)
{
    return FakeProcess("tests/fakes/nmea/main.ts", args);
}

// Builds the whole command table as the application would, with a recording sink in place of the
// page. The order of the members matters: the table refers to the others, so it comes last and is
// destroyed first.
struct Harness {
    RecordingEventSink events;
    TaskRuntime runtime{2};
    BlockingPool blocking;
    qb::testing::QueueDoor door;
    NativeState state;
    CommandTable table{all_commands(state), CommandContext{events, runtime, blocking, door}};

    // Runs before any member is destroyed, so the listener threads are told to stop while the
    // event sink they write to still exists.
    ~Harness() { state.stop(); }

    // Runs one command and blocks until it answers. The callback writes to a promise on this stack
    // frame, so the function must not return before the answer has come, and get() sees to that.
    Result<json> call(const std::string& name, const json& args)
    {
        std::promise<Result<json>> answer;
        auto got = answer.get_future();
        EXPECT_TRUE(table.dispatch(name, args, [&](Result<json> r) { answer.set_value(std::move(r)); }));
        return got.get();
    }

    Result<json> read(const json& args) { return call("read_nmea", args); }

    // The "nmea-data" texts received under `id` within `limit` once at least `min_bytes` came.
    // The senders the events named go to `senders` when given.
    std::string texts_for(const std::string& id, std::size_t min_bytes, std::chrono::milliseconds limit,
                          std::set<std::string>* senders = nullptr)
    {
        const auto until = Clock::now() + limit;
        std::string got;
        for (;;) {
            // take() empties the sink, so events of other ids are thrown away here as well. A test
            // that runs several listeners can't collect their texts one after the other.
            for (auto& e : events.take()) {
                EXPECT_EQ(e.name, "nmea-data");
                EXPECT_EQ(e.payload.begin().key(), "id"); // keys in order: id, then text
                if (e.payload.at("id") != id)
                    continue;
                got += e.payload.at("text").get<std::string>();
                // An event without a sender adds "(none)" to the set, so a missing name makes a
                // comparison fail instead of passing unnoticed.
                if (senders)
                    senders->insert(e.payload.value("sender", std::string("(none)")));
            }
            // Checked after the sink has been emptied, so the text can be longer than min_bytes.
            // When time runs out it returns whatever came, even nothing, and the caller has to
            // check the content.
            if (got.size() >= min_bytes || Clock::now() > until)
                return got;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Returns quietly when the limit passes, so each caller checks running_threads() itself
    // afterwards.
    void wait_threads(std::size_t n, std::chrono::milliseconds limit)
    {
        const auto until = Clock::now() + limit;
        while (state.nmea_listeners->running_threads() != n && Clock::now() < until)
            std::this_thread::sleep_for(20ms);
    }
};

// Without timeout_ms the key is left out altogether, which makes the command use its own default
// window of 5 s.
json tcp(int port, std::optional<std::uint64_t> timeout_ms = std::nullopt, std::string protocol = "tcp")
{
    json a{{"host", "127.0.0.1"}, {"port", port}, {"protocol", protocol}};
    if (timeout_ms)
        a["timeoutMs"] = *timeout_ms;
    return a;
}

TEST(NmeaCapture, TheWindowIsClampedAndAStreamComesBackAtItsEnd)
{
    // One sentence every 200 ms: the size bound is never reached, so the window decides.
    auto fake = fake_nmea({"--pace", "lines", "--interval", "200"});
    Harness h;
    struct Case {
        std::optional<std::uint64_t> timeout_ms;
        double want_s;
    };
    // The three captures run side by side, so the test takes about 15 s rather than the 20.5 s of
    // their sum.
    std::vector<std::future<void>> runs;
    // 100 ms is raised to the least window of 0.5 s, a missing value means 5 s, and 60000 ms is
    // cut to the greatest window of 15 s. The case is captured by value because the loop variable
    // is gone before the thread is done with it.
    for (Case c : {Case{100, 0.5}, Case{std::nullopt, 5.0}, Case{60000, 15.0}})
        runs.push_back(std::async(std::launch::async, [&h, &fake, c] {
            const auto t = Clock::now();
            auto got = h.read(tcp(fake.port(), c.timeout_ms));
            const double took = seconds_since(t);
            ASSERT_TRUE(got) << got.error();
            EXPECT_TRUE(got->get<std::string>().starts_with("$GPGGA,093000.00,5954.3210,N"));
            EXPECT_GE(took, c.want_s - 0.05) << "timeoutMs " << c.timeout_ms.value_or(0);
            EXPECT_LE(took, c.want_s + 1.0) << "timeoutMs " << c.timeout_ms.value_or(0);
        }));
    for (auto& r : runs)
        r.get();
}

TEST(NmeaCapture, ASilentSourceFailsAtTheEndOfTheWindow)
{
    auto fake = fake_nmea({"--pace", "silent"});
    Harness h;
    const auto t = Clock::now();
    // One read waits at most 1.5 s, so a window of 2.5 s needs two. The first ends empty at 1.5 s
    // and must not fail the capture, and the second may only last the remaining 1 s, or the answer
    // would come at 3 s.
    auto got = h.read(tcp(fake.port(), 2500));
    const double took = seconds_since(t);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("Read failed: nothing arrived within 2.")) << got.error();
    EXPECT_GE(took, 2.45); // not after one read limit of 1.5 s
    EXPECT_LE(took, 3.2);  // nor a read limit past the window
}

TEST(NmeaCapture, ASourceSilentForThreeSecondsIsWaitedFor)
{
    // A plotter that says nothing for 3 s, then a sentence every 200 ms.
    auto fake = fake_nmea({"--pace", "lines", "--interval", "200", "--quiet-first", "3000"});
    Harness h;
    const auto t = Clock::now();
    // The 3 s of quiet outlast the 1.5 s read limit, yet the capture goes on: silence only ends it
    // once something has arrived. After that the gaps are 200 ms, so the 5 s window is what ends
    // it.
    auto got = h.read(tcp(fake.port(), 5000));
    const double took = seconds_since(t);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->get<std::string>().starts_with("$GPGGA,093000.00,5954.3210,N")) << got->get<std::string>();
    EXPECT_GE(took, 4.95); // the sentences keep coming, so the window ends it
    EXPECT_LE(took, 6.6);
}

TEST(NmeaCapture, ABurstThenSilenceAnswersTheBurst)
{
    auto fake = fake_nmea({"--pace", "burst"});
    Harness h;
    const auto t = Clock::now();
    // The log arrives at once and nothing follows, so the capture ends about 1.5 s later, far
    // ahead of its 10 s window.
    auto got = h.read(tcp(fake.port(), 10000));
    const double took = seconds_since(t);
    ASSERT_TRUE(got) << got.error();
    const std::string text = got->get<std::string>();
    EXPECT_EQ(text.size(), 4590u); // the whole recorded log
    EXPECT_TRUE(text.ends_with("\r\n"));
    EXPECT_GE(took, 1.45); // the 1.5 s of silence that ends it
    EXPECT_LE(took, 4.0);
}

TEST(NmeaCapture, AnEndlessStreamStopsPastTheSizeBound)
{
    auto fake = fake_nmea({"--pace", "flood"});
    Harness h;
    const auto t = Clock::now();
    auto got = h.read(tcp(fake.port(), 15000));
    ASSERT_TRUE(got) << got.error();
    const auto size = got->get<std::string>().size();
    // Exactly 16383 bytes is not yet enough to stop. The capture reads once more and may then
    // overshoot, and the test allows 2048 bytes for that, 18431 in all.
    EXPECT_GT(size, 16383u);
    EXPECT_LE(size, 16383u + 2048u);
    EXPECT_LT(seconds_since(t), 5.0); // long before the 15 s window
}

TEST(NmeaCapture, ASourceThatClosesAtOnceAnswersWhatItSent)
{
    auto fake = fake_nmea({"--pace", "once"});
    Harness h;
    const auto t = Clock::now();
    // The source closes the connection after the log. That ends the capture with what was read,
    // all 4590 bytes, and is not reported as a failure.
    auto got = h.read(tcp(fake.port()));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->get<std::string>().size(), 4590u);
    EXPECT_LT(seconds_since(t), 3.0); // not at the end of the 5 s window
}

TEST(NmeaCapture, UdpInCapitalsDialsTcp)
{
    auto fake = fake_nmea({"--pace", "once"});
    Harness h;
    // The protocol is compared with its case: only "udp" in small letters selects UDP, and "UDP"
    // is dialled as TCP. The fake listens on TCP here, so text coming back proves which one was
    // used.
    auto got = h.read(tcp(fake.port(), std::nullopt, "UDP"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(got->get<std::string>().starts_with("$GPGGA"));
}

TEST(NmeaCapture, BytesThatAreNotUtf8ArriveAsReplacementCharacters)
{
    auto fake = fake_nmea({"--pace", "once", "--invalid"});
    Harness h;
    auto got = h.read(tcp(fake.port()));
    ASSERT_TRUE(got) << got.error();
    // Each of the three bad places gives one replacement character, and the readable text around
    // them, with the line end, is kept.
    EXPECT_EQ(got->get<std::string>(),
              "$GPTXT,01,01,02,bad " + kReplacement + " " + kReplacement + "( " + kReplacement + "*00\r\n");
}

TEST(NmeaCapture, TcpFailuresSaySoInOneSentence)
{
    Harness h;
    // Nobody listens on the port a fake just left.
    int closed_port;
    {
        auto fake = fake_nmea({"--pace", "silent"});
        closed_port = fake.port();
    }
    auto refused = h.read(tcp(closed_port));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Could not connect to 127.0.0.1:" + std::to_string(closed_port) +
                                   ": Connection refused");

    // The .invalid domain is reserved and never resolves. The resolver's wording differs between
    // systems, so only the start of the sentence is compared.
    auto bad = h.read(json{{"host", "no-such-host.invalid"}, {"port", 10110}, {"protocol", "tcp"}});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Bad address no-such-host.invalid:10110: ")) << bad.error();
}

TEST(NmeaCapture, UdpTakesDatagramsFromAnySenderWhenNoHostIsNamed)
{
    const auto port = free_udp_port();
    auto fake = fake_nmea({"--udp-to", std::to_string(port), "--pace", "lines", "--interval", "100"});
    Harness h;
    for (const char* host : {"", "0.0.0.0"}) {
        json args{{"host", host}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 1000}};
        auto got = h.read(args);
        ASSERT_TRUE(got) << host << ": " << got.error();
        // The fake has been sending since before the port was bound, so a capture can begin at any
        // sentence of the log and only the common start is checked.
        EXPECT_TRUE(got->get<std::string>().starts_with("$GP")) << got->get<std::string>();
    }
}

// Sends `text` to 127.0.0.1:`port` from `from` every 50 ms until stopped.
struct DatagramSender {
    // Must stay declared before the thread: members are set up in this order, and the thread reads
    // the flag as soon as it starts.
    std::atomic<bool> stop = false;
    std::thread thread;
    // The text is copied into the thread, but `from` is kept as a bare pointer, so it has to
    // outlive the sender. The callers pass string literals.
    DatagramSender(const char* from, std::uint16_t port, std::string text)
        : thread([this, from, port, text] {
            int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in src{};
            src.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &src.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (!stop) {
                ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                std::this_thread::sleep_for(50ms);
            }
            ::close(fd);
        })
    {
    }
    ~DatagramSender()
    {
        // Set before the join, which would otherwise never return. The thread looks at the flag
        // between datagrams, so this takes about 50 ms.
        stop = true;
        thread.join();
    }
};

TEST(NmeaCapture, AUdpHostNamedTakesOnlyItsDatagrams)
{
    const auto port = free_udp_port();
    // Both senders are already running when the capture starts, so both keep reaching its port and
    // the text shows which one was taken.
    DatagramSender stranger("127.0.0.3", port, "$STRANGER\r\n");
    DatagramSender source("127.0.0.5", port, "$GENUINE\r\n");
    Harness h;
    auto got = h.read(json{{"host", "127.0.0.5"}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 800}});
    ASSERT_TRUE(got) << got.error();
    const auto text = got->get<std::string>();
    EXPECT_NE(text.find("$GENUINE"), std::string::npos) << text;
    EXPECT_EQ(text.find("$STRANGER"), std::string::npos) << text;

    // Datagrams are still arriving, but none from 127.0.0.9. They count as nothing, and the
    // sentence is the same as for a port that stayed quiet.
    auto none = h.read(json{{"host", "127.0.0.9"}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 800}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "No NMEA datagrams arrived on UDP port " + std::to_string(port));
    // A named host that can't be resolved is an error. It must not fall back to taking any sender,
    // as an empty host does.
    auto unnamed = h.read(json{{"host", "no-such-host.invalid"}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 800}});
    ASSERT_FALSE(unnamed);
    EXPECT_TRUE(unnamed.error().starts_with("Bad address no-such-host.invalid:")) << unnamed.error();
}

TEST(NmeaListener, AUdpHostNamedTakesOnlyItsDatagrams)
{
    const auto port = free_udp_port();
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener", json{{"id", "u"}, {"host", "127.0.0.5"}, {"port", port}, {"protocol", "udp"}}));
    // The start answers before the listener's own thread has bound the port, so this gives it time
    // to do so.
    std::this_thread::sleep_for(200ms);
    DatagramSender stranger("127.0.0.3", port, "$STRANGER\r\n");
    DatagramSender source("127.0.0.5", port, "$GENUINE\r\n");
    // One "$GENUINE" line is 10 bytes, so 200 bytes are 20 datagrams, about 1 s at one every 50
    // ms. The stranger sends as often in that time, so its text would have shown up.
    const std::string got = h.texts_for("u", 200, 3s);
    EXPECT_NE(got.find("$GENUINE"), std::string::npos) << got;
    EXPECT_EQ(got.find("$STRANGER"), std::string::npos) << got;
}

// With no sender named, the first heard is the source: a stranger sending to the same port
// afterwards is dropped, and the events name the sender for the page to show and keep.
TEST(NmeaListener, WithNoHostNamedOnlyTheFirstSenderHeardIsTaken)
{
    const auto port = free_udp_port();
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener", json{{"id", "u"}, {"host", ""}, {"port", port}, {"protocol", "udp"}}));
    std::this_thread::sleep_for(200ms);
    std::set<std::string> senders;
    DatagramSender source("127.0.0.5", port, "$GENUINE\r\n");
    // Two lines from the source must be in before the stranger starts. Otherwise the stranger
    // might be the first one heard, and the listener would keep to it instead.
    ASSERT_NE(h.texts_for("u", 20, 5s, &senders).find("$GENUINE"), std::string::npos);
    DatagramSender stranger("127.0.0.3", port, "$STRANGER\r\n");
    // 400 bytes are 40 lines, about 2 s of sending with the stranger active, inside the 3 s limit.
    const std::string got = h.texts_for("u", 400, 3s, &senders);
    EXPECT_NE(got.find("$GENUINE"), std::string::npos) << got;
    EXPECT_EQ(got.find("$STRANGER"), std::string::npos) << got;
    // The set covers both calls, so every event named the same sender, as a bare address without a
    // port.
    EXPECT_EQ(senders, std::set<std::string>{"127.0.0.5"});
}

TEST(NmeaCapture, WithNoHostNamedACaptureTakesOnlyTheFirstSenderHeard)
{
    const auto port = free_udp_port();
    DatagramSender source("127.0.0.5", port, "$GENUINE\r\n");
    std::this_thread::sleep_for(120ms);
    DatagramSender stranger("127.0.0.3", port, "$STRANGER\r\n");
    Harness h;
    // Both senders run before this binds the port, so either may be heard first. The check below
    // asks for exactly one of the two texts: it fails when both are there, and also when neither
    // is.
    auto got = h.read(json{{"host", ""}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 1000}});
    ASSERT_TRUE(got) << got.error();
    const auto text = got->get<std::string>();
    // Whichever was heard first, the other never appears beside it.
    EXPECT_TRUE((text.find("$GENUINE") == std::string::npos) != (text.find("$STRANGER") == std::string::npos)) << text;
}

TEST(NmeaListener, AFloodingSourceGivesAtMostOneCappedEventPerPeriodAndStopsAtOnce)
{
    auto fake = fake_nmea({"--pace", "flood"});
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener", json{{"id", "fast"}, {"host", "127.0.0.1"}, {"port", fake.port()},
                                                   {"protocol", "tcp"}}));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(h.call("stop_nmea_listener", json{{"id", "fast"}}));
    // Taken after the stop has answered, so this measures only how long the thread takes to end.
    // Data keeps arriving, so the thread is never held in a quiet read until its limit.
    const auto stopped = Clock::now();
    h.wait_threads(0, 2s);
    EXPECT_EQ(h.state.nmea_listeners->running_threads(), 0u);
    EXPECT_LT(seconds_since(stopped), 0.5);
    std::size_t count = 0, bytes = 0;
    // Nothing has been taken since the start, so these are all the events of the run. Two seconds
    // in periods of 100 ms make 20, and the limit below comes to 23.
    for (auto& e : h.events.take()) {
        const auto size = e.payload.at("text").get<std::string>().size();
        EXPECT_LE(size, kCoalesceMaxBytes);
        ++count;
        bytes += size;
    }
    EXPECT_GE(count, 10u);
    EXPECT_LE(count, 2000 / 100 + 3); // one per period, and the one that went at once
    EXPECT_GT(bytes, 10 * 1024u);
}

TEST(NmeaCapture, UdpWithoutDatagramsFailsAtTheEndOfTheWindow)
{
    const auto port = free_udp_port();
    Harness h;
    const auto t = Clock::now();
    // Nothing arrives at all, so the 1.5 s rule for silence after data doesn't apply and the whole
    // 3 s window is waited out.
    auto got = h.read(json{{"host", ""}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 3000}});
    const double took = seconds_since(t);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "No NMEA datagrams arrived on UDP port " + std::to_string(port));
    EXPECT_GE(took, 2.95);
    EXPECT_LE(took, 4.6);
}

TEST(NmeaCapture, APortAListenerHoldsGivesTheBindSentence)
{
    const auto port = free_udp_port();
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener", json{{"id", "udp"}, {"host", ""}, {"port", port}, {"protocol", "udp"}}));
    std::this_thread::sleep_for(200ms); // the listener binds on its own thread
    // The listener keeps its socket bound as long as it runs, and a capture doesn't share the port
    // with it. The bind fails and the system's reason is passed on.
    auto got = h.read(json{{"host", ""}, {"port", port}, {"protocol", "udp"}, {"timeoutMs", 500}});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Could not listen on UDP port " + std::to_string(port) + ": Address already in use");
}

TEST(NmeaListener, EmitsEveryChunkOfATcpSourceUnderItsId)
{
    auto fake = fake_nmea({"--pace", "lines", "--interval", "20"});
    Harness h;
    // A start answers null, success with nothing to say, without waiting for the connection, which
    // is made on the listener's own thread.
    ASSERT_EQ(h.call("start_nmea_listener", json{{"id", "gps-1"}, {"host", "127.0.0.1"}, {"port", fake.port()},
                                                 {"protocol", "tcp"}})
                  .value(),
              json(nullptr));
    // The texts are joined in the order they came, so a cut in the middle of a sentence doesn't
    // matter. The result must begin with the first sentence the source sends to a new connection.
    const std::string got = h.texts_for("gps-1", 1000, 5s);
    EXPECT_TRUE(got.starts_with("$GPGGA,093000.00,5954.3210,N,01044.1200,E")) << got;
}

TEST(NmeaListener, EmitsUdpDatagramsAndReplacesInvalidBytes)
{
    const auto port = free_udp_port();
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener", json{{"id", "u"}, {"host", ""}, {"port", port}, {"protocol", "udp"}}));
    std::this_thread::sleep_for(200ms);
    // Started after the port is bound, so the first datagram sent is also the first one received.
    auto fake = fake_nmea({"--udp-to", std::to_string(port), "--pace", "lines", "--interval", "50", "--invalid"});
    // One sentence is 37 bytes with its replacement characters counted as three each, so a single
    // whole datagram is enough to pass 30 and to cover the 32 bytes compared.
    const std::string got = h.texts_for("u", 30, 5s);
    EXPECT_TRUE(got.starts_with("$GPTXT,01,01,02,bad " + kReplacement + " " + kReplacement + "( " + kReplacement))
        << got;
}

TEST(NmeaListener, OneIdStartedTwiceLeavesOneThread)
{
    auto fake = fake_nmea({"--pace", "lines", "--interval", "50"});
    Harness h;
    const json args{{"id", "twice"}, {"host", "127.0.0.1"}, {"port", fake.port()}, {"protocol", "tcp"}};
    ASSERT_TRUE(h.call("start_nmea_listener", args));
    ASSERT_TRUE(h.call("start_nmea_listener", args));
    // The second start replaces the first listener, whose thread ends by itself a little later, so
    // two may be counted for a moment.
    h.wait_threads(1, 3s);
    EXPECT_EQ(h.state.nmea_listeners->running_threads(), 1u);
    std::this_thread::sleep_for(500ms);
    // Asks the source itself how many connections are open. The thread count alone would not show
    // whether the replaced listener's socket had been closed.
    EXPECT_EQ(fake.call({{"connections", true}}).at("open"), 1);
    EXPECT_FALSE(h.texts_for("twice", 100, 3s).empty());
}

TEST(NmeaListener, StoppingEndsTheThreadWithinASecondAndAnUnknownIdStopsFine)
{
    auto fake = fake_nmea({"--pace", "lines", "--interval", "50"});
    Harness h;
    // Stopping is answered the same way whether the id is running, already stopped or was never
    // started, so a caller need not keep track.
    EXPECT_EQ(h.call("stop_nmea_listener", json{{"id", "never-started"}}).value(), json(nullptr));
    ASSERT_TRUE(h.call("start_nmea_listener",
                       json{{"id", "s"}, {"host", "127.0.0.1"}, {"port", fake.port()}, {"protocol", "tcp"}}));
    // Waits for data first, so the stop meets a listener that is connected and reading, not one
    // still on its way.
    ASSERT_FALSE(h.texts_for("s", 100, 5s).empty());
    const auto t = Clock::now();
    EXPECT_EQ(h.call("stop_nmea_listener", json{{"id", "s"}}).value(), json(nullptr));
    h.wait_threads(0, 3s);
    EXPECT_EQ(h.state.nmea_listeners->running_threads(), 0u);
    EXPECT_LE(seconds_since(t), 2.0); // its 1 s read limit, and the machine's load
    // Drops what was emitted before the thread ended. The 300 ms that follow are time for six more
    // sentences, and none of them may become an event.
    h.events.take();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(h.events.size(), 0u);
    EXPECT_EQ(h.call("stop_nmea_listener", json{{"id", "s"}}).value(), json(nullptr));
}

TEST(NmeaListener, ASourceThatComesBackIsReadAgainAfterThePause)
{
    auto fake = fake_nmea({"--pace", "lines", "--interval", "50"});
    Harness h;
    ASSERT_TRUE(h.call("start_nmea_listener",
                       json{{"id", "back"}, {"host", "127.0.0.1"}, {"port", fake.port()}, {"protocol", "tcp"}}));
    ASSERT_FALSE(h.texts_for("back", 100, 5s).empty());
    ASSERT_EQ(fake.call({{"down", true}}), json({{"ok", true}}));
    std::this_thread::sleep_for(1500ms); // a reconnect or two is refused meanwhile
    // Clears what came before the source went down, so any text found below must have come over a
    // new connection.
    h.events.take();
    ASSERT_EQ(fake.call({{"up", true}}), json({{"ok", true}}));
    const auto t = Clock::now();
    EXPECT_FALSE(h.texts_for("back", 1, 8s).empty());
    // Five pauses of 1 s after the failed attempt, then a connect.
    EXPECT_LE(seconds_since(t), 8.0);
}

TEST(NmeaListener, AThreadTheSystemRefusesFailsTheStartAndLeavesNoEntry)
{
    RecordingEventSink events;
    // The registry hands the body of each thread to this function. Throwing what std::thread
    // throws when the system has no thread to give lets the test reach that path without using up
    // any resources.
    NmeaListeners listeners([](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    auto started = listeners.start(events, "x", NmeaSource{"127.0.0.1", 10110, Transport::Tcp});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Could not start the NMEA listener: Resource temporarily unavailable");
    // No entry may stay behind for a thread that never ran, so removing it finds nothing, and the
    // count of running threads is back at zero.
    EXPECT_EQ(listeners.nmea_stop_flag("x", FlagLookup::Remove), nullptr);
    EXPECT_EQ(listeners.running_threads(), 0u);
}

TEST(NmeaListener, AStoppedRegistryRefusesNewListeners)
{
    RecordingEventSink events;
    NmeaListeners listeners;
    // A stop of the whole registry is final. Every later start is refused, so no new thread can
    // appear once shutting down has begun.
    listeners.stop();
    auto started = listeners.start(events, "late", NmeaSource{"127.0.0.1", 10110, Transport::Tcp});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "listener registry unavailable");
}

} // namespace
} // namespace qb::position
