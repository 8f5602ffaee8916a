#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "text/json_text.hpp"
#include "text/json_text_paths.hpp"
#include "text/utf8.hpp"

namespace qb::text {
void PrintTo(EscapePath p, std::ostream* os) { *os << (p == EscapePath::Wide ? "Wide" : "Bytewise"); }
} // namespace qb::text

namespace {

using qb::json;
using qb::text::EscapePath;
using qb::text::write_json;
using qb::text::write_json_by;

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

// The consuming writer escapes long text by one of two paths, chosen by the processor; each
// test of it runs on both, so the one this machine would not take is covered as well.
class JsonTextByPath : public testing::TestWithParam<EscapePath> {
protected:
    void SetUp() override
    {
        if (GetParam() == EscapePath::Wide && !qb::text::wide_escapes_available())
            GTEST_SKIP() << "this processor has no SSSE3";
    }
    std::string write(json&& value) { return write_json_by(std::move(value), GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Paths, JsonTextByPath, testing::Values(EscapePath::Wide, EscapePath::Bytewise),
                         [](const testing::TestParamInfo<EscapePath>& p) {
                             return p.param == EscapePath::Wide ? std::string("Wide") : std::string("Bytewise");
                         });

// The consuming writer builds the text in the longest string's own buffer, escaping it from
// the back; whatever the string holds and wherever it sits, the text must be the library's.
TEST_P(JsonTextByPath, WritingInTheLongestStringsBufferGivesTheSameText)
{
    std::string plain(100000, 'a');
    std::string json_like;
    for (int i = 0; json_like.size() < 100000; ++i)
        json_like += "{\"id\":" + std::to_string(i) + ",\"n\":\"d\xE2\x80\x99" "eau \\u2019\",\"c\":\"\x01\t\"},";
    std::string escapes_only;
    for (int i = 0; escapes_only.size() < 100000; ++i)
        escapes_only += "\"\\\x01\n";
    std::string broken = plain + "\xFF";
    const std::pair<const char*, json> cases[] = {
        {"plain body in an answer", json{{"ok", {{"status", 200}, {"body", plain}, {"headers", json::object()}}}}},
        {"JSON body in an answer", json{{"ok", {{"status", 200}, {"body", json_like}, {"headers", {{"a", "b"}}}}}}},
        {"every byte escaped", json{{"ok", {{"body", escapes_only}}}}},
        {"last member", json{{"status", 200}, {"headers", {{"x", "\"y\""}}}, {"body", json_like}}},
        {"in an array", json::array({1, json_like, "tail"})},
        {"longest of two", json{{"ok", {{"a", plain}, {"b", json_like + json_like}}}}},
        {"string alone (too little before it)", json(json_like)},
        {"near the start", json::array({json_like})},
        {"invalid UTF-8", json{{"ok", {{"body", broken}}}}},
        {"short strings only", json{{"ok", {{"status", 200}, {"body", "tiny \"x\""}}}}},
    };
    for (const auto& [name, value] : cases) {
        json consumed = value;
        EXPECT_EQ(write(std::move(consumed)), library_dump(value)) << name;
    }
}

// Long text is escaped in groups of bytes, with what is left over at its start written one
// byte at a time: every length around a group's size, with quotes, backslashes and controls
// falling at every place in a group, must still give the library's text.
TEST_P(JsonTextByPath, EveryLeftOverAndEveryPlaceInAGroupGivesTheSameText)
{
    const char alphabet[] = {'a', '"', '\\', '\x01', 'b', '\n', '"', 'c', 'd', '\x1F', '\\', 'e', '"', 'f', 'g'};
    std::string base;
    std::uint32_t seed = 12345;
    while (base.size() < 70000) {
        seed = seed * 1103515245u + 12345u;
        // Runs without any control as well, so that groups take the wide path too.
        const bool plain_run = (seed >> 20) % 4 == 0;
        for (int k = 0; k < 24; ++k) {
            seed = seed * 1103515245u + 12345u;
            char c = alphabet[(seed >> 16) % sizeof alphabet];
            if (plain_run && static_cast<unsigned char>(c) < 0x20)
                c = 'z';
            base += c;
        }
    }
    for (std::size_t extra = 0; extra < 17; ++extra) {
        const std::string text = base + std::string(extra, '"');
        const json value{{"ok", {{"status", 200}, {"body", text}}}};
        json consumed = value;
        EXPECT_EQ(write(std::move(consumed)), library_dump(value)) << extra;
    }
}

TEST_P(JsonTextByPath, ALongBodyWithRoomIsWrittenWhereItIs)
{
    std::string body;
    body.reserve(250000);
    while (body.size() < 150000)
        body += "{\"t\":\"21.5\"},";
    const std::string expected = library_dump(json{{"ok", {{"status", 200}, {"body", body}}}});
    const char* buffer = body.data();
    json answer = json::object();
    answer["ok"] = json::object();
    answer["ok"]["status"] = 200;
    answer["ok"]["body"] = std::move(body);
    const std::string text = write(std::move(answer));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.data(), buffer); // no second buffer as large as the body
}

} // namespace
