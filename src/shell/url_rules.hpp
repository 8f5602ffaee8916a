#pragma once
// Which addresses the shell lets the page reach, in one place so each rule can be tested
// without a window.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qb::shell {

// The origin the embedded page is served from, through the shell's own URI scheme.
inline constexpr std::string_view kEmbeddedScheme = "qb";
inline constexpr std::string_view kEmbeddedOrigin = "qb://localhost";
inline constexpr std::string_view kStartUrl = "qb://localhost/index.html";

// True for a URL of the embedded origin: scheme "qb", authority exactly "localhost"
// (no user part, no port), letter case ignored.
bool is_embedded_origin(std::string_view url);

// Shell open hands a URL to the desktop's default handler. Only web, mail and telephone
// links qualify; anything that could name a file or a program is refused.
Result<std::string> check_shell_open_url(std::string_view url);

// How a sentence names a link it could not open: a web link by its host alone, since its
// path and query may carry a sign-in's state and codes and run to hundreds of characters;
// a mail or telephone link as it is.
std::string link_for_sentence(std::string_view url);

// The HTTP plug-in's scope, "https://*/*": an https URL with a host.
Result<std::string> check_https_scope(std::string_view url);

// The parts of an absolute URL the rules compare, lower-cased; nothing when it does not
// parse as scheme://host[:port]...
struct UrlOrigin {
    std::string scheme;
    std::string host;
    int port = -1; // the scheme's default when the URL names none
};
std::optional<UrlOrigin> url_origin(std::string_view url);

// Whether `url` falls under a policy source of the form "https://host", "https://*.host"
// or "scheme://host:port", as a frame-src source is matched.
bool matches_origin_source(std::string_view url, std::string_view source);

} // namespace qb::shell
