#pragma once
// One request as the HTTP/1.1 server hands it to a handler.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qb::net {

struct HttpRequest {
    std::string method; // as sent: methods are case-sensitive
    std::string target; // as sent
    // Names lower-cased, values with surrounding blanks trimmed, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;      // kept only by a server whose `keep_body_bytes` is not 0
    std::string remote_ip; // the caller's IPv4 address, dotted decimal

    std::string_view path() const;  // the target up to "?"
    std::string_view query() const; // after the first "?", "" when there is none
    // The first value of a header (name in lower case), or nullptr.
    const std::string* header(std::string_view lower_name) const;
};

} // namespace qb::net
