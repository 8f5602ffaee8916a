#include <gtest/gtest.h>

#include <string>

#include "text/json_text.hpp"
#include "text/utf8.hpp"

namespace {

using qb::json;
using qb::text::write_json;

std::string library_dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

TEST(JsonText, WritesWhatTheLibraryWrites)
{
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls.push_back(static_cast<char>(c));
    controls += "\x7F\"\\/";
    // A long valid string with something to escape at every offset of an eight-byte word.
    std::string long_text;
    for (int i = 0; i < 300; ++i)
        long_text += std::string(static_cast<std::size_t>(i % 11), 'a') + "\xC3\xA9\"\n\\\x01\xF0\x9F\x98\x80";
    const json cases[] = {
        json(nullptr),
        json(true),
        json(0),
        json(-17),
        json(18446744073709551615ull),
        json(0.1),
        json(1e300),
        json(""),
        json("plain"),
        json(controls),
        json("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"),
        json(long_text),
        json(std::string("nul\0inside", 10)),
        json("broken \xC3( \xFF and \xED\xA0\x80"), // invalid UTF-8: the library's replacement
        json::array(),
        json::object(),
        json::array({1, "two", nullptr, json::array({json::object()})}),
        json{{"status", 200}, {"body", long_text}, {"headers", {{"content-type", "text/plain"}, {"x\"y", "\t"}}}},
        json{{"z", 1}, {"a", 2}}, // keys keep their order
        json{{"ke\xFFy", "v"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write_json(c), library_dump(c)) << library_dump(c).substr(0, 80);
}

TEST(JsonText, ALargeDecodedBodyIsWrittenAsTheLibraryWritesIt)
{
    std::string body;
    for (int i = 0; body.size() < 300000; ++i)
        body += "{\"id\":" + std::to_string(i) + ",\"name\":\"salle d\xE2\x80\x99" "eau\",\"t\":\"21.5 \xC2\xB0" "C\"}\r\n\t";
    body += "\xC3"; // a cut sequence at the very end, as a truncated answer has
    const json answer{{"ok", {{"status", 200}, {"body", qb::text::utf8::sanitize(body)}}}};
    EXPECT_EQ(write_json(answer), library_dump(answer));
}

} // namespace
