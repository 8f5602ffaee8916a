/*
 * Answers page requests from files embedded as brotli streams. `serve` has `resolve` pick a file
 * through `find`, unpacks it with `brotli_decompress`, names its type with `content_type_for` and
 * adds the content security policy to HTML. Failures become a 404 or 500 response with a plain
 * text body. The lookup table is filled in the constructor and only read afterwards; it points
 * into the caller's file list, which must outlive the server.
 */
#include "embed/file_server.hpp"

#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

namespace qb::embed {

namespace {

struct BrotliDecoderDeleter {
    void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

constexpr std::string_view kDocumentType = "text/html";

// `suffix` must be given in lower case, since only `s` is lowered: "LOGO.PNG" matches ".png".
bool ends_with_ci(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    const auto tail = s.substr(s.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

} // namespace

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed)
{
    std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        return fail("The brotli decoder could not be created.");

    std::string out;
    std::array<std::uint8_t, 64 * 1024> chunk{};
    const std::uint8_t* next_in = compressed.data();
    std::size_t avail_in = compressed.size();
    for (;;) {
        // Each round reuses the chunk from its start, while `next_in` and `avail_in` carry on
        // where the decoder stopped. A file of 150000 bytes comes out as 65536, 65536 and 18928.
        std::uint8_t* next_out = chunk.data();
        std::size_t avail_out = chunk.size();
        const auto rc = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out,
                                                      nullptr);
        // Appended before the result is looked at, because the successful last round can bring
        // bytes too.
        out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - avail_out);
        if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
            if (avail_in != 0)
                return fail("The embedded file has bytes after its brotli stream.");
            return out;
        }
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // All the input was given at the start, so a wish for more means the stream ended early;
        // empty input ends here as well.
        if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return fail("The embedded file's brotli stream is cut short.");
        return fail(std::string("The embedded file is not valid brotli (")
                    + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())) + ").");
    }
}

std::string_view content_type_for(std::string_view path)
{
    // Module scripts are refused by the web view unless they come with a JavaScript type,
    // so .mjs (the map renderer's worker) must map like .js.
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {".html", kDocumentType},
        {".htm", kDocumentType},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
        {".xml", "application/xml"},
        {".pbf", "application/x-protobuf"},
        {".mp3", "audio/mpeg"},
        {".wav", "audio/wav"},
    };
    const auto slash = path.rfind('/');
    const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto& [ext, type] : kTypes)
        if (ends_with_ci(name, ext))
            return type;
    return "application/octet-stream";
}

FileServer::FileServer(std::span<const EmbeddedFile> files, std::span<const std::string_view> script_hashes,
                       CspHosts hosts)
    : m_hashes(script_hashes)
    , m_hosts(std::move(hosts))
{
    m_by_path.reserve(files.size());
    // `f` is a reference, so the address stored is that of the caller's element and not of a loop
    // copy. If a path occurs twice, `emplace` keeps the first.
    for (const auto& f : files)
        m_by_path.emplace(f.path, &f);
}

const EmbeddedFile* FileServer::find(std::string_view path) const
{
    const auto it = m_by_path.find(path);
    return it == m_by_path.end() ? nullptr : it->second;
}

const EmbeddedFile* FileServer::resolve(std::string_view request) const
{
    // The web view hands over the URL's path; a query or fragment never names a file.
    std::string path(request.substr(0, request.find_first_of("?#")));
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    // "/" becomes empty here, which lets the "/index.html" candidate below match it; "/help/" is
    // looked up like "/help".
    if (path.back() == '/')
        path.pop_back();

    if (const auto* f = find(path))
        return f;
    if (const auto* f = find(path + ".html"))
        return f;
    if (const auto* f = find(path + "/index.html"))
        return f;
    // Deep links ("/vessel/abc") are routes of the single-page app: answer the document.
    return find("/index.html");
}

Response FileServer::serve(std::string_view path) const
{
    Response r;
    // Null only if the file set has no "/index.html", since `resolve` falls back to it: an unknown
    // path gets the document, not a 404.
    const auto* file = resolve(path);
    if (!file) {
        r.status = 404;
        r.content_type = "text/plain";
        r.body = "Not found";
        return r;
    }

    // Unpacked anew for each request; nothing is cached here.
    auto bytes = brotli_decompress(file->brotli);
    if (!bytes) {
        r.status = 500;
        r.content_type = "text/plain";
        r.body = bytes.error();
        return r;
    }

    // The type comes from the file found, not from the request: "/vessel/abc" has no extension but
    // is answered with "/index.html", so it is text/html and gets the policy.
    r.content_type = content_type_for(file->path);
    r.body = std::move(*bytes);
    if (r.content_type == kDocumentType)
        r.headers.emplace("Content-Security-Policy", content_security_policy(m_hosts, m_hashes));
    return r;
}

} // namespace qb::embed
