// Version text and the feed's offer, without a network.
#include <gtest/gtest.h>

#include "update/feed.hpp"
#include "core/json.hpp"
#include "update/version.hpp"

namespace qb::update {
namespace {

// Feeds plain strings to the version and feed functions and compares what comes back. The version
// tests fix which texts count as a version and how two of them are ordered; the feed tests then
// build JSON around such texts. The answer of offered_update has two layers: an outer result that
// carries an error text when the feed is refused, and an inner optional that is empty when the
// feed is fine but offers nothing.
TEST(Version, ParsesThreeRunsOfDigitsOnly)
{
    struct Case {
        const char* text;
        std::optional<Version> want;
    };
    const Case cases[] = {
        {"1.0.119", Version{1, 0, 119}}, {" v1.0.120 ", Version{1, 0, 120}}, {"V2.10.3", Version{2, 10, 3}},
        {"1.0", std::nullopt},           {"1.0.120-beta", std::nullopt},    {"1.0.0.1", std::nullopt},
        {"vv1.0.0", std::nullopt},       {"1..0", std::nullopt},            {"dev", std::nullopt},
        {"", std::nullopt},              {"1.0.x", std::nullopt},           {"99999999999999999999999.0.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(c.text), c.want) << c.text;
}

TEST(Version, OlderComparesNumbersInOrder)
{
    struct Case {
        const char *a, *b;
        bool older;
    };
    // Compared as text, "1.0.99" would sort after "1.0.100", so the first row passes only with
    // numeric comparison. Text that does not parse, on either side, makes the answer false.
    const Case cases[] = {
        {"1.0.99", "1.0.100", true}, {"1.0.119", "1.0.120", true}, {"1.0.119", "v1.0.119", false},
        {"1.0.120", "1.0.119", false}, {"1.0.119", "1.1.0", true}, {"dev", "1.0.120", false},
        {"1.0.119", "1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_older_version(c.a, c.b), c.older) << c.a << " < " << c.b;
}

TEST(Feed, OffersOnlyANewerVersionForThisTargetOverHttps)
{
    const std::string sig = "untrusted comment: x\nRUQ\ntrusted comment: t\nAAA\n";
    auto feed = [&](const std::string& version, const std::string& target, const std::string& url) {
        return json{{"version", version},
                    {"notes", "n"},
                    {"files", {{target, {{"url", url}, {"signature", sig}}}}}}
            .dump();
    };
    const std::string ok = "https://dl.test/q";
    // The feed says "v1.0.120" but the offer must carry "1.0.120", so the prefix is dropped on the
    // way.
    auto r = offered_update(feed("v1.0.120", "linux-x86_64", ok), "1.0.119", "linux-x86_64");
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->version, "1.0.120");
    EXPECT_EQ((*r)->url, ok);
    EXPECT_EQ((*r)->signature, sig);

    // The star looks inside a successful result: the same version, or a feed without this target,
    // is no error, just no offer. The three checks after these have no star, because there the
    // outer result itself must fail.
    EXPECT_FALSE(*offered_update(feed("1.0.119", "linux-x86_64", ok), "1.0.119", "linux-x86_64"));
    EXPECT_FALSE(*offered_update(feed("1.0.120", "linux-aarch64", ok), "1.0.119", "linux-x86_64"));
    EXPECT_FALSE(offered_update(feed("1.0.120", "linux-x86_64", "http://dl.test/q"), "1.0.119", "linux-x86_64"));
    EXPECT_FALSE(offered_update(feed("1.0.120-rc1", "linux-x86_64", ok), "1.0.119", "linux-x86_64"));
    EXPECT_FALSE(offered_update("[1,2]", "1.0.119", "linux-x86_64"));
}

TEST(Feed, AFeedTooDeepOrWithTooManyKeysIsRefusedBeforeItIsParsed)
{
    // The brackets balance, so only the depth sets this apart from well-formed JSON.
    std::string deep = "{\"version\":\"1.0.120\",\"notes\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
    auto r = offered_update(deep, "1.0.119", "linux-x86_64");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The update feed is nested more than 64 levels deep and was not read.");

    std::string wide = "{\"version\":\"1.0.120\",\"files\":{";
    // Builds "t0":0,"t1":0 and so on, with no comma before the first. The nesting stays two levels
    // deep, so the depth limit cannot answer in place of the key limit.
    for (int i = 0; i < 200000; ++i)
        wide += (i ? ",\"t" : "\"t") + std::to_string(i) + "\":0";
    wide += "}}";
    r = offered_update(wide, "1.0.119", "linux-x86_64");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The update feed holds more than 10000 keys and was not read.");
    EXPECT_EQ(trusted_comment_for("1.0.120", "linux-x86_64"), "quaybright 1.0.120 linux-x86_64");
}

} // namespace
} // namespace qb::update
