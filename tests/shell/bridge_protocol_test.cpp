/*
 * Checks the text protocol between the page and the native side: calls come in as JSON that must
 * carry a token, and answers, events and the startup script go out as text that must keep its data
 * intact. The parsing tests also fix which refusal wins when a message is wrong in several ways.
 * The rest covers fresh tokens, listener ids and the characters allowed in event names.
 */
#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"

namespace qb::shell {
namespace {

// The raw literals below repeat this value, so both must change together.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

TEST(BridgeProtocol, ReadsOnlyMessagesCarryingTheToken)
{
    auto ok = parse_bridge_message(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"local_ipv4s","args":{"a":1}})", kToken);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(ok->cmd, "local_ipv4s");
    EXPECT_EQ(ok->args, json({{"a", 1}}));

    auto no_args = parse_bridge_message(R"({"token":"0123456789abcdef0123456789abcdef","cmd":"x"})", kToken);
    ASSERT_TRUE(no_args);
    // Missing args are read as an empty object, not as null.
    EXPECT_EQ(no_args->args, json::object());

    // Each of these gets the same sentence, so a caller cannot tell a missing token from a wrong
    // one or from broken JSON. The array holds the right token but is not an object with a "token"
    // key.
    const char* refused[] = {
        R"({"cmd":"local_ipv4s","args":{}})",
        R"({"token":"nope","cmd":"local_ipv4s","args":{}})",
        R"({"token":0,"cmd":"local_ipv4s"})",
        R"(["0123456789abcdef0123456789abcdef","local_ipv4s"])",
        "not json",
        "",
    };
    for (const char* m : refused) {
        auto r = parse_bridge_message(m, kToken);
        ASSERT_FALSE(r) << m;
        EXPECT_EQ(r.error(), refused_caller_sentence()) << m;
    }
    // An empty token (a bridge that failed to draw one) accepts nothing.
    EXPECT_FALSE(parse_bridge_message(R"({"token":"","cmd":"x"})", ""));
    // The right token does not make up for an empty command.
    EXPECT_FALSE(parse_bridge_message(R"({"token":"0123456789abcdef0123456789abcdef","cmd":""})", kToken));
}

TEST(BridgeProtocol, RefusesBeforeParsingAndLimitsDepth)
{
    // Leaves the object open after "args":, so each case adds a value and the closing brace.
    const std::string with_token = std::string(R"({"token":")") + kToken + R"(","cmd":"x","args":)";
    // nested(3) gives "[[[]]]", three levels deep.
    auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    // The message's own "token", "cmd" and "args" are keys too.
    auto keys = [](std::size_t n) {
        // keys(2) gives {"h0":"v","h1":"v"}.
        std::string s = "{";
        for (std::size_t i = 0; i < n; ++i)
            s += (i ? ",\"h" : "\"h") + std::to_string(i) + "\":\"v\"";
        return s + "}";
    };
    // Without the token at the very start, even valid JSON or very deep text gets the caller's
    // refusal, so that check comes before depth and decoding. The outer object is one level:
    // nested(kMaxMessageDepth - 1) just fits and one more is too deep. The message's own three
    // keys count, so keys(kMaxMessageKeys - 3) just fits. In the last case the body alone uses up
    // the byte limit, and the text around it goes over.
    struct Case {
        std::string name;
        std::string text;
        std::string error; // "" when the message is read
    } cases[] = {
        {"token-less text nested 100,000 deep", R"({"cmd":"x","args":)" + nested(100000) + "}",
         refused_caller_sentence()},
        {"deep text before the token", "[" + nested(100000) + R"(,{"token":")" + kToken + "\"}]",
         refused_caller_sentence()},
        {"token written second", std::string(R"({"cmd":"x","token":")") + kToken + "\"}", refused_caller_sentence()},
        {"a longer token that starts with ours", std::string(R"({"token":")") + kToken + R"(0","cmd":"x"})",
         refused_caller_sentence()},
        {"token-less lone surrogate", R"({"cmd":"x","args":{"n":"\ud800"}})", refused_caller_sentence()},
        {"with the token, nested 100,000 deep", with_token + nested(100000) + "}", too_deep_sentence()},
        {"with the token, 65 levels in all", with_token + nested(kMaxMessageDepth) + "}", too_deep_sentence()},
        {"with the token, 64 levels in all", with_token + nested(kMaxMessageDepth - 1) + "}", ""},
        {"brackets inside strings do not count", with_token + R"({"s":")" + std::string(500, '[') + R"(\"{{"}})", ""},
        {"a lone surrogate, as a cut name sends it", with_token + R"({"name":"Sea \ud83c"}})", unreadable_call_sentence()},
        {"a surrogate pair is fine", with_token + R"({"name":"Sea \ud83c\udf0a"}})", ""},
        {"with the token, 200,000 keys", with_token + keys(200000) + "}", too_many_keys_sentence()},
        {"with the token, as many keys as allowed", with_token + keys(kMaxMessageKeys - 3) + "}", ""},
        {"with the token, one key more", with_token + keys(kMaxMessageKeys - 2) + "}", too_many_keys_sentence()},
        {"with the token, a text longer than allowed",
         with_token + R"({"body":")" + std::string(kMaxMessageBytes, 'a') + R"("}})", too_long_sentence()},
    };
    for (const auto& c : cases) {
        auto r = parse_bridge_message(c.text, kToken);
        if (c.error.empty()) {
            EXPECT_TRUE(r) << c.name << ": " << r.error();
        } else {
            // Stops here if the message was read, since error() has a meaning only for a refusal.
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
    // If the two sentences were equal, the cases above could not tell an unreadable call from a
    // refused caller.
    EXPECT_NE(unreadable_call_sentence(), refused_caller_sentence());
}

TEST(BridgeProtocol, AnswersCarryResultsAndSentencesUnchanged)
{
    // A result travels under "ok" and a failure under "err"; a null result still has its "ok" key.
    EXPECT_EQ(answer_text(json::array({"10.0.0.2"})), R"({"ok":["10.0.0.2"]})");
    EXPECT_EQ(answer_text(json(nullptr)), R"({"ok":null})");
    const std::string sentence = "Couldn\u2019t reach 192.168.1.20 \u2014 no answer in 8 seconds.";
    EXPECT_EQ(json::parse(answer_text(fail(sentence)))["err"], sentence);
    // Bytes from a device that are not UTF-8 must not break the answer.
    auto mangled = json::parse(answer_text(json(std::string("ok\xff"))));
    // The single stray byte becomes U+FFFD, the replacement character, which is EF BF BD in UTF-8.
    EXPECT_EQ(mangled["ok"], "ok\xEF\xBF\xBD");
}

TEST(BridgeProtocol, EventScriptPassesNameAndPayloadAsData)
{
    const std::uint32_t ids[] = {3, 7};
    // A closing script tag, a double quote and the line separator U+2028 could each break out of
    // carelessly built script text.
    json payload = {{"k", "</script><script>alert(1)</script>"}, {"vid", "v\"1\u2028"}};
    std::string script = event_script("shelly-local-event", ids, payload);
    // The guard before && makes the script do nothing on a page where the dispatcher is not
    // defined yet.
    const std::string prefix = "window.__QB_IPC_DISPATCH__&&window.__QB_IPC_DISPATCH__(";
    ASSERT_TRUE(script.starts_with(prefix));
    ASSERT_TRUE(script.ends_with(");"));
    // The argument list is exactly three JSON values: parse them back as one array.
    std::string args = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // Brackets around the arguments turn them into one JSON array. A payload that escaped its
    // quotes would fail to parse or give different values.
    json back = json::parse("[" + args + "]");
    EXPECT_EQ(back, json::array({"shelly-local-event", json::array({3, 7}), payload}));
}

TEST(BridgeProtocol, StartupScriptCallsTheBridgeWithTokenAndArch)
{
    // The quote inside the token shows that it is escaped as a string literal and not pasted in.
    std::string s = bridge_user_script("tok\"en", "x86_64");
    EXPECT_TRUE(s.starts_with("(" + std::string(bridge_script_function()) + ")("));
    EXPECT_TRUE(s.ends_with(R"(("tok\"en","x86_64");)"));
}

TEST(BridgeProtocol, TokensAreFreshHex)
{
    auto a = new_bridge_token();
    auto b = new_bridge_token();
    ASSERT_TRUE(a && b);
    // 32 hex digits carry 16 bytes.
    EXPECT_EQ(a->size(), 32u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(BridgeProtocol, ListenersAreKeptPerEventAndNeverReuseAnId)
{
    EventListeners l;
    auto a = l.listen("flood-alarm");
    auto b = l.listen("flood-alarm");
    auto c = l.listen("nmea-data");
    // Ids come back in the order in which they were handed out.
    EXPECT_EQ(std::vector<std::uint32_t>(l.ids("flood-alarm").begin(), l.ids("flood-alarm").end()),
              (std::vector<std::uint32_t>{a, b}));
    l.unlisten("flood-alarm", a);
    l.unlisten("nmea-data", a); // another event's id: nothing happens
    EXPECT_EQ(l.ids("flood-alarm").size(), 1u);
    EXPECT_EQ(l.ids("nmea-data").size(), 1u);
    // Drops the listeners of every event but must not restart the numbering, as the last check
    // shows.
    l.clear();
    EXPECT_TRUE(l.ids("flood-alarm").empty());
    auto d = l.listen("nmea-data");
    EXPECT_GT(d, c); // an id from before a reload never answers for a new listener
}

TEST(BridgeProtocol, EventNames)
{
    for (const char* ok : {"flood-alarm", "oauth://url", "nmea-data", "qb_e2e/tick"})
        EXPECT_TRUE(is_valid_event_name(ok)) << ok;
    // Refused are an empty name, a space, the quote and brackets that could end a script string,
    // and a letter outside ASCII (the two bytes of an accented e). The accepted names show that
    // "-", "_", ":" and "/" are allowed.
    for (const char* bad : {"", "a b", "x');alert(1)//", "caf\xc3\xa9"})
        EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

} // namespace
} // namespace qb::shell
