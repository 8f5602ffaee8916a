/*
 * Checks how a vessel's key is derived, stored and used to sort incoming reports. flood_key_hex
 * turns a secret and a vessel id into a hex key, FloodKeys.set stores that key under the vessel
 * id, and matches later takes the plain secret and tells whether it belongs to the stored key.
 * route_report builds on the same store: with the event name and the JSON payload it picks
 * Ordinary, Urgent or Withheld. A key has to be set before anything can match, and the last test
 * walks through the store's states before, during and after that.
 */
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
    // The secret comes first and the vessel id second, while set and matches take the vessel id
    // first. Both are strings, so swapped arguments would still compile.
    EXPECT_EQ(flood_key_hex("wh_harbour_light_local", "v_harbour01"), kHarbourKey);
    FloodKeys keys;
    EXPECT_FALSE(keys.matches("v_harbour01", "wh_harbour_light_local")); // nothing handed yet
    ASSERT_TRUE(keys.set("v_harbour01", kHarbourKey));
    // Each false row departs from the genuine pair in one respect: the case of the last letter, a
    // trailing space, an empty secret, another or empty vessel id, or the key in place of the
    // secret. So the comparison neither trims nor folds case.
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
    // The cast to unsigned char matters because toupper is undefined for negative values other
    // than EOF.
    for (auto& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(keys.set("v_harbour01", upper));
    EXPECT_TRUE(keys.matches("v_harbour01", "wh_harbour_light_local"));
    // Three refusals: text that is not hex, 64 characters whose last one is 'g' (right length,
    // wrong digit), and a well-formed key under an empty vessel id. The match after them shows
    // that a refused set leaves the earlier key in place.
    EXPECT_FALSE(keys.set("v_harbour01", "wh_harbour_light_local"));
    EXPECT_FALSE(keys.set("v_harbour01", std::string(63, 'a') + "g"));
    EXPECT_FALSE(keys.set("", kHarbourKey));
    EXPECT_TRUE(keys.matches("v_harbour01", "wh_harbour_light_local"));
    // Forgetting counts as success, so set returns true here, unlike the refusals above.
    EXPECT_TRUE(keys.set("v_harbour01", ""));
    EXPECT_FALSE(keys.matches("v_harbour01", "wh_harbour_light_local"));
}

TEST(FloodKeys, KeepsABoundedNumberOfVessels)
{
    FloodKeys keys;
    // Ten vessels more than the limit are added, and each set still returns true: a full store
    // makes room instead of refusing. The last index is kMaxVessels + 9, which is why that vessel
    // is the one looked up at the end.
    for (std::size_t i = 0; i < FloodKeys::kMaxVessels + 10; ++i)
        ASSERT_TRUE(keys.set("v" + std::to_string(i), flood_key_hex("s" + std::to_string(i), "v" + std::to_string(i))));
    EXPECT_EQ(keys.size(), FloodKeys::kMaxVessels);
    EXPECT_FALSE(keys.matches("v0", "s0")); // the oldest went
    const std::string last = std::to_string(FloodKeys::kMaxVessels + 9);
    EXPECT_TRUE(keys.matches("v" + last, "s" + last));
}

// What the events' sink does with each web-hook report, before and after the page hands the
// vessel's key and once it takes it back.
TEST(FloodKeys, RouteAReportByItsVesselsKey)
{
    // The "k" field carries the plain secret, not the derived key, so it is what matches compares.
    const json flood = {{"vid", "v_harbour01"}, {"k", "wh_harbour_light_local"}};
    const json forged = {{"vid", "v_harbour01"}, {"k", "forged_7_1234"}};
    const json shelly = {{"device", "mgt_sh_flood1"}, {"event", "flood.alarm"}, {"ip", "127.0.0.9"},
                         {"vid", "v_harbour01"}, {"k", "wh_harbour_light_local"}};
    // Only "k" differs from the genuine report, so a different route can come from nothing else.
    json shelly_forged = shelly;
    shelly_forged["k"] = "attacker";
    const json no_k = {{"vid", "v_harbour01"}};
    const json k_not_text = {{"vid", "v_harbour01"}, {"k", 42}};
    const json empty_vid = {{"vid", ""}, {"k", "forged"}};
    const json no_vid = {{"k", "forged"}};
    const json other_vessel = {{"vid", "v_harbour02"}, {"k", "forged"}};

    // The store's state when the report arrives: never given a key, holding one, emptied by
    // setting "", or emptied by clear(). The last two must route just like the first.
    enum class Keys { None, Held, Forgotten, Cleared };
    struct Case {
        Keys keys;
        const char* event;
        json payload;
        ReportRoute route;
    } cases[] = {
        {Keys::None, "flood-alarm", flood, ReportRoute::Ordinary},
        {Keys::None, "flood-alarm", forged, ReportRoute::Ordinary},
        {Keys::None, "shelly-local-event", shelly_forged, ReportRoute::Ordinary},

        {Keys::Held, "flood-alarm", flood, ReportRoute::Urgent},
        {Keys::Held, "shelly-local-event", shelly, ReportRoute::Ordinary}, // genuine, not urgent
        {Keys::Held, "flood-alarm", forged, ReportRoute::Withheld},
        {Keys::Held, "shelly-local-event", shelly_forged, ReportRoute::Withheld},
        {Keys::Held, "flood-alarm", no_k, ReportRoute::Withheld},
        {Keys::Held, "flood-alarm", k_not_text, ReportRoute::Withheld},
        {Keys::Held, "flood-alarm", other_vessel, ReportRoute::Ordinary}, // no key for it
        {Keys::Held, "flood-alarm", empty_vid, ReportRoute::Ordinary},    // the active vessel's: unknown here
        {Keys::Held, "flood-alarm", no_vid, ReportRoute::Ordinary},
        {Keys::Held, "flood-alarm", json("v_harbour01"), ReportRoute::Ordinary},
        {Keys::Held, "nmea-sentence", forged, ReportRoute::Ordinary}, // not a web-hook report

        {Keys::Forgotten, "flood-alarm", flood, ReportRoute::Ordinary},
        {Keys::Forgotten, "flood-alarm", forged, ReportRoute::Ordinary},
        {Keys::Cleared, "flood-alarm", flood, ReportRoute::Ordinary},
        {Keys::Cleared, "shelly-local-event", shelly_forged, ReportRoute::Ordinary},
    };
    // Every row gets its own store, so a key set for one row cannot change the route of the next.
    for (const auto& c : cases) {
        FloodKeys keys;
        if (c.keys != Keys::None) {
            ASSERT_TRUE(keys.set("v_harbour01", kHarbourKey));
        }
        // Forgotten and Cleared rows have had the key set above first, so they test its removal
        // and not merely a store that was empty all along.
        if (c.keys == Keys::Forgotten) {
            ASSERT_TRUE(keys.set("v_harbour01", ""));
        }
        if (c.keys == Keys::Cleared)
            keys.clear();
        // The enum is printed as its number, 0 for None up to 3 for Cleared, since it has no
        // stream output of its own.
        EXPECT_EQ(route_report(keys, c.event, c.payload), c.route)
            << static_cast<int>(c.keys) << " " << c.event << " " << c.payload.dump();
    }
}

} // namespace
} // namespace qb
