/*
 * Wraps the parts of libcurl that set up a transfer and take in its answer. make_easy() gives a
 * handle after the one-time global set-up, and the append() functions build header lists. During a
 * transfer libcurl calls the static callbacks, whose last argument carries the object to fill;
 * content_type() then searches the header lines kept so far.
 */
#include "net/curl.hpp"

#include <algorithm>
#include <mutex>

#include "core/http_text.hpp"

namespace qb::net {

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy make_easy()
{
    init_curl_once();
    return CurlEasy(curl_easy_init());
}

bool append(CurlSlist& list, const std::string& line)
{
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (!next)
        return false;
    // Without the release, reset() would free the old list, and for a non-empty one that is the
    // very head libcurl returned.
    list.release(); // the old head is now part of `next`
    list.reset(next);
    return true;
}

bool SlistBuilder::append(const std::string& line)
{
    curl_slist* node = curl_slist_append(nullptr, line.c_str());
    if (!node)
        return false;
    if (m_tail)
        m_tail->next = node;
    else
        m_list.reset(node);
    m_tail = node;
    return true;
}

void HeaderBlockReader::on_line(std::string_view line)
{
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with("\n"))
        line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new header block: an interim answer's headers are not the answer's.
        m_lines.clear();
        m_head_done = false;
        m_status = 0;
        // "HTTP/1.1 404 Not Found" builds 4, 40, 404 and stops at the space; a line without digits
        // there leaves 0.
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos)
            for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                m_status = m_status * 10 + (line[i] - '0');
        return;
    }
    if (line.empty()) {
        // The blank line after a 100 block leaves the flag false, since the real answer is still
        // to come.
        if (m_status >= 200)
            m_head_done = true;
        return;
    }
    m_lines.emplace_back(line);
}

std::size_t HeaderBlockReader::on_curl_header(char* data, std::size_t size, std::size_t count, void* reader)
{
    static_cast<HeaderBlockReader*>(reader)->on_line(std::string_view(data, size * count));
    return size * count;
}

std::optional<std::string> HeaderBlockReader::content_type() const
{
    for (const auto& line : m_lines) {
        if (is_continuation(line))
            continue;
        // The size test compares with the length of "content-type", which std::equal below relies
        // on: it is given no end for the second text.
        auto field = split_field(line);
        if (!field || field->name.size() != 12)
            continue;
        const bool named = std::equal(field->name.begin(), field->name.end(), "content-type",
                                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
        if (!named)
            continue;
        // The first field of that name decides; later ones are not tried.
        if (!is_visible_ascii_or_tab(field->value))
            return std::nullopt;
        return std::string(field->value);
    }
    return std::nullopt;
}

std::optional<HeaderField> split_field(std::string_view line)
{
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    // Both views point into `line`, which must outlive them. "Host: a:80" gives "Host" and "a:80".
    return HeaderField{line.substr(0, colon), trim_ows(line.substr(colon + 1))};
}

bool is_continuation(std::string_view line)
{
    return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

bool is_visible_ascii_or_tab(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u <= 0x7E);
    });
}

std::size_t BodyCollector::on_curl_body(char* data, std::size_t size, std::size_t count, void* collector)
{
    auto* c = static_cast<BodyCollector*>(collector);
    const std::size_t n = size * count;
    // The difference can't wrap, because this check keeps the body within the limit. With limit 10
    // and 8 bytes held, a piece of 3 is refused whole.
    if (n > c->limit - c->body.size()) {
        c->too_large = true;
        return 0; // aborts the transfer
    }
    // Done before the first piece is stored, unless the buffer already has room. An announced 1000
    // reserves 1000 / 4 * 5 + 64 = 1314 bytes; an announcement above the limit counts as the
    // limit.
    if (c->easy && c->body.empty() && c->body.capacity() < n + 1) {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(c->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
            c->body.reserve(std::min(static_cast<std::size_t>(announced), c->limit) / 4 * 5 + 64);
    }
    c->body.append(data, n);
    return n;
}

} // namespace qb::net
