// The catcher's text rules: what "start" accepts, the answer page, and which requests and
// reported addresses count as this listener's.
#include <gtest/gtest.h>

#include "oauth/loopback.hpp"
#include "oauth/loopback_page.hpp"

using namespace qb::oauth;
using qb::json;

TEST(OAuthStartArgs, AcceptsWhatThePageSendsAndRefusesOtherPorts)
{
    struct Case {
        const char* args;
        bool ok;
        const char* response_or_error;
    };
    const std::string other_port = "The sign-in listener only listens on port 14205.";
    const std::string unreadable = "The sign-in listener\u2019s settings could not be read.";
    const Case cases[] = {
        {R"({"config":{"ports":[14205],"response":"Signed in with Apple."}})", true, "Signed in with Apple."},
        {R"({"config":{"response":"Done."}})", true, "Done."},
        {R"({})", true, "You can close this tab and return to the app."},
        {R"(null)", true, "You can close this tab and return to the app."},
        {R"({"config":null})", true, "You can close this tab and return to the app."},
        {R"({"config":{"ports":[14205, 14206]}})", false, other_port.c_str()},
        {R"({"config":{"ports":[0]}})", false, other_port.c_str()},
        {R"({"config":{"ports":[8080]}})", false, other_port.c_str()},
        {R"({"config":{"ports":[]}})", false, unreadable.c_str()},
        {R"({"config":{"ports":"14205"}})", false, unreadable.c_str()},
        {R"({"config":{"ports":[14205.5]}})", false, unreadable.c_str()},
        {R"({"config":{"response":7}})", false, unreadable.c_str()},
        {R"({"config":"ports"})", false, unreadable.c_str()},
        {R"([1])", false, unreadable.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto got = parse_start_args(json::parse(c.args));
        ASSERT_EQ(got.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got->port, kLoopbackPort);
            EXPECT_EQ(got->response, c.response_or_error);
        } else {
            EXPECT_EQ(got.error(), c.response_or_error);
        }
    }
}

TEST(OAuthAnswerPage, ShowsTheTextEscapedAndPostsTheFullAddressWithTheToken)
{
    const std::string page = answer_page("Tom & <b>Jerry</b> \"quoted\"", "abc123", "n0nce");
    EXPECT_NE(page.find("Tom &amp; &lt;b&gt;Jerry&lt;/b&gt; &quot;quoted&quot;"), std::string::npos);
    EXPECT_EQ(page.find("<b>Jerry"), std::string::npos);
    // The whole href goes back, fragment included; the query and fragment then leave the
    // address bar.
    EXPECT_NE(page.find("window.location.href"), std::string::npos);
    EXPECT_NE(page.find("'X-QB-Loopback-Token': 'abc123'"), std::string::npos);
    EXPECT_NE(page.find("fetch('/__qb_oauth/redirect'"), std::string::npos);
    EXPECT_NE(page.find("<script nonce=\"n0nce\">"), std::string::npos);
    EXPECT_NE(page.find("replaceState(null, '', window.location.pathname)"), std::string::npos);
    EXPECT_NE(answer_page_csp("n0nce").find("script-src 'nonce-n0nce'"), std::string::npos);
    EXPECT_NE(answer_page_csp("n0nce").find("connect-src 'self'"), std::string::npos);
}

TEST(OAuthRequests, OnlyThisListenersHostAndAddressesCount)
{
    EXPECT_TRUE(host_is_loopback("127.0.0.1:14205", 14205));
    EXPECT_TRUE(host_is_loopback("LOCALHOST:14205", 14205));
    EXPECT_FALSE(host_is_loopback("127.0.0.1", 14205));
    EXPECT_FALSE(host_is_loopback("127.0.0.1:14206", 14205));
    EXPECT_FALSE(host_is_loopback("evil.example:14205", 14205)); // a rebound DNS name
    EXPECT_FALSE(host_is_loopback("", 14205));

    struct Case {
        const char* url;
        bool ok;
    };
    const Case cases[] = {
        {"http://127.0.0.1:14205/#id_token=a.b.c&state=s1", true},
        {"http://127.0.0.1:14205/?id_token=a.b.c&state=14205.ff", true},
        {"HTTP://LOCALHOST:14205/", true},
        {"http://127.0.0.1:14205", false},
        {"http://127.0.0.1:142050/", false},
        {"http://127.0.0.1:14205@evil.example/", false},
        {"https://127.0.0.1:14205/", false},
        {"http://127.0.0.2:14205/", false},
        {"https://accounts.example/#id_token=x", false},
        {"http://127.0.0.1:14205/ space", false},
        {"http://127.0.0.1:14205/\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_listener_address(c.url, 14205), c.ok);
    }
    EXPECT_FALSE(is_listener_address("http://127.0.0.1:14205/" + std::string(kMaxReportBytes, 'a'), 14205));
}

TEST(OAuthSecrets, AreFreshHexAndComparedWhole)
{
    const auto a = random_hex(32);
    const auto b = random_hex(32);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_TRUE(same_secret(a, a));
    EXPECT_FALSE(same_secret(a, b));
    EXPECT_FALSE(same_secret(a, a.substr(0, 63)));
    EXPECT_FALSE(same_secret("", a));
}
