#include "shell/bridge_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <sys/random.h>

#include "text/json_shape.hpp"
#include "text/json_text.hpp"

namespace qb::shell {

namespace {

// Results may carry bytes from outside (a device's answer); they are never allowed to
// abort the answer, so invalid UTF-8 becomes U+FFFD. A long body is copied in runs.
std::string dump(const json& j) { return text::write_json(j); }

} // namespace

std::string refused_caller_sentence()
{
    return "Only the Quaybright page itself may call the native side.";
}

std::string unreadable_call_sentence()
{
    return "The text of this call could not be read: it holds a broken character "
           "(half of a UTF-16 pair).";
}

std::string too_deep_sentence()
{
    return "This call could not be read: its arguments are nested more than " +
           std::to_string(kMaxMessageDepth) + " levels deep.";
}

std::string too_many_keys_sentence()
{
    return "This call could not be read: its arguments hold more than " + std::to_string(kMaxMessageKeys) +
           " keys.";
}

std::string too_long_sentence()
{
    return "This call could not be read: it is longer than " + std::to_string(kMaxMessageBytes >> 20) + " MiB.";
}

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token)
{
    // The injected script writes the token first and without spaces. Anything else is
    // refused before it is parsed, so nothing a frame without the token sends (a text
    // nested a hundred thousand deep, say) ever reaches the parser.
    if (token.empty() || !text.starts_with("{\"token\":\"" + std::string(token) + "\""))
        return fail(refused_caller_sentence());
    if (text.size() > kMaxMessageBytes)
        return fail(too_long_sentence());
    // Parsed values are later walked and written out recursively: a depth limit keeps
    // those walks shallow. A key limit keeps the ordered objects' key search short.
    if (auto problem = text::json_shape_problem(text, {kMaxMessageDepth, kMaxMessageKeys}))
        return fail(*problem == text::JsonShapeProblem::TooDeep ? too_deep_sentence() : too_many_keys_sentence());
    json msg = json::parse(text, nullptr, false);
    // JSON.stringify always writes valid JSON, except that a lone UTF-16 surrogate (a
    // name cut in the middle of a pair) becomes an escape no UTF-8 text can hold.
    if (msg.is_discarded())
        return fail(unreadable_call_sentence());
    auto t = msg.find("token");
    if (!msg.is_object() || t == msg.end() || !t->is_string() || t->get<std::string>() != token)
        return fail(refused_caller_sentence());
    auto cmd = msg.find("cmd");
    if (cmd == msg.end() || !cmd->is_string() || cmd->get<std::string>().empty())
        return fail("The call names no command.");
    auto args = msg.find("args");
    return BridgeCall{cmd->get<std::string>(), args == msg.end() ? json::object() : std::move(*args)};
}

std::string answer_text(const Result<json>& result)
{
    if (result)
        return dump(json{{"ok", *result}});
    return dump(json{{"err", result.error()}});
}

std::string answer_text(Result<json>&& result)
{
    if (!result)
        return answer_text(result);
    // The result moves into the envelope: a large answer is written out once, not copied.
    json envelope = json::object();
    envelope["ok"] = std::move(*result);
    return text::write_json(std::move(envelope));
}

std::string event_script(std::string_view event, std::span<const std::uint32_t> ids,
                         const json& payload)
{
    json list = json::array();
    for (auto id : ids)
        list.push_back(id);
    return "window.__QB_IPC_DISPATCH__&&window.__QB_IPC_DISPATCH__(" + dump(json(std::string(event))) + "," +
           dump(list) + "," + dump(payload) + ");";
}

std::string bridge_user_script(std::string_view token, std::string_view arch)
{
    return "(" + std::string(bridge_script_function()) + ")(" + dump(json(std::string(token))) + "," +
           dump(json(std::string(arch))) + ");";
}

Result<std::string> new_bridge_token()
{
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return fail("the system's random source failed");
    std::string out;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        out += hex;
    }
    return out;
}

bool is_valid_event_name(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

std::uint32_t EventListeners::listen(std::string_view event)
{
    auto it = m_by_event.find(event);
    if (it == m_by_event.end())
        it = m_by_event.emplace(std::string(event), std::vector<std::uint32_t>{}).first;
    it->second.push_back(m_next);
    return m_next++;
}

void EventListeners::unlisten(std::string_view event, std::uint32_t id)
{
    auto it = m_by_event.find(event);
    if (it == m_by_event.end())
        return;
    std::erase(it->second, id);
    if (it->second.empty())
        m_by_event.erase(it);
}

std::span<const std::uint32_t> EventListeners::ids(std::string_view event) const
{
    auto it = m_by_event.find(event);
    if (it == m_by_event.end())
        return {};
    return it->second;
}

} // namespace qb::shell
