// The HTTP plug-in against a TLS server of our own on 127.0.0.1, trusted through a
// certificate made for the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "shell/http_fetch.hpp"
#include "shell/plugins.hpp"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate for IP 127.0.0.1, written as PEM files in a fresh directory.
struct TestCertificate {
    fs::path dir, cert, key;

    TestCertificate()
    {
        // The process id keeps test processes that run at the same time from overwriting each
        // other's key and certificate.
        dir = fs::temp_directory_path() / ("qb-fetch-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        cert = dir / "cert.pem";
        key = dir / "key.pem";
        EVP_PKEY* pkey = EVP_EC_gen("P-256");
        X509* x = X509_new();
        // X.509 versions are stored counting from zero, so 2 means version 3, the version that may
        // carry the extension added below.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Valid from a minute ago, so a small clock difference does not make it "not yet valid",
        // until an hour from now, ample for one run.
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer and subject are the same name, which makes the certificate self-signed: a client
        // given this one file as its trusted root can verify the whole chain.
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        // A client that connects to an IP address checks it against an IP entry in the subject
        // alternative name. The common name alone would not satisfy that check.
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        X509_add_ext(x, san, -1);
        X509_EXTENSION_free(san);
        // Signing comes after the other fields are set, because the signature covers them; a
        // change made after this line would invalidate it.
        X509_sign(x, pkey, EVP_sha256());
        FILE* f = std::fopen(cert.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key.c_str(), "w");
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
    // Runs at suite teardown, after the server has been deleted, and takes both PEM files with the
    // directory.
    ~TestCertificate() { fs::remove_all(dir); }
};

// Shares one TLS server among all tests of the suite, since making a key and starting a listener
// per test would be wasteful. The server runs on its own thread and logs each request path in
// `s_paths`, which lets a test prove that a request was or was not sent. That log outlives a
// single test, so a test that reads it calls `clear_paths` first.
class HttpFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_cert = new TestCertificate;
        s_server = new httplib::SSLServer(s_cert->cert.c_str(), s_cert->key.c_str());
        auto& svr = *s_server;
        svr.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Twice", "a");
            // httplib adds a second header of the same name rather than replacing the first, so
            // the client receives two `X-Twice` lines and has to join them.
            res.set_header("X-Twice", "b");
            res.set_content("hello " + req.get_header_value("X-Who"), "text/plain");
        });
        svr.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            // Echoes the content type in front of the body, so one string shows both what the
            // client sent and how it labelled it.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain; charset=utf-8");
        });
        svr.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/hello");
        });
        svr.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            // Byte 0xE9 is "é" in ISO-8859-1 but is not valid UTF-8 by itself, so passing the
            // bytes through undecoded would be noticed.
            res.set_content("caf\xe9", "text/plain; charset=ISO-8859-1");
        });
        svr.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Longer than the 200 ms and 150 ms limits the tests set, and longer than the 1000 ms
            // bound on giving up, so a client that waited for the answer would fail the test.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            res.set_content("late", "text/plain");
        });
        // Recorded before the answer is written, so a test that has its answer sees the path.
        svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(s_paths_mutex);
            s_paths.push_back(req.path);
            // Lets normal routing go on to the handlers above; `Handled` would end the request
            // here.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // The system picks a free port, so runs do not collide. -1 stands for a certificate or key
        // that did not load, and also for a failed bind.
        s_port = svr.is_valid() ? svr.bind_to_any_port("127.0.0.1") : -1;
        // `listen_after_bind` blocks until the server is stopped, hence the thread. The thread is
        // created even when there is no port, so teardown can join it without a special case.
        s_thread = new std::thread([] {
            if (s_port > 0)
                s_server->listen_after_bind();
        });
        // Waits at most 400 × 5 ms, about two seconds, for the listener. Running out of time is
        // not reported here; `SetUp` does that.
        for (int i = 0; i < 400 && s_port > 0 && !s_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void SetUp() override
    {
        // Checked before each test, so a server that failed to start fails the tests with this
        // message instead of with puzzling connection errors.
        ASSERT_GT(s_port, 0) << "the test's TLS server did not start";
        ASSERT_TRUE(s_server->is_running()) << "the test's TLS server did not start";
    }
    static void TearDownTestSuite()
    {
        // The order matters: `stop` makes `listen_after_bind` return, `join` waits for that, and
        // only then may the server the thread was using be deleted.
        s_server->stop();
        s_thread->join();
        delete s_thread;
        delete s_server;
        delete s_cert;
    }

    static std::string url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(s_port) + path; }
    // Names the run's own certificate as the CA file. A call that leaves this argument out does
    // not trust the server.
    static FetchTrust trust() { return {s_cert->cert.string()}; }

    static inline TestCertificate* s_cert = nullptr;
    static inline httplib::SSLServer* s_server = nullptr;
    static inline std::thread* s_thread = nullptr;
    static inline int s_port = 0;
    static std::vector<std::string> paths()
    {
        // Returns a copy made under the lock, so the caller can compare it while server threads go
        // on appending.
        std::lock_guard lock(s_paths_mutex);
        return s_paths;
    }
    static void clear_paths()
    {
        std::lock_guard lock(s_paths_mutex);
        s_paths.clear();
    }
    static inline std::mutex s_paths_mutex; // guards s_paths, written by the server's threads
    static inline std::vector<std::string> s_paths;
};

TEST_F(HttpFetch, AnswersStatusHeadersAndBody)
{
    auto r = http_fetch({.url = url("/hello"), .headers = {{"X-Who", "crew"}}}, trust());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "hello crew");
    // Answer headers are looked up by lower-case name, whatever case the server used, and repeated
    // ones are joined with a comma and a space.
    EXPECT_EQ(r->headers.at("x-twice"), "a, b");
    EXPECT_EQ(r->headers.at("content-type"), "text/plain");
    EXPECT_EQ(to_json(*r)["status"], 200);
}

TEST_F(HttpFetch, SendsATextBodyAsFetchWould)
{
    auto plain = http_fetch({.url = url("/echo"), .method = "POST", .body = "{\"a\":1}"}, trust());
    ASSERT_TRUE(plain) << plain.error();
    // With no content type given, a text body is labelled the way a browser's fetch labels a
    // string.
    EXPECT_EQ(plain->body, "text/plain;charset=UTF-8|{\"a\":1}");
    // The caller's header is in lower case on purpose: it has to be recognised in any case and
    // take the place of the default, not be sent beside it.
    auto typed = http_fetch(
        {.url = url("/echo"), .method = "POST", .headers = {{"content-type", "application/json"}}, .body = "[]"}, trust());
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(typed->body, "application/json|[]");
}

TEST_F(HttpFetch, AnswersARedirectWithoutFollowingIt)
{
    clear_paths();
    auto r = http_fetch({.url = url("/moved")}, trust());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->headers.at("location"), "/hello");
    // A client that followed the redirect would have added `/hello` to the log.
    EXPECT_EQ(paths(), (std::vector<std::string>{"/moved"}));
}

TEST_F(HttpFetch, DecodesTheNamedCharset)
{
    auto r = http_fetch({.url = url("/latin1")}, trust());
    ASSERT_TRUE(r) << r.error();
    // The single byte E9 becomes U+00E9, which is the two bytes C3 A9 in UTF-8.
    EXPECT_EQ(r->body, "caf\xc3\xa9");
}

TEST_F(HttpFetch, GivesUpAtTheTimeLimit)
{
    auto start = std::chrono::steady_clock::now();
    auto r = http_fetch({.url = url("/slow"), .timeout = std::chrono::milliseconds(200)}, trust());
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "127.0.0.1 did not answer within 200 ms.");
    // The margin above 200 ms allows for a busy machine, yet stays below the handler's 1200 ms, so
    // it still proves that the call did not wait for the answer.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

TEST_F(HttpFetch, RefusesWhatItMustNotSend)
{
    clear_paths();
    struct Case {
        FetchRequest req;
        const char* why;
    };
    // Apart from the plain http case, these go to a working route with the right trust, so the
    // refusal must come from the one bad field named in `why`.
    const Case cases[] = {
        {{.url = "http://127.0.0.1:" + std::to_string(s_port) + "/hello"}, "plain http"},
        {{.url = url("/hello"), .headers = {{"X-A", "1\r\nX-Injected: 1"}}}, "CR LF in a value"},
        {{.url = url("/hello"), .headers = {{"X-A: 1\r\nX-B", "2"}}}, "a name that is not a token"},
        {{.url = url("/hello"), .method = "GET\r\nX"}, "a method that is not a token"},
        {{.url = url("/hello"), .body = "x"}, "a GET with a body"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(http_fetch(c.req, trust())) << c.why;
    // Without the run's certificate the server is not trusted: verification is on.
    auto untrusted = http_fetch({.url = url("/hello")});
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().find("failed"), std::string::npos) << untrusted.error();
    // Covers the cases above and the untrusted call together: none of them got as far as a request
    // the server could route.
    EXPECT_TRUE(paths().empty());
}

TEST_F(HttpFetch, ThePluginDecodesThePageRequestAndAnswersFromThePool)
{
    PluginHost host;
    BlockingPool pool;
    register_http_plugin(host, pool, trust());
    auto cap = *Capability::from_list(capability_list());
    auto ask = [&](const json& args) {
        // The callback holds its own share of the promise. `get` may wake this thread while
        // `set_value` is still finishing on another, and the share keeps the promise alive until
        // then.
        auto answer = std::make_shared<std::promise<Result<json>>>();
        host.invoke(cap, "plugin:http|fetch", args, [answer](Result<json> r) { answer->set_value(std::move(r)); });
        return answer->get_future().get();
    };
    // The page's own request shape: nulls for what it leaves out.
    auto ok = ask({{"url", url("/hello")}, {"method", "GET"}, {"headers", {{"X-Who", "page"}}}, {"body", nullptr},
                   {"timeoutMs", nullptr}});
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ((*ok)["status"], 200);
    EXPECT_EQ((*ok)["body"], "hello page");
    EXPECT_EQ((*ok)["headers"]["x-twice"], "a, b");
    // Leaves out `method`, `headers` and `body` altogether, which has to work like sending null.
    // The page's `timeoutMs` becomes the limit named in the error.
    auto late = ask({{"url", url("/slow")}, {"timeoutMs", 150}});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), "127.0.0.1 did not answer within 150 ms.");
    // A header value that is a number is refused, not turned into text.
    EXPECT_FALSE(ask({{"url", url("/hello")}, {"headers", {{"X-Who", 1}}}}));
}

} // namespace
} // namespace qb::shell
