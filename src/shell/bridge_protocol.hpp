#pragma once
// The bridge between the page and the shell, apart from WebKit: the message format, the
// answers, the event delivery script and the listener registry (see bridge.js).
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qb::shell {

inline constexpr std::string_view kMessageHandlerName = "qb";

struct BridgeCall {
    std::string cmd;
    json args;
};

// How deep the values of a page message may nest, how many object keys it may hold in all
// and how long its text may be. No call of the page comes near any of them; the header
// list of a LAN request, the longest, is cut at a thousand.
inline constexpr std::size_t kMaxMessageDepth = 64;
inline constexpr std::size_t kMaxMessageKeys = 10000;
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;

// Reads one page message; refuses one that does not begin with the bridge token (it came
// from elsewhere than our injected script) before parsing it, then one longer than
// kMaxMessageBytes, nested deeper than kMaxMessageDepth or holding more than
// kMaxMessageKeys keys, one whose text cannot be read, or one without a command name.
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view token);

std::string refused_caller_sentence();
std::string unreadable_call_sentence();
std::string too_deep_sentence();
std::string too_many_keys_sentence();
std::string too_long_sentence();

// The reply texts the injected script reads.
std::string answer_text(const Result<json>& result);
std::string answer_text(Result<json>&& result);

// The script that hands one event to the page's listeners `ids`.
std::string event_script(std::string_view event, std::span<const std::uint32_t> ids,
                         const json& payload);

// The injected start-up script: bridge.js called with the token and the architecture.
std::string bridge_user_script(std::string_view token, std::string_view arch);
std::string_view bridge_script_function();

// 32 hex digits from the system's random source.
Result<std::string> new_bridge_token();

// Event names as the page may listen to them: letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// Listener ids by event, for one page load; main thread only.
class EventListeners {
public:
    std::uint32_t listen(std::string_view event);
    void unlisten(std::string_view event, std::uint32_t id);
    std::span<const std::uint32_t> ids(std::string_view event) const;
    void clear() { m_by_event.clear(); }

private:
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> m_by_event;
    std::uint32_t m_next = 1;
};

} // namespace qb::shell
