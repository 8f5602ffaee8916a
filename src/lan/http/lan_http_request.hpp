#pragma once
// `lan_http_request`: one plain-HTTP exchange with a device on the vessel network, for the
// page, whose web view may not speak plain HTTP itself. It is the page's only general
// door to the LAN, so it dials only addresses the guard accepts, checks every address a
// name resolves to, pins the connection to the address it checked, follows no redirect
// and ignores any proxy set in the environment.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/command_table.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "lan/http/resolver.hpp"

namespace qb::lan {

inline constexpr std::uint64_t kDefaultLanTimeoutMs = 8000;

struct LanHttpRequest {
    std::string url;
    std::optional<std::string> method;
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    std::optional<std::uint64_t> timeout_ms;
};

struct LanHttpResponse {
    std::uint16_t status = 0;
    std::string body;                           // decoded to UTF-8
    std::map<std::string, std::string> headers; // lower-case name -> last visible-ASCII value
};

// Runs the whole exchange on the calling thread (the name lookup included). Fails with
// one sentence for the user.
Result<LanHttpResponse> lan_http_request(const LanHttpRequest& request, Resolver& resolver);

// {status, body, headers}, in that order.
json to_json(const LanHttpResponse& response);
json to_json(LanHttpResponse&& response);

// The command body: decodes the table's arguments and uses the system resolver.
Result<json> lan_http_request_command(const Args& args, CommandContext& ctx);

// Exposed for tests: the checks made before anything is sent.
bool is_valid_method_token(std::string_view method);
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

} // namespace qb::lan
