#include <gtest/gtest.h>

#include <string>

#include "core/events.hpp"

namespace qb {
namespace {

// The page makes the key with WebCrypto (web/shell/floodKey.ts); this is the same value made
// by an independent HMAC-SHA256, so both halves agree on the form.
constexpr const char* kHarbourKey = "753fc52679248e4060b9109154dfd3fcc739aa07ddffdf03732645365b3d2068";

TEST(FloodKeys, AReportMatchesOnlyWithItsVesselsSecret)
{
    EXPECT_EQ(flood_key_hex("wh_harbour_light_local", "v_harbour01"), kHarbourKey);
    FloodKeys keys;
    EXPECT_FALSE(keys.matches("v_harbour01", "wh_harbour_light_local")); // nothing handed yet
    ASSERT_TRUE(keys.set("v_harbour01", kHarbourKey));
    struct Case {
        const char* vid;
        const char* k;
        bool genuine;
    } cases[] = {
        {"v_harbour01", "wh_harbour_light_local", true},
        {"v_harbour01", "wh_harbour_light_locaL", false},
        {"v_harbour01", "wh_harbour_light_local ", false},
        {"v_harbour01", "", false},
        {"v_harbour02", "wh_harbour_light_local", false}, // another vessel's report
        {"", "wh_harbour_light_local", false},
        {"v_harbour01", kHarbourKey, false}, // the key itself is no secret
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys.matches(c.vid, c.k), c.genuine) << c.vid << " / " << c.k;

    // Capitals are read too; a key of any other form changes nothing; "" forgets.
    std::string upper = kHarbourKey;
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(keys.set("v_harbour01", upper));
    EXPECT_TRUE(keys.matches("v_harbour01", "wh_harbour_light_local"));
    EXPECT_FALSE(keys.set("v_harbour01", "wh_harbour_light_local"));
    EXPECT_FALSE(keys.set("v_harbour01", std::string(63, 'a') + "g"));
    EXPECT_FALSE(keys.set("", kHarbourKey));
    EXPECT_TRUE(keys.matches("v_harbour01", "wh_harbour_light_local"));
    EXPECT_TRUE(keys.set("v_harbour01", ""));
    EXPECT_FALSE(keys.matches("v_harbour01", "wh_harbour_light_local"));
}

TEST(FloodKeys, KeepsABoundedNumberOfVessels)
{
    FloodKeys keys;
    for (std::size_t i = 0; i < FloodKeys::kMaxVessels + 10; ++i)
        ASSERT_TRUE(keys.set("v" + std::to_string(i), flood_key_hex("s" + std::to_string(i), "v" + std::to_string(i))));
    EXPECT_EQ(keys.size(), FloodKeys::kMaxVessels);
    EXPECT_FALSE(keys.matches("v0", "s0")); // the oldest went
    const std::string last = std::to_string(FloodKeys::kMaxVessels + 9);
    EXPECT_TRUE(keys.matches("v" + last, "s" + last));
}

} // namespace
} // namespace qb
