#include <gtest/gtest.h>

#include "shell/url_rules.hpp"

namespace qb::shell {
namespace {

TEST(UrlRules, EmbeddedOriginIsQbLocalhostAndNothingLikeIt)
{
    struct Case {
        const char* url;
        bool ours;
    };
    const Case cases[] = {
        {"qb://localhost/index.html", true},
        {"qb://localhost", true},
        {"qb://localhost/", true},
        {"qb://localhost?x=1", true},
        {"QB://LocalHost/assets/a.js", true},
        {"qb://localhost.evil.test/", false},
        {"qb://localhost@evil.test/", false},
        {"qb://evil.test/?localhost", false},
        {"qb://localhost:8080/", false},
        {"qb://localhostx/", false},
        {"qb:/localhost/", false},
        {"https://localhost/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_embedded_origin(c.url), c.ours) << c.url;
}

TEST(UrlRules, ShellOpenTakesWebMailAndPhoneLinksOnly)
{
    struct Case {
        const char* url;
        bool opens;
    };
    const Case cases[] = {
        {"https://quorbit.com/help", true},
        {"http://192.168.8.1/", true},
        {"HTTPS://Example.org", true},
        {"mailto:crew@example.org", true},
        {"tel:+15551234567", true},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"xterm", false},
        {"javascript:alert(1)", false},
        {"smb://nas/share", false},
        {"qb://localhost/index.html", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://example.org/a b", false},
        {"https://example.org/\n--flag", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_shell_open_url(c.url).has_value(), c.opens) << c.url;
}

TEST(UrlRules, ASentenceNamesAWebLinkByItsHost)
{
    // Query values such as `state` and `nonce` stay out of the sentence, as do the path and the
    // port.
    EXPECT_EQ(link_for_sentence("https://accounts.google.com/o/oauth2/v2/auth?client_id=x&state=ab12&nonce=cd34"),
              "accounts.google.com");
    EXPECT_EQ(link_for_sentence("HTTP://192.168.8.1:8080/cgi-bin/luci"), "192.168.8.1");
    // Mail and phone links have no host, so they are shown whole.
    EXPECT_EQ(link_for_sentence("mailto:crew@example.org"), "mailto:crew@example.org");
    EXPECT_EQ(link_for_sentence("tel:+15551234567"), "tel:+15551234567");
}

TEST(UrlRules, HttpScopeIsHttpsWithAHost)
{
    // The scheme is compared without regard to case and a port is allowed. Plain http is refused
    // even for an address on the local network, unlike in the shell-open rule above.
    EXPECT_TRUE(check_https_scope("https://api.quorbit.com/stable/latest.json"));
    EXPECT_TRUE(check_https_scope("HTTPS://127.0.0.1:8443/x"));
    EXPECT_FALSE(check_https_scope("http://192.168.1.20/rpc"));
    EXPECT_FALSE(check_https_scope("ftp://example.org/"));
    EXPECT_FALSE(check_https_scope("file:///etc/passwd"));
    EXPECT_FALSE(check_https_scope("https:///nohost"));
    EXPECT_FALSE(check_https_scope("//example.org/"));
    EXPECT_FALSE(check_https_scope("wss://example.org/"));
}

TEST(UrlRules, OriginSourcesMatchAsAPolicyMatchesThem)
{
    struct Case {
        const char* url;
        const char* source;
        bool match;
    };
    // A source without a port means the scheme's default, so `:443` matches and `:8443` does not.
    // `*.google.com` takes one or more labels in front: `a.b.google.com` matches, `google.com` has
    // none, and `evilgoogle.com` lacks the dot. Text that does not parse as a URL matches nothing.
    const Case cases[] = {
        {"https://accounts.google.com/signin", "https://accounts.google.com", true},
        {"https://ACCOUNTS.google.com/", "https://accounts.google.com", true},
        {"https://accounts.google.com:443/", "https://accounts.google.com", true},
        {"https://accounts.google.com:8443/", "https://accounts.google.com", false},
        {"http://accounts.google.com/", "https://accounts.google.com", false},
        {"https://accounts.google.com.evil.test/", "https://accounts.google.com", false},
        {"https://x.google.com/", "https://*.google.com", true},
        {"https://a.b.google.com/", "https://*.google.com", true},
        {"https://google.com/", "https://*.google.com", false},
        {"https://evilgoogle.com/", "https://*.google.com", false},
        {"https://x.google.com@evil.test/", "https://*.google.com", false},
        // A browser reads a backslash as "/" here: the host is evil.test, not the name after "@".
        {"https://evil.test\\@accounts.google.com/", "https://accounts.google.com", false},
        {"https://evil.test\\@x.google.com/", "https://*.google.com", false},
        {"http://127.0.0.1:8787/auth", "http://127.0.0.1:8787", true},
        {"http://127.0.0.1:8788/auth", "http://127.0.0.1:8787", false},
        {"not a url", "https://*.google.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_origin_source(c.url, c.source), c.match) << c.url << " vs " << c.source;
}

} // namespace
} // namespace qb::shell
