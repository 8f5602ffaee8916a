#pragma once
// Serves the embedded web files to the web view: lookup by path, brotli decompression
// per request, content types, and for the HTML document the content security policy.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.hpp"
#include "embed/csp.hpp"

namespace qb::embed {

// One file of the built page, compressed with brotli, keyed by its URL path ("/index.html").
struct EmbeddedFile {
    std::string_view path;
    std::span<const std::uint8_t> brotli;
};

// The table compiled into the executable (library qb_embedded), and the CSP sources of
// every embedded script ("'sha256-…'"), computed at build time from the uncompressed bytes.
std::span<const EmbeddedFile> embedded_files();
std::span<const std::string_view> embedded_script_hashes();

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::map<std::string, std::string> headers; // e.g. Content-Security-Policy
};

// The whole of a brotli stream, decompressed.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

// Content type by file extension; "application/octet-stream" for an unknown one.
std::string_view content_type_for(std::string_view path);

class FileServer {
public:
    // `hosts` defaults to the build's configured hosts.
    FileServer(std::span<const EmbeddedFile> files, std::span<const std::string_view> script_hashes,
               CspHosts hosts = configured_hosts());

    // Answers a URL path ("/index.html", "/assets/x.js", "/some/deep/link"). Lookup: one
    // trailing "/" removed, then the exact path, path + ".html", path + "/index.html",
    // and finally "/index.html". 404 only when even that is missing; 500 when a file's
    // stored bytes do not decompress.
    Response serve(std::string_view path) const;

    // The table entry a path resolves to under the rules above, or nullptr.
    const EmbeddedFile* resolve(std::string_view path) const;

private:
    const EmbeddedFile* find(std::string_view path) const;

    std::unordered_map<std::string_view, const EmbeddedFile*> m_by_path;
    std::span<const std::string_view> m_hashes;
    CspHosts m_hosts;
};

} // namespace qb::embed
