// raw_linktap_post and the probe against the fake gateway (tests/fakes/linktap) on port 80
// of a loopback address.
// These run only inside a private network namespace (label netns): the product always dials
// port 80, and a wrong guard could otherwise reach a real address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "../support/queue_door.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "fake_gateway.hpp"
#include "lan/gateway/gateway.hpp"

using namespace qb;
using namespace qb::lan;
using qb::testing::FakeGateway;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

const std::string kJson = "{\"ret\":0,\"gw_id\":\"7A3B\",\"taplinkerId\":\"9C1D\"}";

// A listener on port 80 of the first free 127.0.0.x that never accepts, with a backlog of 0:
// once its queue holds one connection, the kernel drops every further SYN.
class SilentListener {
public:
    SilentListener()
    {
        for (int host = 2; host < 255 && m_fd < 0; ++host) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(80);
            sa.sin_addr.s_addr = htonl((127u << 24) | static_cast<unsigned>(host));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 0) == 0) {
                m_fd = fd;
                m_ip = "127.0.0." + std::to_string(host);
            } else {
                ::close(fd);
            }
        }
        if (m_fd < 0)
            throw std::runtime_error("no free 127.0.0.x:80 (is this inside a network namespace?)");
    }
    ~SilentListener() { ::close(m_fd); }
    const std::string& ip() const { return m_ip; }

private:
    int m_fd = -1;
    std::string m_ip;
};

// Fills the accept queue of a listener that never accepts (backlog 0 holds one
// connection), so the kernel drops every further SYN and a connect can only time out.
int fill_backlog(const std::string& ip)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    return fd;
}

} // namespace

TEST(GatewayPost, SendsTheExactRequestAndAnswersTheTrimmedBody)
{
    FakeGateway gw({"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: lt\r\n\r\n" + kJson +
                    "\r\n"});
    auto r = raw_linktap_post(gw.ip(), "{\"cmd\":16}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, kJson);
    ASSERT_EQ(gw.requests().size(), 1u);
    EXPECT_EQ(gw.requests()[0], "POST /api.shtml HTTP/1.1\r\nHost: " + gw.ip() +
                                    "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                    "Content-Length: 10\r\n\r\n{\"cmd\":16}");
}

TEST(GatewayPost, CutRulesOnTheWire)
{
    struct Case {
        std::string reply, body;
    } cases[] = {
        {"HTTP/1.0 200 OK\nServer: lt\n\n" + kJson + "\n", kJson},
        {"HTTP/1.1 200 OK\r\nX: 1\r\n" + kJson, "HTTP/1.1 200 OK\r\nX: 1\r\n" + kJson},
        {"HTTP/1.1 500 Oops\r\n\r\n<html>" + kJson + "</html>", "<html>" + kJson + "</html>"},
    };
    for (const auto& c : cases) {
        FakeGateway gw({c.reply});
        auto r = raw_linktap_post(gw.ip(), "");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, c.body);
        ASSERT_EQ(gw.requests().size(), 1u);
        EXPECT_TRUE(gw.requests()[0].ends_with("Content-Length: 0\r\n\r\n")) << gw.requests()[0];
    }
}

TEST(GatewayPost, RefusesBeforeDialling)
{
    // In this namespace 8.8.8.8 is unreachable: a dial would fail with "Failed to connect",
    // so the refusal sentence also shows that nothing was dialled.
    struct Case {
        std::string ip, sentence;
    } cases[] = {
        {"8.8.8.8", "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
        {"100.64.0.1", "100.64.0.1 is not a LAN address \u2014 refusing to dial"},
        {"[::1]", "[::1] is not a LAN address \u2014 refusing to dial"},
        {"127.0.0.2:80", "Invalid IP: invalid socket address syntax"},
        {"192.168.1.40:8080", "Invalid IP: invalid socket address syntax"},
        {"gateway.local", "Invalid IP: invalid socket address syntax"},
        {"", "Invalid IP: invalid socket address syntax"},
    };
    for (const auto& c : cases) {
        auto r = raw_linktap_post(c.ip, "{}");
        ASSERT_FALSE(r) << c.ip;
        EXPECT_EQ(r.error(), c.sentence);
        EXPECT_FALSE(probe_linktap_api_blocking(c.ip)) << c.ip;
    }
}

TEST(GatewayPost, IpWithAPortIsRefusedEvenWhenAGatewayListens)
{
    // The page's gateway fetch passes "host:port" through unchanged; the port is never used.
    FakeGateway gw({"HTTP/1.1 200 OK\r\n\r\n" + kJson});
    auto r = raw_linktap_post(gw.ip() + ":80", "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Invalid IP: invalid socket address syntax");
    EXPECT_TRUE(gw.requests().empty());
}

TEST(GatewayPost, ConnectionRefused)
{
    std::string ip;
    {
        // A range of its own: no fake of a test running alongside takes the address after.
        FakeGateway gw({.reply = "", .hosts = "127.0.1.2-127.0.1.254"});
        ip = gw.ip();
    } // nothing listens there any more
    auto r = raw_linktap_post(ip, "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to connect: Connection refused");
}

TEST(GatewayPost, ReplyThatIsNotUtf8FailsTheRead)
{
    FakeGateway gw({"HTTP/1.1 200 OK\r\n\r\n{\"ret\":\"\xFF\"}"});
    auto r = raw_linktap_post(gw.ip(), "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to read: stream did not contain valid UTF-8");
    EXPECT_FALSE(probe_linktap_api_blocking(gw.ip())); // its text counts as empty
}

TEST(GatewayPost, GatewayThatKeepsTheConnectionOpenTimesOutAfterFiveSeconds)
{
    FakeGateway gw({"HTTP/1.1 200 OK\r\n\r\n" + kJson, FakeGateway::After::KeepOpen});
    const auto t0 = Clock::now();
    auto r = raw_linktap_post(gw.ip(), "{}");
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to read: Resource temporarily unavailable");
    EXPECT_GE(took, 4.8);
    EXPECT_LT(took, 7.0);
}

long resident_kib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib;
}

TEST(GatewayPost, AnEndlessReplyStopsAtTheCap)
{
    FakeGateway gw({.reply = "HTTP/1.1 200 OK\r\n\r\n" + std::string(64 * 1024, 'x'),
                    .after = FakeGateway::After::Endless});
    const long before = resident_kib();
    const auto t0 = Clock::now();
    auto r = raw_linktap_post(gw.ip(), "{}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to read: the gateway's reply is larger than 1 MiB");
    EXPECT_LT(seconds_since(t0), 5.0);
    EXPECT_LT(resident_kib() - before, 16 * 1024);
    // The probe judges what it read up to the cap, and says no.
    EXPECT_FALSE(probe_linktap_api_blocking(gw.ip()));
}

TEST(GatewayPost, ATricklingReplyEndsAtTheExchangeDeadline)
{
    // One byte every 100 ms: never silent for a whole read limit, never finished.
    FakeGateway gw({.reply = "HTTP/1.1 200 OK\r\n\r\n{\"ret\":0}", .after = FakeGateway::After::Endless,
                    .trickle = 100ms});
    const GatewayLimits limits{3s, 5s, 1s, 2s};
    const auto t0 = Clock::now();
    auto r = raw_linktap_post(gw.ip(), "{}", limits);
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to read: the gateway did not finish within 2 s");
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 3.0);

    // The probe is judged on what arrived before its own deadline: the answer words came.
    const auto t1 = Clock::now();
    EXPECT_TRUE(probe_linktap_api_blocking(gw.ip(), {400ms, 2s, 2s, 4s}));
    EXPECT_GE(seconds_since(t1), 3.9);
    EXPECT_LT(seconds_since(t1), 5.0);
}

TEST(GatewayPost, AReplyTrickledEveryFourSecondsEndsAfterFifteen)
{
    // Each byte comes inside the 5 s read limit; only the whole exchange's limit ends it.
    FakeGateway gw({.reply = "HTTP/1.1 200 OK\r\n\r\n{\"ret\":0}", .after = FakeGateway::After::Endless,
                    .trickle = 4s});
    const auto t0 = Clock::now();
    auto r = raw_linktap_post(gw.ip(), "{}");
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to read: the gateway did not finish within 15 s");
    EXPECT_GE(took, 14.9);
    EXPECT_LT(took, 17.0);
}

TEST(GatewayPost, ConnectGivesUpAfterThreeSeconds)
{
    SilentListener gw;
    int held = fill_backlog(gw.ip());
    const auto t0 = Clock::now();
    auto r = raw_linktap_post(gw.ip(), "{}");
    const double took = seconds_since(t0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed to connect: Connection timed out");
    EXPECT_GE(took, 2.9);
    EXPECT_LT(took, 4.5);

    const auto t1 = Clock::now();
    EXPECT_FALSE(probe_linktap_api_blocking(gw.ip()));
    EXPECT_LT(seconds_since(t1), 1.0); // the probe's own 400 ms limit
    ::close(held);
}

TEST(GatewayProbe, SendsCmdZeroAndJudgesTheWholeReply)
{
    struct Case {
        std::string reply;
        bool yes;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n{\"ret\":0}", true},
        {"HTTP/1.1 200 OK\r\nX-Id: gw_id\r\n\r\nnothing here", true},
        {"HTTP/1.1 404 Not Found\r\n\r\n<html><h1>Not Found</h1></html>", false},
        {"", false},
    };
    BlockingPool pool(4);
    for (const auto& c : cases) {
        FakeGateway gw({c.reply});
        EXPECT_EQ(probe_linktap_api(pool, gw.ip()).get(), c.yes) << c.reply;
        ASSERT_EQ(gw.requests().size(), 1u);
        EXPECT_EQ(gw.requests()[0], "POST /api.shtml HTTP/1.1\r\nHost: " + gw.ip() +
                                        "\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                        "Content-Length: 9\r\n\r\n{\"cmd\":0}");
    }
}

TEST(GatewayProbe, KeptOpenConnectionIsJudgedOnWhatArrivedWithinTwoSeconds)
{
    FakeGateway gw({"HTTP/1.1 200 OK\r\n\r\n{\"ret\":0}", FakeGateway::After::KeepOpen});
    BlockingPool pool(4);
    const auto t0 = Clock::now();
    EXPECT_TRUE(probe_linktap_api(pool, gw.ip()).get());
    const double took = seconds_since(t0);
    EXPECT_GE(took, 1.9);
    EXPECT_LT(took, 3.5);
}

TEST(GatewayCommand, SlowGatewayDoesNotHoldARuntimeWorker)
{
    // One runtime worker only: if raw_linktap_post ran its socket work there, the quick
    // command would wait behind the slow gateway.
    RecordingEventSink events;
    qb::testing::QueueDoor door;
    NativeState state;
    BlockingPool blocking(8);
    TaskRuntime runtime(1);
    auto rows = all_commands(state);
    rows.push_back({"quick", Kind::Async, {}, [](const Args&, CommandContext&) -> Result<json> {
                        return json("quick");
                    }});
    CommandTable table(std::move(rows), {events, runtime, blocking, door});

    FakeGateway gw({.reply = "HTTP/1.1 200 OK\r\n\r\n" + kJson, .delay = 1500ms});
    std::promise<Result<json>> slow, quick;
    ASSERT_TRUE(table.dispatch("raw_linktap_post", {{"ip", gw.ip()}, {"payload", "{\"cmd\":3}"}},
                               [&](Result<json> r) { slow.set_value(std::move(r)); }));
    std::this_thread::sleep_for(100ms); // the gateway exchange is under way
    ASSERT_TRUE(table.dispatch("quick", json::object(),
                               [&](Result<json> r) { quick.set_value(std::move(r)); }));
    auto quick_answer = quick.get_future();
    auto slow_answer = slow.get_future();
    ASSERT_EQ(quick_answer.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(slow_answer.wait_for(0s), std::future_status::timeout);
    auto r = slow_answer.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, json(kJson)); // the result is the body as a JSON string
}
