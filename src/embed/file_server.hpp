#pragma once
// Serves the embedded web files to the web view: lookup by path, brotli decompression
// per request, content types, and for the HTML document a fresh style nonce and the
// content security policy.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qb::embed {

// One file of the built page, compressed with brotli, keyed by its URL path ("/index.html").
struct EmbeddedFile {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
};

// The table compiled into the executable, and the CSP sources of every embedded script
// ("'sha256-…'"), computed at build time from the uncompressed bytes.
std::span<const EmbeddedFile> embedded_files();
std::span<const std::string_view> embedded_script_hashes();

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers; // e.g. Content-Security-Policy
};

// Hosts behind the policy's outside origins: settings of the build.
struct CspHosts; // defined in csp.hpp

class FileServer {
public:
    using NonceSource = std::function<std::string()>;
    FileServer(std::span<const EmbeddedFile> files, std::span<const std::string_view> script_hashes,
               NonceSource nonce = {});
    Response serve(std::string_view path) const;

private:
    std::span<const EmbeddedFile> m_files;
    std::span<const std::string_view> m_hashes;
    NonceSource m_nonce;
};

} // namespace qb::embed
