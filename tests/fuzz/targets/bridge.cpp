// The bridge's messages from the page, and the decoding of a command's arguments against
// its row's key list.
#include <string>

#include "../targets.hpp"
#include "core/command_table.hpp"
#include "shell/bridge_protocol.hpp"

// The page-side script the shell compiles in from bridge.js; no target here reads it.
std::string_view qb::shell::bridge_script_function()
{
    return {};
}

namespace qb::fuzz {

namespace {
constexpr std::string_view kToken = "fuzz-token-0123456789abcdef";
}

int bridge_message(const std::uint8_t* data, std::size_t size)
{
    auto in = text_of(data, size);
    auto call = shell::parse_bridge_message(in, kToken);
    if (call)
        (void)shell::is_valid_event_name(call->cmd);
    // The same text after the token the injected script writes first.
    std::string framed = "{\"token\":\"" + std::string(kToken) + "\"," + std::string(in);
    (void)shell::parse_bridge_message(framed, kToken);
    return 0;
}

int command_args(const std::uint8_t* data, std::size_t size)
{
    json args = json::parse(text_of(data, size), nullptr, false);
    if (args.is_discarded())
        return 0;
    static const std::vector<Command> rows = [] {
        std::vector<Command> r;
        auto sync = [](std::string_view name, std::vector<ArgSpec> keys) {
            return Command{name, Kind::Sync, std::move(keys), [](const Args&, CommandContext&) -> Result<json> { return json{}; }};
        };
        r.push_back(sync("every_kind", {
            {"text", ArgType::Text},
            {"port", ArgType::U16},
            {"count", ArgType::U64},
            {"flag", ArgType::Bool},
            {"list", ArgType::TextList},
            {"map", ArgType::Map},
        }));
        r.push_back(sync("every_kind_optional", {
            {"text", ArgType::Text, Presence::Optional},
            {"port", ArgType::U16, Presence::Optional},
            {"count", ArgType::U64, Presence::Optional},
            {"flag", ArgType::Bool, Presence::Optional},
            {"list", ArgType::TextList, Presence::Optional},
            {"map", ArgType::Map, Presence::Optional},
        }));
        r.push_back(sync("none", {}));
        return r;
    }();
    for (const auto& row : rows) {
        auto decoded = decode_args(row, args);
        if (!decoded)
            expect(!decoded.error().empty(), "a refusal says why");
    }
    return 0;
}

} // namespace qb::fuzz
