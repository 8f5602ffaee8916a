/*
 * Checks the Content-Security-Policy text that is built from a set of hosts and a list of script
 * hashes, and the helpers that turn hosts into origins and into the update feed's address. Most
 * tests use the fixture's invented hosts so that the expected text is fixed; one reads the hosts
 * this build is really configured with.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "embed/csp.hpp"
#include "fixture.hpp"

using namespace qb::embed;

TEST(ContentSecurityPolicy, DirectivesInOrderWithHashes)
{
    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    // The whole string is compared, so the order of directives, the order of sources and the
    // spacing all count. Directives are joined by "; " with nothing after the last, and the hashes
    // follow 'self' in script-src in the order given.
    const std::string want =
        "default-src 'self'; "
        "img-src 'self' asset: http://asset.localhost data: blob: https:; "
        "style-src 'self' 'unsafe-inline' https://css.fonts.test; "
        "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
        "font-src 'self' data: https://files.fonts.test; "
        "connect-src 'self' ipc: http://ipc.localhost https://vector.tiles.test https://osm.tiles.test "
        "https://seamarks.tiles.test https://charts.noaa.test https://basemap.usgs.test https://ienc.test "
        "https://bathy.noaa.test https://enc.noaa.test https://photon.test https://*.gapis.test "
        "https://*.goo.test https://token.gapis.test https://*.rtdb.test wss://*.rtdb.test "
        "https://auth.maker.test https://api.maker.test wss://api.maker.test https://dl.maker.test; "
        "frame-src 'self' https://auth.maker.test https://*.idauth.test https://accounts.goo.test "
        "https://*.goo.test; "
        "worker-src 'self' blob:; "
        "base-uri 'none'; "
        "form-action 'self'";
    EXPECT_EQ(content_security_policy(fixture::fixture_hosts(), hashes), want);
}

// A nonce or hash in style-src would switch its 'unsafe-inline' off, and styles that
// libraries add at run time would be dropped.
TEST(ContentSecurityPolicy, NoHashesLeaveTheBaseSourcesAndStylesCarryNoNonce)
{
    const auto csp = content_security_policy(fixture::fixture_hosts(), {});
    EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline' https://css.fonts.test; "), std::string::npos) << csp;
    // The "; " straight after 'self' is part of the searched text, so it also proves that no
    // further source follows in script-src.
    EXPECT_NE(csp.find("script-src 'self'; "), std::string::npos) << csp;
    EXPECT_EQ(csp.find("nonce"), std::string::npos) << csp;
}

// The page may reach plain-HTTP origins only through native commands: the build's own
// hosts must not open any http: origin besides the shell's two local-host ones. (A test
// build may point a host at a loopback stand-in; nothing else passes.)
TEST(ContentSecurityPolicy, ConfiguredHostsOpenNoPlainHttpOrigin)
{
    const auto csp = content_security_policy(configured_hosts(), {});
    std::istringstream words(csp);
    std::string w;
    std::vector<std::string> http;
    // Splitting at spaces leaves the semicolon on the last source of a directive, as in "blob:;"
    // from worker-src. It is cut off so that the word compares as a bare source.
    while (words >> w) {
        if (!w.empty() && w.back() == ';')
            w.pop_back();
        // The colon is part of the prefix, so "https:" and "wss:" sources do not count as plain.
        const bool plain = w.starts_with("http:") || w.starts_with("ws:");
        const bool loopback = w.starts_with("http://127.") || w.starts_with("ws://127.");
        if (plain && !loopback)
            http.push_back(w);
    }
    // The list is compared exactly, in policy order: the asset host comes from img-src and the ipc
    // host from connect-src. A second mention of either would fail too.
    EXPECT_EQ(http, (std::vector<std::string>{"http://asset.localhost", "http://ipc.localhost"})) << csp;
}

TEST(ContentSecurityPolicy, OriginForms)
{
    struct Case {
        std::string_view host;
        bool socket;
        std::string_view want;
    };
    // A bare host gets https, or wss for a socket. A host that brings its own scheme keeps its
    // level of encryption: https turns into wss and http into ws, with the port left as it is.
    const Case cases[] = {
        {"api.maker.test", false, "https://api.maker.test"},
        {"api.maker.test", true, "wss://api.maker.test"},
        {"*.rtdb.test", true, "wss://*.rtdb.test"},
        {"https://api.maker.test", true, "wss://api.maker.test"},
        {"http://127.0.0.1:8787", false, "http://127.0.0.1:8787"},
        {"http://127.0.0.1:8787", true, "ws://127.0.0.1:8787"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(origin_of(c.host, c.socket), c.want) << c.host << " socket=" << c.socket;
}

TEST(ContentSecurityPolicy, UpdateFeedOnTheDownloadHost)
{
    // The feed shares the download host, dl.maker.test in the fixture, which the policy above also
    // lists under connect-src.
    EXPECT_EQ(update_feed_url(fixture::fixture_hosts()), "https://dl.maker.test/stable/latest.json");
}
