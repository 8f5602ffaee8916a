// The loopback catcher on its real address, 127.0.0.1:14205, inside a private network
// namespace: a browser-style round trip (page, then the page's report of its own address
// with the fragment), cancel, a taken port, and the one address it binds. When a Chromium
// is installed, a real headless browser runs the answer page's script.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <optional>
#include <thread>

#include <httplib.h>

#include "core/fd.hpp"
#include "oauth/loopback.hpp"

using namespace qb::oauth;
using qb::json;

namespace {

struct Socket {
    qb::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

sockaddr_in address(const char* ip, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

bool can_connect(const char* ip, std::uint16_t port)
{
    Socket s;
    auto a = address(ip, port);
    return ::connect(s.fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Binds and listens on ip:port with SO_REUSEADDR, as another program would.
bool bind_listen(Socket& s, const char* ip, std::uint16_t port)
{
    int yes = 1;
    ::setsockopt(s.fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    auto a = address(ip, port);
    return ::bind(s.fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s.fd.get(), 4) == 0;
}

struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// One HTTP/1.1 exchange with "Connection: close"; the answer is read until the server closes.
Answer exchange(const std::string& request, const char* ip = "127.0.0.1", std::uint16_t port = kLoopbackPort)
{
    Socket s;
    timeval tv{5, 0};
    ::setsockopt(s.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto a = address(ip, port);
    if (::connect(s.fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return {};
    ::send(s.fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    for (;;) {
        ssize_t n = ::recv(s.fd.get(), buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    Answer out;
    if (got.rfind("HTTP/1.1 ", 0) == 0)
        out.status = std::stoi(got.substr(9, 3));
    auto end = got.find("\r\n\r\n");
    out.head = got.substr(0, end);
    if (end != std::string::npos)
        out.body = got.substr(end + 4);
    return out;
}

std::string get(const std::string& target, const std::string& host = "127.0.0.1:14205")
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

std::string report(const std::string& url, const std::string& token, const std::string& host = "127.0.0.1:14205")
{
    std::string r = "POST /__qb_oauth/redirect HTTP/1.1\r\nHost: " + host +
                    "\r\nConnection: close\r\nContent-Type: text/plain;charset=utf-8\r\n";
    if (!token.empty())
        r += "X-QB-Loopback-Token: " + token + "\r\n";
    r += "Content-Length: " + std::to_string(url.size()) + "\r\n\r\n" + url;
    return r;
}

// The request with a second Host line right after its first.
std::string with_second_host(std::string request, const std::string& host)
{
    const auto end = request.find("\r\n", request.find("Host: "));
    return request.insert(end + 2, "Host: " + host + "\r\n");
}

std::string token_in(const std::string& page)
{
    std::smatch m;
    static const std::regex re("'X-QB-Loopback-Token': '([0-9a-f]+)'");
    return std::regex_search(page, m, re) ? m[1].str() : "";
}

json start_args(const char* response)
{
    return json{{"config", {{"ports", {kLoopbackPort}}, {"response", response}}}};
}

bool wait_for_events(const qb::RecordingEventSink& sink, std::size_t n, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (sink.size() < n && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sink.size() >= n;
}

} // namespace

TEST(OAuthLoopback, StartServesTheAnswerPageForEveryRedirectPath)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    auto port = catcher.start(start_args("Signed in with Apple. You can close this tab and return to the app."));
    ASSERT_TRUE(port.has_value()) << port.error();
    EXPECT_EQ(*port, json(14205));

    for (const char* target : {"/", "/?id_token=a.b.c&state=14205.ab", "/callback"}) {
        SCOPED_TRACE(target);
        auto a = exchange(get(target));
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("Signed in with Apple. You can close this tab and return to the app."), std::string::npos);
        EXPECT_NE(a.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
        EXPECT_NE(a.head.find("Cache-Control: no-store"), std::string::npos);
        EXPECT_FALSE(token_in(a.body).empty());
    }
    // A page request is not the redirect address: that comes from the page's own report.
    EXPECT_EQ(sink.size(), 0u);
}

TEST(OAuthLoopback, TheReportedAddressWithItsFragmentReachesThePageOnce)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    ASSERT_TRUE(catcher.start(start_args("Authentication successful!")).has_value());
    const std::string token = token_in(exchange(get("/")).body);
    ASSERT_FALSE(token.empty());

    const std::string url = "http://127.0.0.1:14205/#id_token=eyJh.eyJz.c2ln&state=9f3a&token_type=Bearer";
    EXPECT_EQ(exchange(report(url, token)).status, 204);
    ASSERT_TRUE(wait_for_events(sink, 1, std::chrono::seconds(2)));
    auto events = sink.take();
    EXPECT_EQ(events[0].name, "oauth://url");
    EXPECT_EQ(events[0].payload, json(url));

    // A second report (a reload, or anyone else) is not a second answer.
    EXPECT_EQ(exchange(report("http://127.0.0.1:14205/#id_token=other", token)).status, 204);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.size(), 0u);
}

TEST(OAuthLoopback, ReportsWithoutTheSecretOrFromElsewhereAreRefused)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    ASSERT_TRUE(catcher.start(start_args("ok")).has_value());
    const std::string token = token_in(exchange(get("/")).body);
    const std::string url = "http://127.0.0.1:14205/#id_token=forged";

    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"no secret", report(url, ""), 403},
        {"a wrong secret", report(url, std::string(token.size(), '0')), 403},
        {"a rebound DNS name", report(url, token, "evil.example:14205"), 403},
        {"another site's address", report("https://evil.example/#id_token=x", token), 400},
        {"a second Host line after ours", with_second_host(report(url, token), "evil.example:14205"), 400},
        {"our Host line after another", with_second_host(report(url, token, "evil.example:14205"), "127.0.0.1:14205"), 400},
        {"the same Host line twice", with_second_host(report(url, token), "127.0.0.1:14205"), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exchange(c.request).status, c.status);
    }
    // The page itself is not handed to a rebound name either: it holds the secret.
    auto rebound = exchange(get("/", "evil.example:14205"));
    EXPECT_EQ(rebound.status, 400);
    EXPECT_TRUE(token_in(rebound.body).empty());
    auto two_hosts = exchange(with_second_host(get("/"), "evil.example:14205"));
    EXPECT_EQ(two_hosts.status, 400);
    EXPECT_TRUE(token_in(two_hosts.body).empty());

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sink.size(), 0u);
}

TEST(OAuthLoopback, CancelFreesThePort)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    ASSERT_TRUE(catcher.start(start_args("ok")).has_value());
    ASSERT_TRUE(can_connect("127.0.0.1", kLoopbackPort));

    auto cancelled = catcher.cancel(kLoopbackPort);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_EQ(*cancelled, json(nullptr));
    EXPECT_FALSE(catcher.listening());
    EXPECT_FALSE(can_connect("127.0.0.1", kLoopbackPort));
    {
        Socket other;
        EXPECT_TRUE(bind_listen(other, "127.0.0.1", kLoopbackPort)) << "the port is still held";
    }
    // Cancelling again, or a port that was never ours, is not an error: it is free.
    EXPECT_TRUE(catcher.cancel(kLoopbackPort).has_value());
    EXPECT_TRUE(catcher.cancel(9).has_value());
    // And the next sign-in can start at once.
    EXPECT_TRUE(catcher.start(start_args("ok")).has_value());
}

TEST(OAuthLoopback, ATakenPortFailsWithASentenceAndNoOtherPortIsUsed)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    {
        Socket other;
        ASSERT_TRUE(bind_listen(other, "127.0.0.1", kLoopbackPort));
        auto got = catcher.start(start_args("ok"));
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(),
                  "Port 14205 on this computer is already in use, so the sign-in cannot receive its answer. "
                  "Close the program that uses it and try again.");
        EXPECT_FALSE(catcher.listening());
    }
    // A second start while our own listener runs is refused the same way.
    ASSERT_TRUE(catcher.start(start_args("ok")).has_value());
    LoopbackCatcher second(sink);
    auto again = second.start(start_args("ok"));
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), port_taken_sentence(kLoopbackPort));
    ASSERT_FALSE(catcher.start(start_args("ok")).has_value());
    EXPECT_TRUE(catcher.listening());
}

TEST(OAuthLoopback, BindsOnly127001)
{
    qb::RecordingEventSink sink;
    LoopbackCatcher catcher(sink);
    ASSERT_TRUE(catcher.start(start_args("ok")).has_value());
    EXPECT_TRUE(can_connect("127.0.0.1", kLoopbackPort));
    EXPECT_FALSE(can_connect("127.0.0.2", kLoopbackPort));
    // Another loopback address can take the same port, which a listener on all addresses
    // (0.0.0.0) would not allow.
    Socket other;
    EXPECT_TRUE(bind_listen(other, "127.0.0.2", kLoopbackPort));
}

namespace {

std::string find_chromium()
{
    if (const char* env = std::getenv("QB_CHROMIUM"); env && *env)
        return env;
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (std::filesystem::exists(p))
            return p;
    return "";
}

// Runs a headless Chromium on `url` and waits for the catcher's first event.
std::optional<qb::RecordingEventSink::Event> browse(const std::string& chromium, const std::string& url,
                                                    qb::RecordingEventSink& sink)
{
    auto profile = std::filesystem::temp_directory_path() / ("qb-oauth-chromium-" + std::to_string(::getpid()));
    std::filesystem::create_directories(profile);
    pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        // The browser's own chatter (no session bus here, the dumped page) is not the test's.
        int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        const std::string user_data = "--user-data-dir=" + profile.string();
        ::execl(chromium.c_str(), chromium.c_str(), "--headless", "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--disable-extensions", "--disable-background-networking",
                user_data.c_str(), "--virtual-time-budget=8000", "--dump-dom", url.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const bool got = wait_for_events(sink, 1, std::chrono::seconds(30));
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Chromium's helper processes may still be writing to the profile after the browser
    // itself has gone; a leftover scratch folder must not fail the test.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
        if (!ec)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!got)
        return std::nullopt;
    return sink.take().front();
}

// Stand-ins for the providers' authorisation pages and the cloud's Apple callback, on
// 127.0.0.1: Google's sends the browser back with the token in the fragment; Apple's posts a
// form (form_post) to the callback, which sends the browser on with query parameters.
class FakeProviders {
public:
    FakeProviders()
    {
        m_server.Get("/google/auth", [](const httplib::Request& req, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", req.get_param_value("redirect_uri") + "#id_token=eyJh.eyJn.c2ln&state=" +
                                           req.get_param_value("state") + "&token_type=Bearer");
        });
        m_server.Get("/apple/auth", [](const httplib::Request& req, httplib::Response& res) {
            const std::string page =
                "<!DOCTYPE html><html><body><form method=\"post\" action=\"" + req.get_param_value("redirect_uri") +
                "\"><input type=\"hidden\" name=\"id_token\" value=\"eyJh.eyJh.c2ln\">"
                "<input type=\"hidden\" name=\"state\" value=\"" + req.get_param_value("state") +
                "\"></form><script>document.forms[0].submit();</script></body></html>";
            res.set_content(page, "text/html");
        });
        m_server.Post("/api/auth/apple/callback", [](const httplib::Request& req, httplib::Response& res) {
            const std::string state = req.get_param_value("state");
            const std::string port = state.substr(0, state.find('.'));
            res.status = 303;
            res.set_header("Location", "http://127.0.0.1:" + port + "/?id_token=" + req.get_param_value("id_token") +
                                           "&state=" + state);
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeProviders()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace

// The browser never sends the fragment; only the page's script can. A real browser runs it,
// after coming back from each provider's kind of redirect.
TEST(OAuthLoopback, AHeadlessBrowserHandsBackTheWholeAddress)
{
    const std::string chromium = find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "no Chromium installed";
    FakeProviders providers;
    const std::string loopback = "http%3A%2F%2F127.0.0.1%3A14205%2F";
    struct Case {
        const char* what;
        std::string open;
        std::string reported;
    };
    const Case cases[] = {
        {"the address itself", "http://127.0.0.1:14205/?from=test#id_token=eyJh.eyJz.c2ln&state=5be1&expires_in=3599",
         "http://127.0.0.1:14205/?from=test#id_token=eyJh.eyJz.c2ln&state=5be1&expires_in=3599"},
        {"Google's redirect with a fragment",
         providers.base() + "/google/auth?response_type=id_token&redirect_uri=" + loopback + "&state=9a9a",
         "http://127.0.0.1:14205/#id_token=eyJh.eyJn.c2ln&state=9a9a&token_type=Bearer"},
        {"Apple's form post through the cloud's callback",
         providers.base() + "/apple/auth?response_mode=form_post&state=14205.7e7e&redirect_uri=" +
             providers.base() + "/api/auth/apple/callback",
         "http://127.0.0.1:14205/?id_token=eyJh.eyJh.c2ln&state=14205.7e7e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qb::RecordingEventSink sink;
        LoopbackCatcher catcher(sink);
        ASSERT_TRUE(catcher.start(start_args("Authentication successful! You can close this tab and return to the app.")).has_value());
        auto event = browse(chromium, c.open, sink);
        ASSERT_TRUE(event.has_value()) << "the browser's page never reported its address";
        EXPECT_EQ(event->name, "oauth://url");
        EXPECT_EQ(event->payload, json(c.reported));
        EXPECT_TRUE(catcher.cancel(kLoopbackPort).has_value());
    }
}
