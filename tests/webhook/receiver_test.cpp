// The local web-hook receiver over real loopback connections: routes and methods, the
// events and their order, query decoding, the caller's address, discarded bodies, a flood
// of malformed requests, and a port that is never shared.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../support/queue_door.hpp"
#include "commands/services.hpp"
#include "http_client.hpp"
#include "lan/webhook/receiver.hpp"

using namespace qb;
using namespace qb::lan;
using qb::testing::body_of;
using qb::testing::RawConnection;
using qb::testing::status_of;

namespace {

// Drives a live receiver with hand-written HTTP bytes and checks both the answer and the events
// left in a recording sink. The fixture starts a receiver for each test; request() builds the
// bytes, call() sends them on a fresh connection, and dump() turns the recorded events into text
// that shows order and payload at once. Tests that care about connection reuse or broken input use
// RawConnection directly. The sink is read straight after the answer, so the receiver has to emit
// its events before it replies. Two table tests call the query and UTF-8 helpers without a
// connection, and the last test runs the receiver through the background services.
std::string request(const std::string& method, const std::string& target,
                    const std::string& body = "", const std::string& extra = "")
{
    std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra;
    // A POST without a body still announces length 0, while other methods stay silent about an
    // empty body.
    if (!body.empty() || method == "POST")
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

// One line per event, name first, so a single string comparison covers the count, the order and
// every payload field.
std::string dump(const std::vector<RecordingEventSink::Event>& events)
{
    std::string out;
    for (const auto& e : events)
        out += e.name + " " + e.payload.dump() + "\n";
    return out;
}

class Receiver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port, and start() hands back the one it got, so
        // tests cannot collide on a fixed number.
        auto bound = m_rx.start("127.0.0.1", 0);
        ASSERT_TRUE(bound) << bound.error();
        m_port = *bound;
    }

    // One request on its own connection, closed by us after the answer.
    std::string call(const std::string& bytes, bool head = false,
                     const char* source = "127.0.0.1")
    {
        RawConnection c(m_port, source);
        EXPECT_GE(c.fd.get(), 0);
        c.send_all(bytes);
        return c.read_response(head);
    }

    // Declared before m_rx, which takes a reference to it: members are destroyed in reverse order,
    // so the sink outlives the receiver.
    RecordingEventSink m_events;
    WebhookReceiver m_rx{m_events};
    std::uint16_t m_port = 0;
};

} // namespace

TEST_F(Receiver, RoutesAndMethods)
{
    struct Case {
        const char* method;
        const char* target;
        int status;
        std::size_t events;
    } cases[] = {
        {"GET", "/api/shelly?event=temp", 200, 1},
        {"POST", "/api/shelly?event=temp", 200, 1},
        {"HEAD", "/api/shelly?event=temp", 200, 1},
        {"PUT", "/api/shelly", 405, 0},
        {"DELETE", "/api/shelly", 405, 0},
        {"PATCH", "/api/shelly", 405, 0},
        {"OPTIONS", "/api/shelly", 405, 0},
        {"TRACE", "/api/shelly", 405, 0},
        {"POST", "/api/webhook/flood?k=1", 200, 1},
        {"GET", "/api/webhook/flood?k=1", 405, 0},
        {"HEAD", "/api/webhook/flood", 405, 0},
        {"PUT", "/api/webhook/flood", 405, 0},
        {"GET", "/", 404, 0},
        {"GET", "/api/shelly/", 404, 0},
        {"GET", "/api/Shelly", 404, 0},
        {"POST", "/api/webhook", 404, 0},
        {"POST", "/api/webhook/flood/x", 404, 0},
        {"TRACE", "/nowhere", 404, 0},
    };
    for (const auto& c : cases) {
        // A HEAD answer has no body even if its headers give a length; without this flag the
        // reader would wait for bytes that never come.
        const bool head = std::string(c.method) == "HEAD";
        auto res = call(request(c.method, c.target), head);
        EXPECT_EQ(status_of(res), c.status) << c.method << " " << c.target << "\n" << res;
        // The count is for this case alone, which relies on take() emptying the sink each time.
        EXPECT_EQ(m_events.take().size(), c.events) << c.method << " " << c.target;
        if (c.status == 200) {
            EXPECT_NE(res.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
            EXPECT_EQ(body_of(res), head ? "" : "OK") << c.method << " " << c.target;
        }
    }
}

TEST_F(Receiver, FloodLikeEventRaisesFloodAlarmFirst)
{
    auto res = call(request("GET", "/api/shelly?vid=veh_1&device=shellyflood-a1&event=Flood.Detected&k=s3cret"));
    EXPECT_EQ(status_of(res), 200);
    EXPECT_EQ(dump(m_events.take()),
              "flood-alarm {\"k\":\"s3cret\",\"vid\":\"veh_1\"}\n"
              "shelly-local-event {\"device\":\"shellyflood-a1\",\"event\":\"Flood.Detected\","
              "\"ip\":\"127.0.0.1\",\"k\":\"s3cret\",\"vid\":\"veh_1\"}\n");

    // The JSON body and `device` leave no trace in the event; only `k` and `vid` from the query
    // reach it.
    call(request("POST", "/api/webhook/flood?k=s3cret&vid=veh_1&device=x", "{\"any\":1}"));
    EXPECT_EQ(dump(m_events.take()), "flood-alarm {\"k\":\"s3cret\",\"vid\":\"veh_1\"}\n");
    // Missing parameters become empty strings and the alarm is still raised.
    call(request("POST", "/api/webhook/flood"));
    EXPECT_EQ(dump(m_events.take()), "flood-alarm {\"k\":\"\",\"vid\":\"\"}\n");
}

TEST_F(Receiver, AReportWithAFieldPastTheLimitIsRefusedWithoutAnEvent)
{
    const std::string at_limit(kMaxWebhookFieldBytes, 'v');
    const std::string past(kMaxWebhookFieldBytes + 1, 'v');
    // Decodes to one 'A' more than the limit, since the loop runs with <=.
    const std::string escaped_past = [&] {
        std::string s;
        for (std::size_t i = 0; i <= kMaxWebhookFieldBytes; ++i)
            s += "%41";
        return s;
    }();
    // Three fields exactly at the limit pass, and "flood" makes that row two events. One byte more
    // gives 400 and no event, even when the same request names a flood. An overlong parameter the
    // receiver does not use, such as `other`, changes nothing.
    struct Case {
        std::string method, target;
        int status;
        std::size_t events;
    } cases[] = {
        {"GET", "/api/shelly?vid=" + at_limit + "&device=" + at_limit + "&event=flood&k=" + at_limit, 200, 2},
        {"GET", "/api/shelly?vid=" + past + "&event=flood", 400, 0},
        {"GET", "/api/shelly?device=" + past, 400, 0},
        {"POST", "/api/shelly?event=" + past, 400, 0},
        {"GET", "/api/shelly?k=" + escaped_past, 400, 0},
        {"POST", "/api/webhook/flood?vid=" + past + "&k=s3cret", 400, 0},
        {"POST", "/api/webhook/flood?vid=v1&k=" + past, 400, 0},
        {"POST", "/api/webhook/flood?vid=v1&k=s3cret&other=" + past, 200, 1},
        // Only the first of a repeated key is read; a long repeat is never looked at.
        {"POST", "/api/webhook/flood?vid=v1&vid=" + past, 200, 1},
    };
    for (const auto& c : cases) {
        auto res = call(request(c.method, c.target));
        EXPECT_EQ(status_of(res), c.status) << c.method << " " << c.target.substr(0, 60);
        EXPECT_EQ(m_events.take().size(), c.events) << c.method << " " << c.target.substr(0, 60);
    }
}

TEST_F(Receiver, FloodDetection)
{
    // The words match anywhere in the text and in either case, as in "xalarmx". Matching comes
    // after decoding: "flo+od" turns into "flo od" and "al%20arm" into "al arm", so neither
    // counts.
    struct Case {
        const char* event; // percent-encoded as it goes into the URL
        bool flood;
    } cases[] = {
        {"Flood", true},           {"FLOOD", true},       {"flood.alarm", true},
        {"leakage", true},         {"xalarmx", true},     {"LeakDetected", true},
        {"LEA%E2%84%AA", true},    // ends in KELVIN SIGN, which lower-cases to "k"
        {"temperature", false},    {"voltage.change", false}, {"", false},
        {"flo+od", false},         {"al%20arm", false},
    };
    for (const auto& c : cases) {
        call(request("GET", std::string("/api/shelly?device=d&event=") + c.event));
        auto events = m_events.take();
        // Has to be an ASSERT, because the next line indexes the first event. A flood-like event
        // yields the alarm plus the ordinary event, others just the ordinary one.
        ASSERT_EQ(events.size(), c.flood ? 2u : 1u) << c.event;
        EXPECT_EQ(events[0].name, c.flood ? "flood-alarm" : "shelly-local-event") << c.event;
        EXPECT_EQ(events.back().name, "shelly-local-event");
    }
    // Calls the check directly with raw bytes, leaving URL decoding out of it.
    EXPECT_TRUE(is_flood_like("LEA\xE2\x84\xAA"));
    EXPECT_FALSE(is_flood_like("LEA\xE2\x84\xAB")); // ANGSTROM SIGN is no "k"
}

TEST_F(Receiver, QueryDecodingAndTheCallersAddress)
{
    // The caller's address comes from the connection (here 127.0.0.2), never from `ip=`.
    call(request("GET", "/api/shelly?device=a+b%20c&event=%FF&k=%G1%&vid=%E2%82%AC&ip=10.9.9.9&v=12.1"),
         false, "127.0.0.2");
    // Both "+" and "%20" become a space. The lone byte FF is not UTF-8 and becomes U+FFFD, while
    // "%G1%" holds no valid escape and stays as written. `v` is dropped.
    EXPECT_EQ(dump(m_events.take()),
              "shelly-local-event {\"device\":\"a b c\",\"event\":\"\xEF\xBF\xBD\",\"ip\":\"127.0.0.2\","
              "\"k\":\"%G1%\",\"vid\":\"\xE2\x82\xAC\"}\n");

    call(request("GET", "/api/shelly"));
    EXPECT_EQ(dump(m_events.take()),
              "shelly-local-event {\"device\":\"\",\"event\":\"\",\"ip\":\"127.0.0.1\",\"k\":\"\",\"vid\":\"\"}\n");

    // Raw bytes that are not UTF-8 are replaced too, never a server error.
    auto res = call(request("GET", "/api/shelly?event=a\xC3\x28z"));
    EXPECT_EQ(status_of(res), 200);
    // C3 opens a two-byte sequence, but 28 is "(" and cannot continue it. Only C3 is replaced; the
    // bracket survives.
    EXPECT_EQ(m_events.take().at(0).payload["event"], "a\xEF\xBF\xBD(z");
}

TEST(WebhookQueryParse, Cases)
{
    // The wanted values are in the order vid, device, event, k. Keys are decoded like values, so
    // "%6B" is `k`, and a pair splits at its first "=", so "event=a=b" gives "a=b". Decoding runs
    // once: "a%2Bb+c" gives "a+b c", the escaped plus staying a plus. The boat literal is split in
    // two because the "b" would otherwise be read as part of the hex escape before it.
    struct Case {
        const char* raw;
        WebhookQuery want;
    } cases[] = {
        {"vid=1&device=2&event=3&k=4", {"1", "2", "3", "4"}},
        {"k=a%2Bb+c", {"", "", "", "a+b c"}},
        {"%6B=encoded-key&vid", {"", "", "", "encoded-key"}},
        {"k=first&k=second", {"", "", "", "first"}},
        {"&&k=x&&", {"", "", "", "x"}},
        {"event=%e2%82", {"", "", "\xEF\xBF\xBD", ""}},
        {"event=%F0%9F%9A%A4boat%", {"", "", "\xF0\x9F\x9A\xA4" "boat%", ""}},
        {"event=a=b", {"", "", "a=b", ""}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto q = parse_webhook_query(c.raw);
        EXPECT_EQ(q.vid, c.want.vid) << c.raw;
        EXPECT_EQ(q.device, c.want.device) << c.raw;
        EXPECT_EQ(q.event, c.want.event) << c.raw;
        EXPECT_EQ(q.k, c.want.k) << c.raw;
    }
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacementEach)
{
    const std::string R = "\xEF\xBF\xBD";
    // A cut-short but so far valid prefix counts as one unit: E2 82 gives one replacement. A
    // second byte that the lead does not allow ends the unit at once: ED accepts only 80 to 9F
    // next, so in ED A0 80 each byte is replaced on its own, three in all. F4 accepts only 80 to
    // 8F, hence four for F4 90 80 80.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", R},
        {"\xE2\x82", R},                    // cut short: one replacement
        {"\xE2\x82x", R + "x"},             // resumes at the byte that broke it
        {"\xC0\xAF", R + R},                // overlong lead is invalid on its own
        {"\xED\xA0\x80", R + R + R},        // surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST_F(Receiver, BodiesAreDiscardedAndTheConnectionStaysUsable)
{
    RawConnection c(m_port);
    const std::string big(4 * 1024 * 1024, 'x');
    // All 4 MiB are sent before anything is read, so this finishes only if the receiver keeps
    // taking in a body it has no use for.
    ASSERT_TRUE(c.send_all(request("POST", "/api/shelly?event=leak&k=1", big)));
    auto first = c.read_response();
    EXPECT_EQ(status_of(first), 200);
    EXPECT_EQ(body_of(first), "OK");
    // A chunked body on the same keep-alive connection, then a plain GET: each parses
    // cleanly only if the previous body was read to its end.
    ASSERT_TRUE(c.send_all("POST /api/webhook/flood?k=2 HTTP/1.1\r\nHost: h\r\n"
                           "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"));
    EXPECT_EQ(body_of(c.read_response()), "OK");
    // An unknown route must consume its body too, or the leftover bytes would be parsed as the
    // next request.
    ASSERT_TRUE(c.send_all(request("PUT", "/nowhere", big)));
    EXPECT_EQ(status_of(c.read_response()), 404);
    ASSERT_TRUE(c.send_all(request("GET", "/api/shelly?event=temp&k=3")));
    EXPECT_EQ(body_of(c.read_response()), "OK");
    auto events = m_events.take();
    // The leak gives two events, the chunked flood post one, the 404 none and the last GET one.
    // The indexes below depend on that order.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].name, "flood-alarm");
    EXPECT_EQ(events[1].payload["event"], "leak");
    EXPECT_EQ(events[2].payload["k"], "2");
    EXPECT_EQ(events[3].payload["k"], "3");
}

TEST_F(Receiver, TenThousandMalformedRequestsThenAValidEvent)
{
    // The second entry passes its length, 8, because it starts with a zero byte and would
    // otherwise end up empty.
    const std::string bad[] = {
        "GARBAGE\r\n\r\n",
        std::string("\x00\x01\x02\xFF\r\n\r\n", 8),
        "GET /api/shelly?event=%ZZ HTTP/1.1\r\nHost: h\r\n", // headers never end
        "GET /api/shelly HTTP/9.9\r\n\r\n",
        "POST /api/shelly HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
        "POST /api/shelly HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", // body cut short
        "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /api/shelly HTTP/1.1\r\nBad Header Line\r\n\r\n",
    };
    int server_errors = 0;
    // With eight kinds of bad input, each is sent 1,250 times.
    for (int i = 0; i < 10000; ++i) {
        // Spread the connections over many source addresses: each leaves a TIME_WAIT
        // behind, and 10,000 from one address to one port would slow every later connect.
        const std::string source = "127.0.1." + std::to_string(1 + i % 200);
        RawConnection c(m_port, source.c_str());
        ASSERT_GE(c.fd.get(), 0) << "connection " << i;
        // The result is ignored on purpose: the receiver may refuse and close before it has taken
        // every byte.
        c.send_all(bad[i % std::size(bad)]);
        ::shutdown(c.fd.get(), SHUT_WR);
        // The half-close above tells the receiver that no more bytes will come, so unfinished
        // headers and short bodies end instead of waiting, while the answer can still be read.
        // Closing without an answer is accepted as well: status_of() then gives 0.
        if (status_of(c.read_to_close()) >= 500)
            ++server_errors;
    }
    EXPECT_EQ(server_errors, 0);
    // Drops whatever the bad requests may have raised, so the count below covers the valid one
    // only.
    m_events.take();
    auto res = call(request("GET", "/api/shelly?event=flood&k=after"));
    EXPECT_EQ(status_of(res), 200);
    auto events = m_events.take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["k"], "after");
}

TEST_F(Receiver, PortIsNeverShared)
{
    // A second receiver, the way a second copy of the application would try.
    RecordingEventSink other_events;
    WebhookReceiver second(other_events);
    // Same address and port as the running fixture, so start() must report failure.
    EXPECT_FALSE(second.start("127.0.0.1", m_port));

    // Nor can another program that asks for SO_REUSEPORT bind alongside.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Linux lets sockets share a listening port through SO_REUSEPORT only if each of them set it,
    // and SO_REUSEADDR does not help while another socket listens there. The bind succeeding would
    // mean the receiver had opted in to sharing.
    EXPECT_NE(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ::close(fd);

    // The first receiver is unaffected.
    EXPECT_EQ(status_of(call(request("GET", "/api/shelly"))), 200);
    EXPECT_EQ(m_events.take().size(), 1u);
}

namespace {

// Binds to port 0, reads back the number the system picked and closes the socket again. It never
// listened or connected, so no TIME_WAIT state keeps the port busy for the caller.
std::uint16_t free_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    // Must hold the buffer size beforehand, since getsockname reads it as well as writing it.
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

} // namespace

TEST(BackgroundServices, ReceiverStartsInItsTaskAndAFailedBindOnlyLogs)
{
    // The sink, door, services and pool live outside the inner blocks because the receiver keeps
    // running after the runtime that started it is gone.
    RecordingEventSink events;
    qb::testing::QueueDoor door;
    BackgroundServices services;
    BlockingPool blocking(4);
    const std::uint16_t port = free_port();
    {
        TaskRuntime runtime(2);
        CommandContext ctx{events, runtime, blocking, door};
        start_background_services(ctx, services, {port, "127.0.0.1"});
    } // the runtime joins: the start task has run
    {
        RawConnection c(port);
        ASSERT_GE(c.fd.get(), 0);
        c.send_all(request("GET", "/api/shelly?event=alarm&vid=v&k=k"));
        EXPECT_EQ(status_of(c.read_response()), 200);
        // "alarm" is flood-like, so one request leaves two events.
        EXPECT_EQ(events.take().size(), 2u);
    }

    // The port is taken now: a second start logs and the process carries on.
    ::testing::internal::CaptureStderr();
    {
        // A new runtime, but the same services and port, while the first receiver still listens.
        TaskRuntime runtime(2);
        CommandContext ctx{events, runtime, blocking, door};
        start_background_services(ctx, services, {port, "127.0.0.1"});
    }
    // Read only after the block has closed: the runtime's join guarantees the start task has
    // written its message.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("could not bind 127.0.0.1:" + std::to_string(port)), std::string::npos) << log;

    services.stop();
    // A refused connect makes RawConnection reset its descriptor, which is what the negative value
    // shows.
    RawConnection after(port);
    EXPECT_LT(after.fd.get(), 0); // nothing listens any more
}
