#pragma once
// libcurl as every native HTTP door uses it (the LAN request, the HTTP plug-in): owners of
// its handles, its one global set-up, the reader of the header blocks a transfer hands
// over, the body collector and the limits on what is kept.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

namespace qb::net {

// The HTTP plug-in keeps at most this much of an answer's body.
inline constexpr std::size_t kMaxFetchBody = 32u << 20; // 32 MiB
// lan_http_request holds a device's whole answer in memory too, under the same limit: a
// device that sends more fails the request instead of growing the application without end.
inline constexpr std::size_t kMaxLanBody = kMaxFetchBody;
// Headers the page may add to one LAN request.
inline constexpr std::size_t kMaxRequestHeaders = 1000;

struct CurlEasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// libcurl's global set-up is not thread-safe; it runs once, before the first handle.
void init_curl_once();

// A fresh transfer handle after the global set-up, or null when libcurl could not make one.
CurlEasy make_easy();

// Appends one line to a list; false when out of memory (the list is then unchanged).
bool append(CurlSlist& list, const std::string& line);

// Builds a list at a kept tail: curl_slist_append walks the whole list for every line, so a
// long list built with it costs quadratic time.
class SlistBuilder {
public:
    // False when out of memory (the list is then unchanged).
    bool append(const std::string& line);
    curl_slist* get() const { return m_list.get(); }

private:
    CurlSlist m_list;
    curl_slist* m_tail = nullptr; // owned through m_list
};

// libcurl hands the header callback every line of every header block it reads, interim
// 1xx answers included; only the last block is the answer's. The reader keeps the field
// lines of the block being read (line ends removed; trailers, which come after the body,
// join the final block) and the block's status code.
class HeaderBlockReader {
public:
    void on_line(std::string_view line);
    // CURLOPT_HEADERFUNCTION, with the reader as CURLOPT_HEADERDATA.
    static std::size_t on_curl_header(char* data, std::size_t size, std::size_t count, void* reader);

    // Field lines as sent, obsolete folded continuations included.
    const std::vector<std::string>& lines() const { return m_lines; }
    int status() const { return m_status; }
    // The blank line that ends a final (not 1xx) block has been read: the body follows.
    bool head_done() const { return m_head_done; }
    // The value of the block's first Content-Type field, when it is visible ASCII.
    std::optional<std::string> content_type() const;

private:
    std::vector<std::string> m_lines;
    int m_status = 0;
    bool m_head_done = false;
};

struct HeaderField {
    std::string_view name;  // as sent, up to the first colon
    std::string_view value; // without optional white space around it
};

// Splits a field line at its first colon; nothing for a line without one.
std::optional<HeaderField> split_field(std::string_view line);

// A folded continuation starts with a space or a tab.
bool is_continuation(std::string_view line);

// Visible ASCII, spaces and tabs only: the header values that are kept as text.
bool is_visible_ascii_or_tab(std::string_view s);

// Collects the body, up to `limit` bytes; a longer body aborts the transfer. Given the
// transfer's handle in `easy`, a body whose length is announced is held in one buffer from
// its first piece, instead of one regrown by doubling (which holds the old and the new buffer
// at once while it copies). The buffer has a quarter more room than the body: the answer to
// the page is written in it (text::write_json), and escaping a JSON body lengthens it by
// about a sixth. Room never written to takes no memory.
struct BodyCollector {
    std::string body;
    std::size_t limit = static_cast<std::size_t>(-1);
    bool too_large = false;
    CURL* easy = nullptr;

    // CURLOPT_WRITEFUNCTION, with the collector as CURLOPT_WRITEDATA.
    static std::size_t on_curl_body(char* data, std::size_t size, std::size_t count, void* collector);
};

} // namespace qb::net
