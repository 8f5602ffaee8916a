/*
 * Splits a request's target at its first question mark and finds headers by exact comparison with
 * a lower-case name.
 */
#include "net/http_request.hpp"

namespace qb::net {

std::string_view HttpRequest::path() const
{
    std::string_view t = target;
    // Without a "?" find() gives npos, so substr() returns the whole target.
    return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const
{
    std::string_view t = target;
    auto q = t.find('?');
    return q == std::string_view::npos ? std::string_view{} : t.substr(q + 1);
}

const std::string* HttpRequest::header(std::string_view lower_name) const
{
    for (const auto& [name, value] : headers)
        if (name == lower_name)
            return &value;
    return nullptr;
}

} // namespace qb::net
