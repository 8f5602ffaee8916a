// The LAN HTTP request end to end against a fake device on loopback. These tests run in
// a private network namespace (label netns): a guard fault would otherwise let them dial
// a public address.
#include <chrono>
#include <cstdio>
#include <future>
#include <map>

#include <gtest/gtest.h>

#include "../support/queue_door.hpp"
#include "commands/table.hpp"
#include "core/command_table.hpp"
#include "core/events.hpp"
#include "core/runtime.hpp"
#include "fake_http_device.hpp"
#include "lan/http/guard.hpp"
#include "lan/http/lan_http_request.hpp"

namespace {

using namespace std::chrono_literals;
using qb::lan::LanHttpRequest;
using qb::lan::LanHttpResponse;
using qb::lan::ResolvedAddress;
using qb::test::DeviceAnswer;
using qb::test::FakeHttpDevice;
using qb::test::http_answer;

const std::string kDash = "\u2014";

ResolvedAddress v4(const char* dotted) { return qb::lan::ipv4_address(*qb::lan::parse_dotted_quad(dotted)); }

class FakeResolver : public qb::lan::Resolver {
public:
    std::map<std::string, qb::Result<std::vector<ResolvedAddress>>> answers;
    // After the first lookup of a name, later lookups answer this instead (a name that
    // changes its address between the check and the dial).
    std::optional<std::vector<ResolvedAddress>> later;
    std::vector<std::string> asked;

    qb::Result<std::vector<ResolvedAddress>> resolve(const std::string& host, std::uint16_t port) override
    {
        asked.push_back(host + ":" + std::to_string(port));
        if (later && asked.size() > 1)
            return *later;
        auto it = answers.find(host);
        if (it == answers.end())
            return qb::fail("Name or service not known");
        return it->second;
    }
};

qb::Result<LanHttpResponse> get(const std::string& url, qb::lan::Resolver& resolver,
                                std::optional<std::uint64_t> timeout_ms = std::nullopt)
{
    LanHttpRequest r;
    r.url = url;
    r.timeout_ms = timeout_ms;
    return qb::lan::lan_http_request(r, resolver);
}

qb::Result<LanHttpResponse> get(const std::string& url)
{
    FakeResolver none;
    return get(url, none);
}

TEST(LanHttpRequest, StatusHeadersAndBodyComeBackAsSent)
{
    FakeHttpDevice dev;
    dev.answer({http_answer(404, "Not Found",
                            {"X-Twice: first", "X-Twice: second", "X-Latin: caf\xC3\xA9", "X-Ctl: a\x01z",
                             "X-Tab: a\tb", "Mixed-Case: Value"},
                            "nope!")});
    auto r = get(dev.base() + "/missing");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 404);
    EXPECT_EQ(r->body, "nope!");
    EXPECT_EQ(r->headers.at("x-twice"), "second");
    EXPECT_EQ(r->headers.at("x-tab"), "a\tb");
    EXPECT_EQ(r->headers.at("mixed-case"), "Value");
    EXPECT_EQ(r->headers.at("content-length"), "5");
    EXPECT_FALSE(r->headers.contains("x-latin"));
    EXPECT_FALSE(r->headers.contains("x-ctl"));

    const auto j = qb::lan::to_json(*r);
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "body", "headers"}));

    dev.answer({http_answer(500, "Internal Server Error", {}, "boom")});
    auto e = get(dev.base() + "/");
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->status, 500);
}

TEST(LanHttpRequest, SendsMethodHeadersAndBodyUnchanged)
{
    FakeHttpDevice dev;
    FakeResolver none;
    LanHttpRequest r;
    r.url = dev.base() + "/rpc/Switch.Set?id=0&on=true";
    r.method = "post";
    r.headers = {{"X-Token", "abc"}, {"X-Empty", ""}};
    r.body = std::string(2000, 'x') + "{\"a\":1}";
    auto got = qb::lan::lan_http_request(r, none);
    ASSERT_TRUE(got) << got.error();
    const std::string req = dev.last_request();
    EXPECT_TRUE(req.starts_with("POST /rpc/Switch.Set?id=0&on=true HTTP/1.1\r\n")) << req;
    EXPECT_NE(req.find("\r\nX-Token: abc\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("\r\nX-Empty:"), std::string::npos) << req;
    EXPECT_NE(req.find("\r\nHost: 127.0.0.1:" + std::to_string(dev.port()) + "\r\n"), std::string::npos);
    EXPECT_TRUE(req.ends_with("\r\n\r\n" + *r.body)) << "body must go unchanged";
    // No content type and no Expect are added on the caller's behalf.
    std::string lower = req;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(lower.find("content-type"), std::string::npos) << req;
    EXPECT_EQ(lower.find("expect:"), std::string::npos) << req;

    // An extension method is a valid token and goes out upper-cased.
    r.method = "purge";
    r.body.reset();
    ASSERT_TRUE(qb::lan::lan_http_request(r, none));
    EXPECT_TRUE(dev.last_request().starts_with("PURGE /rpc/")) << dev.last_request();
}

TEST(LanHttpRequest, RedirectIsReturnedNotFollowed)
{
    FakeHttpDevice target;
    FakeHttpDevice dev;
    dev.answer({http_answer(302, "Found", {"Location: " + target.base() + "/elsewhere"}, "")});
    auto r = get(dev.base() + "/");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->headers.at("location"), target.base() + "/elsewhere");
    EXPECT_EQ(target.connections(), 0);
}

TEST(LanHttpRequest, BodyIsDecodedByItsCharacterSet)
{
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        std::string body;
        std::string want;
    };
    const Case cases[] = {
        {"latin-1 label reads as windows-1252", {"Content-Type: text/plain; charset=ISO-8859-1"},
         "caf\xE9 \x80", "caf\u00E9 \u20AC"},
        {"quoted label", {"Content-Type: text/html;charset=\"koi8-r\""}, "\xC4\xC1", "\u0434\u0430"},
        {"UTF-8 BOM over a declared latin-1", {"Content-Type: text/plain; charset=latin1"},
         "\xEF\xBB\xBF" "caf\xC3\xA9", "caf\u00E9"},
        {"UTF-16LE BOM without a charset", {}, std::string("\xFF\xFEh\0i\0", 6), "hi"},
        {"no charset means UTF-8, bad bytes replaced", {"Content-Type: application/json"},
         "{\"t\":\"\xC3\xA9\xFF\"}", "{\"t\":\"\u00E9\uFFFD\"}"},
        {"unknown label means UTF-8", {"Content-Type: text/plain; charset=klingon"}, "\xC3\xA9", "\u00E9"},
        {"not a media type means UTF-8", {"Content-Type: charset=latin1"}, "\xC3\xA9", "\u00E9"},
    };
    FakeHttpDevice dev;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dev.answer({http_answer(200, "OK", c.headers, c.body)});
        auto r = get(dev.base() + "/");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->body, c.want);
    }
}

TEST(LanHttpRequest, SilentDeviceHitsTheTimeLimit)
{
    FakeHttpDevice dev;
    dev.answer({.silent = true});
    FakeResolver none;
    const auto start = std::chrono::steady_clock::now();
    auto r = get(dev.base() + "/status", none, 300);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Request failed: error sending request for url (" + dev.base() + "/status)");
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 20s); // far below "never", with room for a busy machine
}

TEST(LanHttpRequest, DefaultTimeLimitIsEightSeconds)
{
    FakeHttpDevice dev;
    dev.answer({.silent = true});
    const auto start = std::chrono::steady_clock::now();
    auto r = get(dev.base() + "/");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Request failed: ")) << r.error();
    EXPECT_GE(took, 7900ms);
    EXPECT_LT(took, 20s);
}

TEST(LanHttpRequest, TimeLimitCoversABodyTrickledPastIt)
{
    FakeHttpDevice dev;
    DeviceAnswer a;
    a.head_and_body = "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\nab";
    a.trickle = std::vector<std::string>(19, "cd");
    a.interval = 100ms;
    dev.answer(a);
    FakeResolver none;
    const auto start = std::chrono::steady_clock::now();
    auto r = get(dev.base() + "/", none, 500);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Reading body failed: ")) << r.error();
    EXPECT_LT(took, 10s); // the trickle alone would end in success after 1.9 s
}

long peak_resident_kib()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = 0;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    if (f)
        std::fclose(f);
    return kib;
}

TEST(LanHttpRequest, AnEndlessBodyStopsAtTheCap)
{
    const std::string block(64 * 1024, 'x');
    char chunk_size[16];
    std::snprintf(chunk_size, sizeof chunk_size, "%zx\r\n", block.size());
    struct Case {
        const char* name;
        std::string head;
        std::string piece;
    } cases[] = {
        {"no length, until the device closes", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", block},
        {"chunked without a last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunk_size + block + "\r\n"},
        {"a length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n", block},
    };
    FakeHttpDevice dev;
    FakeResolver none;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceAnswer a;
        a.head_and_body = c.head;
        a.trickle = {c.piece};
        a.endless = true;
        dev.answer(a);
        const long peak_before = peak_resident_kib();
        const auto start = std::chrono::steady_clock::now();
        // The cap, not the time-out, ends it: the time-out is far longer than sending 32 MiB
        // over loopback takes even on a busy machine.
        auto r = get(dev.base() + "/", none, 180000);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Reading body failed: the device sent more than 32 MiB");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 150s);
        // The kept body may reach the cap, and a string's growth can double it once.
        EXPECT_LT(peak_resident_kib() - peak_before, 100 * 1024);
    }
    // Up to the cap is kept whole.
    DeviceAnswer whole;
    whole.head_and_body = http_answer(200, "OK", {}, std::string(32u << 20, 'y'));
    dev.answer(whole);
    auto r = get(dev.base() + "/", none, 30000);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body.size(), 32u << 20);
}

TEST(LanHttpRequest, PageGivenHeadersAreCappedInNumber)
{
    FakeHttpDevice dev;
    FakeResolver none;
    auto with_headers = [&](std::size_t n) {
        LanHttpRequest r;
        r.url = dev.base() + "/";
        for (std::size_t i = 0; i < n; ++i)
            r.headers["X-H" + std::to_string(i)] = "v";
        return qb::lan::lan_http_request(r, none);
    };
    auto at_cap = with_headers(1000);
    ASSERT_TRUE(at_cap) << at_cap.error();
    EXPECT_NE(dev.last_request().find("X-H999: v\r\n"), std::string::npos);
    const int dialled = dev.connections();
    for (std::size_t n : {1001u, 100000u}) {
        const auto start = std::chrono::steady_clock::now();
        auto over = with_headers(n);
        ASSERT_FALSE(over) << n;
        EXPECT_EQ(over.error(), "Request failed: builder error (more than 1000 request headers)");
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << n;
    }
    EXPECT_EQ(dev.connections(), dialled); // nothing was sent
}

TEST(LanHttpRequest, ZeroTimeLimitFailsWithoutDialling)
{
    FakeHttpDevice dev;
    FakeResolver none;
    auto r = get(dev.base() + "/", none, 0);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Request failed: ")) << r.error();
    EXPECT_EQ(dev.connections(), 0);

    // A huge limit is no limit in practice, and still a working request.
    auto big = get(dev.base() + "/", none, UINT64_MAX);
    ASSERT_TRUE(big) << big.error();
    EXPECT_EQ(big->status, 200);
}

TEST(LanHttpRequest, InvalidHeadersAndMethodsSendNothing)
{
    FakeHttpDevice dev;
    FakeResolver none;
    const std::map<std::string, std::string> bad_headers[] = {
        {{"X-A", "1\r\nX-Injected: yes"}},
        {{"X-A", "1\nGET /other HTTP/1.1"}},
        {{"X-A", std::string("a\0b", 3)}},
        {{"X-A", "caf\xC3\xA9"}},
        {{"X A", "1"}},
        {{"X-A:\r\nX-B", "1"}},
        {{"", "1"}},
    };
    for (const auto& headers : bad_headers) {
        LanHttpRequest r;
        r.url = dev.base() + "/";
        r.headers = headers;
        auto got = qb::lan::lan_http_request(r, none);
        ASSERT_FALSE(got) << headers.begin()->first;
        EXPECT_EQ(got.error(), "Request failed: builder error");
    }
    for (const char* method : {"GE T", "", "GET\r\nX: y", "G\xC3\x89T", "GET/"}) {
        LanHttpRequest r;
        r.url = dev.base() + "/";
        r.method = method;
        auto got = qb::lan::lan_http_request(r, none);
        ASSERT_FALSE(got) << method;
        EXPECT_TRUE(got.error().starts_with("Invalid method: ")) << got.error();
    }
    EXPECT_EQ(dev.connections(), 0);
}

// How the guard reads each target. Every allowed case points at the fake on 127.0.0.1
// through a different spelling; every refused case would reach a public or IPv6 address.
TEST(LanHttpGuard, UrlFormsAndResolverAnswers)
{
    FakeHttpDevice dev;
    const std::string p = std::to_string(dev.port());
    FakeResolver resolver;
    resolver.answers = {
        {"device.invalid", std::vector{v4("127.0.0.1")}},
        {"public.invalid", std::vector{v4("8.8.8.8")}},
        {"mixed.invalid", std::vector{v4("127.0.0.1"), v4("8.8.8.8")}},
        {"v6too.invalid", std::vector{v4("192.168.1.5"), qb::lan::ipv6_address("::1")}},
        {"localhost", std::vector{qb::lan::ipv6_address("::1"), v4("127.0.0.1")}},
        {"cgnat.invalid", std::vector{v4("100.64.0.1")}},
        {"empty.invalid", std::vector<ResolvedAddress>{}},
        {"broken.invalid", qb::fail("Temporary failure in name resolution")},
    };
    struct Case {
        std::string url;
        std::string want; // "" for a 200 from the fake
    };
    const std::string not_lan = " is not a LAN address " + kDash + " refusing to dial";
    const std::string v6 = "IPv6 targets are not supported for LAN device HTTP";
    const auto resolves = [&](const std::string& host, const std::string& addr) {
        return host + " resolves to " + addr + " which is not a private LAN address " + kDash + " refusing to dial";
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + p + "/", ""},
        {"HTTP://127.0.0.1:" + p + "/", ""},
        {"http://2130706433:" + p + "/", ""},
        {"http://0x7f.1:" + p + "/", ""},
        {"http://0177.0.0.1:" + p + "/", ""},
        {"http://127.1:" + p + "/", ""},
        {"http://%31%32%37.0.0.1:" + p + "/", ""},
        {"http://1\t27.0.0.1:" + p + "/", ""},
        {"http:\\\\127.0.0.1:" + p + "\\status", ""},
        {"http://8.8.8.8@127.0.0.1:" + p + "/", ""},
        {"http://127.0.0.1:" + p + "\\@8.8.8.8/", ""},
        {"http://device.invalid:" + p + "/", ""},
        {"http://8.8.8.8/", "8.8.8.8" + not_lan},
        {"http://134744072/", "8.8.8.8" + not_lan},
        {"http://0x08.0x08.0x08.0x08/", "8.8.8.8" + not_lan},
        {"http://010.010.010.010/", "8.8.8.8" + not_lan},
        {"http://0x8080808/", "8.8.8.8" + not_lan},
        {"http://127.0.0.1:" + p + "@8.8.8.8/", "8.8.8.8" + not_lan},
        {"http://100.64.0.1/", "100.64.0.1" + not_lan},
        {"http://0/", "0.0.0.0" + not_lan},
        {"http://172.15.0.1/", "172.15.0.1" + not_lan},
        {"http://172.32.0.1/", "172.32.0.1" + not_lan},
        {"http://255.255.255.255/", "255.255.255.255" + not_lan},
        {"http://224.0.0.1/", "224.0.0.1" + not_lan},
        {"http://[::1]:" + p + "/", v6},
        {"http://[fe80::1]/", v6},
        {"http://[::ffff:127.0.0.1]:" + p + "/", v6},
        {"http://[::ffff:8.8.8.8]/", v6},
        {"http://public.invalid/", resolves("public.invalid", "8.8.8.8")},
        {"http://mixed.invalid:" + p + "/", resolves("mixed.invalid", "8.8.8.8")},
        {"http://v6too.invalid/", resolves("v6too.invalid", "::1")},
        {"http://localhost:" + p + "/", resolves("localhost", "::1")},
        {"http://cgnat.invalid/", resolves("cgnat.invalid", "100.64.0.1")},
        {"http://empty.invalid/", "empty.invalid resolved to no addresses"},
        {"http://broken.invalid/", "Could not resolve broken.invalid: Temporary failure in name resolution"},
        {"https://127.0.0.1:" + p + "/", "lan_http_request only speaks plain http to LAN devices (got https://)"},
        {"ftp://127.0.0.1/", "lan_http_request only speaks plain http to LAN devices (got ftp://)"},
        {"file:///etc/passwd", "lan_http_request only speaks plain http to LAN devices (got file://)"},
        {"http://1.2.3.4.5/", "Invalid URL: invalid IPv4 address"},
        {"http://[::1/", "Invalid URL: invalid IPv6 address"},
        {"//127.0.0.1/", "Invalid URL: relative URL without a base"},
        {"http://127.0.0.1:99999/", "Invalid URL: invalid port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = get(c.url, resolver, 2000);
        if (c.want.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->status, 200);
        } else {
            ASSERT_FALSE(r) << "answered " << r->status;
            EXPECT_EQ(r.error(), c.want);
        }
    }
    // Only names were looked up, each once, with the URL's port (80 by default).
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{
                                  "device.invalid:" + p, "public.invalid:80", "mixed.invalid:" + p,
                                  "v6too.invalid:80", "localhost:" + p, "cgnat.invalid:80", "empty.invalid:80",
                                  "broken.invalid:80"}));
    // Userinfo is sent as basic authentication, not read as the host.
    dev.answer({http_answer(200, "OK", {}, "ok")});
    ASSERT_TRUE(get("http://admin:pw@127.0.0.1:" + p + "/", resolver));
    EXPECT_NE(dev.last_request().find("\r\nAuthorization: Basic YWRtaW46cHc=\r\n"), std::string::npos);
}

// The connection goes to the address that was checked, even when the name would answer
// differently a moment later.
TEST(LanHttpGuard, CheckedAddressIsPinned)
{
    FakeHttpDevice dev("127.0.0.2");
    FakeResolver resolver;
    resolver.answers = {{"device.invalid", std::vector{v4("127.0.0.2")}}};
    resolver.later = std::vector{v4("8.8.8.8")};
    auto r = get("http://device.invalid:" + std::to_string(dev.port()) + "/x", resolver, 2000);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(resolver.asked.size(), 1u);
    EXPECT_EQ(dev.connections(), 1);
    EXPECT_NE(dev.last_request().find("\r\nHost: device.invalid:" + std::to_string(dev.port()) + "\r\n"),
              std::string::npos);
}

TEST(LanHttpGuard, CredentialsStayOutOfFailureSentences)
{
    FakeHttpDevice dev;
    dev.answer({.silent = true});
    FakeResolver none;
    auto r = get("http://admin:secret@127.0.0.1:" + std::to_string(dev.port()) + "/", none, 200);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().find("secret"), std::string::npos) << r.error();
}

// The row in the command table decodes the page's keys, runs asynchronously and answers
// the result object.
TEST(LanHttpCommand, TableRowDecodesAndAnswers)
{
    FakeHttpDevice dev;
    dev.answer({http_answer(201, "Created", {"X-Id: 7"}, "{\"ok\":true}")});
    qb::RecordingEventSink events;
    qb::testing::QueueDoor door;
    qb::NativeState state;
    qb::BlockingPool blocking{8};
    qb::TaskRuntime runtime{2};
    qb::CommandTable table(qb::all_commands(state), qb::CommandContext{events, runtime, blocking, door});
    ASSERT_NE(table.find("lan_http_request"), nullptr);
    EXPECT_EQ(table.find("lan_http_request")->kind, qb::Kind::Async);

    const auto call = [&](const qb::json& args) {
        std::promise<qb::Result<qb::json>> done;
        auto answer = done.get_future();
        EXPECT_TRUE(table.dispatch("lan_http_request", args,
                                   [&](qb::Result<qb::json> r) { done.set_value(std::move(r)); }));
        return answer.get();
    };
    auto result = call({{"url", dev.base() + "/api"}, {"method", "put"}, {"headers", {{"X-K", "v"}}},
                        {"body", "{}"}, {"timeoutMs", nullptr}});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(), "{\"status\":201,\"body\":\"{\\\"ok\\\":true}\",\"headers\":{\"connection\":"
                              "\"close\",\"content-length\":\"11\",\"x-id\":\"7\"}}");
    EXPECT_TRUE(dev.last_request().starts_with("PUT /api HTTP/1.1\r\n"));
    EXPECT_NE(dev.last_request().find("\r\nX-K: v\r\n"), std::string::npos);

    // Only url is required; the failure sentence passes through unchanged.
    auto refused = call({{"url", "http://8.8.8.8/"}, {"method", nullptr}, {"headers", nullptr}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "8.8.8.8 is not a LAN address " + kDash + " refusing to dial");
    EXPECT_FALSE(call({{"method", "GET"}}));
    EXPECT_FALSE(call({{"url", "http://127.0.0.1/"}, {"timeoutMs", -1}}));
}

} // namespace
