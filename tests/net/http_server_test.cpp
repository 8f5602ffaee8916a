// The HTTP server core over real loopback connections, with short limits: requests answered
// in order on one connection, a half-closed caller, the head cap and deadline, a slow body,
// idle connections, the connection cap, kept bodies and a handler that throws.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../webhook/http_client.hpp"
#include "net/http_server.hpp"

using namespace std::chrono_literals;
using qb::net::HttpLimits;
using qb::net::HttpRequest;
using qb::net::HttpResponse;
using qb::net::HttpServer;
using qb::testing::RawConnection;
using qb::testing::status_of;

namespace {

// Deadlines of 400ms let the tests see a timeout close well inside their waits of 1500ms, and the
// tests' lower bounds of 200ms and 300ms stay under it. A test that must not meet one of these
// deadlines raises it before calling start().
HttpLimits short_limits()
{
    HttpLimits l;
    l.idle = 400ms;
    l.head = 400ms;
    l.body = 400ms;
    l.write = 2000ms;
    // The oversized heads below carry 5000 and 8000 filler bytes, so both go over this.
    l.max_head_bytes = 4096;
    // More than any test here opens at once, so connections are dropped at the cap only in the
    // test that lowers it.
    l.max_connections = 64;
    l.threads = 2;
    return l;
}

// A server that answers each request with its target and records what it saw.
class Served : public ::testing::Test {
protected:
    // Must run before a test opens a RawConnection, since it sets m_port. The handler notes each
    // request before it returns the answer, so a test that has read an answer can check seen()
    // without waiting.
    void start(HttpLimits limits = short_limits())
    {
        m_server = std::make_unique<HttpServer>(
            [this](const HttpRequest& req) {
                // Thrown before the record is made, so a request for /throw leaves nothing in
                // m_seen.
                if (req.path() == "/throw")
                    throw std::runtime_error("handler fault");
                {
                    std::lock_guard lock(m_mutex);
                    // The body is added only when there is one: "POST /k hello" with a kept body,
                    // "POST /r4" when it was dropped.
                    m_seen.push_back(req.method + " " + req.target + (req.body.empty() ? "" : " " + req.body));
                }
                HttpResponse res;
                res.content_type = "text/plain";
                // Echoing the target lets a test match answers to requests: the answer to /r3 ends
                // in "/r3".
                res.body = req.target;
                return res;
            },
            limits);
        // Port 0 makes the system pick a free port, so tests running side by side do not collide.
        // The port actually bound comes back as the result.
        auto port = m_server->start("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.error();
        m_port = *port;
    }

    // Returns a copy made under the lock, so the caller can look through it while the handler is
    // still adding entries.
    std::vector<std::string> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    std::unique_ptr<HttpServer> m_server;
    std::uint16_t m_port = 0;
    std::mutex m_mutex; // guards m_seen
    std::vector<std::string> m_seen;
};

// The extra text must be whole header lines, each ending in CRLF, because the blank line that ends
// the head follows straight after it.
std::string get(const std::string& target, const std::string& extra = "")
{
    return "GET " + target + " HTTP/1.1\r\nHost: h\r\n" + extra + "\r\n";
}

// Splits what a connection received into its answers (heads with Content-Length bodies).
std::vector<std::string> answers_in(const std::string& wire)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < wire.size()) {
        // An answer whose head is incomplete ends the split and is left out of the result.
        auto end = wire.find("\r\n\r\n", pos);
        if (end == std::string::npos)
            break;
        std::size_t len = 0;
        // The search runs over the rest of the wire and may hit a later answer's header, so the
        // position counts only if it lies before this head's end. Without the header the body
        // length stays 0.
        auto cl = wire.find("Content-Length: ", pos);
        if (cl != std::string::npos && cl < end)
            len = std::stoul(wire.substr(cl + 16));
        // With the blank line found at offset 34 and a length of 2, the entry is 34 + 4 + 2 = 40
        // bytes and the next answer starts at 40. substr stops at the end of the data, so a cut
        // body gives a shorter entry.
        out.push_back(wire.substr(pos, end + 4 + len - pos));
        pos = end + 4 + len;
    }
    return out;
}

// Reads until the server closes and returns true, or returns false once the limit passes. The
// bytes received go to got only on true. The limit serves both as the timeout of one recv and as
// the overall deadline, so a peer that sends late can stretch the wait to nearly twice the limit.
bool closed_within(RawConnection& c, std::chrono::milliseconds limit, std::string* got = nullptr)
{
    // 1500ms becomes 1 second and 500000 microseconds.
    timeval tv{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
    ::setsockopt(c.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string all;
    char buf[4096];
    // The socket timeout starts again at every recv, so a peer that keeps sending would hold the
    // loop forever without this second deadline.
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        // A reset counts as closed too: a connection still in the listen queue is reset
        // when the listener goes.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            if (got)
                *got = all;
            return true;
        }
        if (n < 0 || std::chrono::steady_clock::now() > until)
            return false;
        all.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace

// Eleven requests go out in one send, so the server must find each request's exact end in the
// stream. One byte too many or too few in a body would spoil the request behind it.
TEST_F(Served, PipelinedRequestsAreAnsweredInOrder)
{
    start();
    RawConnection c(m_port);
    std::string burst;
    for (int i = 0; i < 10; ++i) {
        // The chunk size carries an extension (3;x=y) and a trailer line follows the last chunk.
        // Both have to be consumed before /r5 can be read.
        if (i == 4)
            burst += "POST /r4 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n0\r\nT: 1\r\n\r\n";
        else if (i == 7)
            burst += "POST /r7 HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello";
        else
            burst += get("/r" + std::to_string(i));
    }
    // Asking for a close on the last request ends the stream, which closed_within() needs to
    // return true.
    burst += get("/last", "Connection: close\r\n");
    ASSERT_TRUE(c.send_all(burst));
    std::string wire;
    ASSERT_TRUE(closed_within(c, 3000ms, &wire));
    auto answers = answers_in(wire);
    ASSERT_EQ(answers.size(), 11u) << wire;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(status_of(answers[static_cast<std::size_t>(i)]), 200);
        // Matching the blank line together with the target shows that the body is the target and
        // nothing else, and that answer i belongs to request i.
        EXPECT_TRUE(answers[static_cast<std::size_t>(i)].ends_with("\r\n\r\n/r" + std::to_string(i))) << answers[i];
    }
    EXPECT_NE(answers[10].find("Connection: close\r\n"), std::string::npos);
    ASSERT_EQ(seen().size(), 11u);
    EXPECT_EQ(seen()[4], "POST /r4"); // the body is dropped, not handed over
}

// Shutting down only the write side makes the server read an end of stream while the caller can
// still receive. What arrived before that end must be answered, including a second request waiting
// behind the first.
TEST_F(Served, AHalfClosedCallerIsAnswered)
{
    start();
    for (const std::string& request : std::vector<std::string>{get("/a"), "POST /b HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz",
                                      get("/c") + get("/d")}) {
        RawConnection c(m_port);
        ASSERT_TRUE(c.send_all(request));
        ::shutdown(c.fd.get(), SHUT_WR);
        std::string wire;
        ASSERT_TRUE(closed_within(c, 2000ms, &wire)) << request;
        auto answers = answers_in(wire);
        ASSERT_FALSE(answers.empty()) << request;
        EXPECT_EQ(status_of(answers[0]), 200) << request;
        // Only the request text that contains /d holds two requests.
        EXPECT_EQ(answers.size(), request.find("/d") != std::string::npos ? 2u : 1u);
    }
}

// The caller never closes its side, so in every case it is the server that ends the connection: at
// once after an error answer, or silently when the head's deadline passes.
TEST_F(Served, HeadsAreCappedAndTimed)
{
    start();
    struct Case {
        std::string name;
        std::string bytes;
        int status; // 0: closed without an answer
    } cases[] = {
        {"endless head", "GET /x HTTP/1.1\r\nX: " + std::string(8000, 'a'), 431},
        {"one huge header line", get("/x", "X: " + std::string(5000, 'b') + "\r\n"), 431},
        {"head that stops", "GET /x HTTP/1.1\r\nHost: h\r\n", 0},
        {"request line only, slowly", "GET /x HT", 0},
        {"not HTTP", "\x16\x03\x01\x02\x01\r\n\r\n", 400},
        {"bad version", "GET / HTTP/2.0\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"unknown coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        RawConnection conn(m_port);
        // The result is not checked, because the server may refuse an oversized head and close
        // while bytes are still being sent.
        conn.send_all(c.bytes);
        std::string wire;
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(closed_within(conn, 1500ms, &wire)) << c.name;
        EXPECT_EQ(status_of(wire), c.status) << c.name << "\n" << wire;
        // The clock starts after the send, when the server's 400ms may already be running, hence
        // the lower bound of 300ms.
        if (c.status == 0)
            EXPECT_GE(std::chrono::steady_clock::now() - t0, 300ms) << c.name;
    }
    // No refused or unfinished request in the table may reach the handler.
    EXPECT_TRUE(seen().empty());
}

TEST_F(Served, ASlowBodyIsAnsweredAfterItsDeadlineAndTheWorkIsDoneAtOnce)
{
    start();
    RawConnection c(m_port);
    ASSERT_TRUE(c.send_all("POST /slow HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n0123456789"));
    // The body never ends: the work is handed over from the head alone. Waited for, not
    // slept for, so a loaded machine does not fail it.
    for (auto until = std::chrono::steady_clock::now() + 1000ms; seen().empty() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(seen(), std::vector<std::string>{"POST /slow"});
    std::string wire;
    ASSERT_TRUE(closed_within(c, 1500ms, &wire));
    EXPECT_EQ(status_of(wire), 200);
    // Ninety announced bytes are still outstanding, so the start of a next request could not be
    // found and the connection cannot be reused.
    EXPECT_NE(wire.find("Connection: close\r\n"), std::string::npos);
}

// Covers both ways of being idle: a connection that never sent a byte and one kept open after an
// answer.
TEST_F(Served, IdleConnectionsAreClosed)
{
    start();
    RawConnection fresh(m_port);
    RawConnection kept(m_port);
    ASSERT_TRUE(kept.send_all(get("/once")));
    EXPECT_EQ(status_of(kept.read_response()), 200);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(closed_within(fresh, 1500ms));
    EXPECT_TRUE(closed_within(kept, 1500ms));
    // Both idle periods began before the clock did, so the bound is half the 400ms limit. It still
    // catches a server that closes at once.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 200ms);
}

TEST_F(Served, AtTheCapTheLongestIdleConnectionGoesFirst)
{
    HttpLimits l = short_limits();
    // Raised far beyond the time these steps normally need, so that the cap and not a deadline
    // does the closing.
    l.idle = l.head = 5000ms;
    // The half-sent request and the three idle connections fill all four places, so the next
    // caller forces one out.
    l.max_connections = 4;
    start(l);
    RawConnection busy(m_port); // mid-head: not idle, though the oldest
    ASSERT_TRUE(busy.send_all("GET /busy HTTP/1.1\r\n"));
    std::this_thread::sleep_for(50ms);
    // Each idle connection is answered once before the next opens, so the order in which
    // they fell idle is fixed however slowly the server gets round to them.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<RawConnection>(m_port));
        ASSERT_TRUE(idle.back()->send_all(get("/idle")));
        ASSERT_EQ(status_of(idle.back()->read_response()), 200);
    }
    // A fifth caller is served, and the first idle connection is the one that went.
    RawConnection caller(m_port);
    ASSERT_TRUE(caller.send_all(get("/report")));
    EXPECT_EQ(status_of(caller.read_response()), 200);
    EXPECT_TRUE(closed_within(*idle[0], 5000ms));
    // The rest are still open: the next idle one goes for the next caller.
    RawConnection next(m_port);
    // The places are now held by busy, idle[1], idle[2] and caller. Connecting is enough to push
    // out idle[1], which fell idle before the other two; next sends nothing.
    EXPECT_TRUE(closed_within(*idle[1], 5000ms));
    // Completing the half-sent head shows that the oldest connection kept its place through both
    // evictions.
    ASSERT_TRUE(busy.send_all("Host: h\r\n\r\n"));
    EXPECT_EQ(status_of(busy.read_response()), 200);
    ASSERT_TRUE(idle[2]->send_all(get("/still-open")));
    EXPECT_EQ(status_of(idle[2]->read_response()), 200);
}

TEST_F(Served, KeptBodiesAreHandedOverAndCapped)
{
    HttpLimits l = short_limits();
    // Bodies of 17 bytes below are the smallest that exceed this.
    l.keep_body_bytes = 16;
    start(l);
    // Chunk sizes are hexadecimal, so the chunk marked 11 holds 17 bytes. The chunks of 2 and 3
    // bytes must reach the handler joined as "abcde". An empty seen means the handler must not
    // run.
    struct Case {
        std::string bytes;
        int status;
        std::string seen;
    } cases[] = {
        {"POST /k HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 200, "POST /k hello"},
        {"POST /k HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n", 200, "POST /k abcde"},
        {"POST /k HTTP/1.1\r\nContent-Length: 17\r\n\r\n" + std::string(17, 'x'), 413, ""},
        {"POST /k HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11\r\n" + std::string(17, 'x') + "\r\n0\r\n\r\n", 413, ""},
        {"POST /k HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400, ""},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(m_mutex);
            // Cleared for each case, so the check at the end sees only this case's request.
            m_seen.clear();
        }
        RawConnection conn(m_port);
        conn.send_all(c.bytes);
        EXPECT_EQ(status_of(conn.read_response()), c.status) << c.bytes;
        EXPECT_EQ(seen(), c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen});
    }
}

// The body is held back until the interim 100 arrives, as a caller using Expect does, and the
// final answer follows on the same connection. A throwing handler must give a 500 and a close, not
// take the server down.
TEST_F(Served, ExpectContinueAndAThrowingHandler)
{
    start();
    RawConnection c(m_port);
    ASSERT_TRUE(c.send_all("POST /e HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n"));
    EXPECT_EQ(status_of(c.read_response()), 100);
    ASSERT_TRUE(c.send_all("ok"));
    EXPECT_EQ(status_of(c.read_response()), 200);

    RawConnection t(m_port);
    ASSERT_TRUE(t.send_all(get("/throw")));
    std::string wire;
    ASSERT_TRUE(closed_within(t, 1500ms, &wire));
    EXPECT_EQ(status_of(wire), 500);
}

TEST_F(Served, StopClosesEverythingAndFreesThePort)
{
    // Limits far longer than the stop may take: stopping does not wait for them.
    HttpLimits l = short_limits();
    // At 20 seconds these are twice the time allowed for stop(), so a stop that waited for them to
    // run out would fail the test.
    l.idle = l.head = 20000ms;
    start(l);
    std::vector<std::unique_ptr<RawConnection>> open;
    for (int i = 0; i < 20; ++i)
        open.push_back(std::make_unique<RawConnection>(m_port));
    // One connection is left in the middle of a head, so stop() meets an unfinished request as
    // well as silent ones.
    open[0]->send_all("GET /half HTTP/1.1\r\n");
    const auto t0 = std::chrono::steady_clock::now();
    m_server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10000ms);
    for (auto& c : open)
        EXPECT_TRUE(closed_within(*c, 5000ms));
    // Binding the same port while the stopped server object still exists shows that stop() itself
    // gives the port up, not the destructor.
    HttpServer again([](const HttpRequest&) { return HttpResponse{}; }, short_limits());
    EXPECT_TRUE(again.start("127.0.0.1", m_port));
}
