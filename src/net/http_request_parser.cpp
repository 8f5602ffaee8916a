/*
 * Turns the raw bytes of a connection into requests and follows each body to its end. Bytes gather
 * in one buffer behind a consumed position: take_head() finds the blank line, hands that slice to
 * parse_head() and framing_of(), and the framing, passed to begin_body(), steers take_body().
 * Progress is kept in members, so a head or body may arrive split at any byte and the next call
 * carries on from there. Refusals come back as status numbers or body steps, and the caller acts
 * on them.
 */
#include "net/http_request_parser.hpp"

#include <algorithm>
#include <charconv>

#include "core/http_text.hpp"
#include "text/trim.hpp"

namespace qb::net {

namespace {

// Bounds one line of chunk framing, both while it is still arriving and once it is whole, so a
// line without an end cannot grow m_chunk_line forever.
constexpr std::size_t kMaxChunkLine = 4096;

// The last coding of a Transfer-Encoding value.
std::string_view last_coding(std::string_view value)
{
    // "gzip, chunked" gives "chunked"; a value without a comma is taken whole.
    auto comma = value.rfind(',');
    return text::trim(comma == std::string_view::npos ? value : value.substr(comma + 1), text::kSpaceAndTab);
}

} // namespace

bool iequals(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: std::equal takes its length from `a` alone and would read
    // past a shorter `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

bool lists_token(std::string_view value, std::string_view token)
{
    // With "keep-alive, Close" and the token "close", the first pass compares "keep-alive", drops
    // 11 characters, and the second trims " Close" and matches.
    while (!value.empty()) {
        auto comma = value.find(',');
        if (iequals(text::trim(value.substr(0, comma), text::kSpaceAndTab), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

std::expected<ParsedHead, int> parse_head(std::string_view head)
{
    ParsedHead out;
    // Cuts the next line off the front of `head`. An empty line comes back as an empty view, while
    // nullopt means the head is used up; a last line without a line feed still counts.
    auto next_line = [&head]() -> std::optional<std::string_view> {
        if (head.empty())
            return std::nullopt;
        auto lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view{} : head.substr(lf + 1);
        // One carriage return is dropped if present, so lines ending in a bare line feed are read
        // too.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    };
    auto first = next_line();
    if (!first)
        return std::unexpected(400);
    std::string_view line = *first;
    const auto sp1 = line.find(' ');
    // A missing first space is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start again.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0)
        return std::unexpected(400);
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!std::all_of(method.begin(), method.end(), is_tchar))
        return std::unexpected(400);
    // Bytes above 0x7E are let through (devices send raw UTF-8 in queries); controls and
    // spaces are not.
    if (target.empty() || std::any_of(target.begin(), target.end(), [](char c) {
            // Where char is signed, bytes from 0x80 up are negative and would pass for controls
            // without this cast.
            const auto u = static_cast<unsigned char>(c);
            return u <= 0x20 || u == 0x7F;
        }))
        return std::unexpected(400);
    if (version == "HTTP/1.0")
        out.http10 = true;
    else if (version != "HTTP/1.1")
        return std::unexpected(400);
    out.request.method = std::string(method);
    out.request.target = std::string(target);

    while (auto l = next_line()) {
        line = *l;
        // take_head() includes the closing blank line in its slice; it ends up here.
        if (line.empty())
            continue;
        // A folded continuation line is obsolete and a classic smuggling trick: refused.
        if (line.front() == ' ' || line.front() == '\t')
            return std::unexpected(400);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return std::unexpected(400);
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(), is_tchar))
            return std::unexpected(400);
        const std::string_view value = text::trim(line.substr(colon + 1), text::kSpaceAndTab);
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7F;
            }))
            return std::unexpected(400);
        // Repeated names stay as separate entries in order, and framing_of() relies on the
        // lower-cased form for its comparisons.
        out.request.headers.emplace_back(ascii_lower(name), std::string(value));
    }
    return out;
}

std::expected<Framing, int> framing_of(const HttpRequest& req)
{
    Framing f;
    std::optional<std::uint64_t> length;
    bool coded = false;
    for (const auto& [name, value] : req.headers) {
        if (name == "transfer-encoding") {
            coded = true;
            // Only a body whose last coding is chunked has an end we can find.
            if (!iequals(last_coding(value), "chunked"))
                return std::unexpected(400);
        } else if (name == "content-length") {
            std::uint64_t n = 0;
            const char* b = value.data();
            const char* e = value.data() + value.size();
            auto [p, ec] = std::from_chars(b, e, n);
            // from_chars stops at the first non-digit, so the whole value must have been used: "5,
            // 5" stops at the comma and is refused, as is a number too large for 64 bits.
            if (value.empty() || ec != std::errc() || p != e || value.front() == '+' || value.front() == '-')
                return std::unexpected(400);
            // Repeated lengths are accepted only when they agree; otherwise the end of the body
            // would be ambiguous.
            if (length && *length != n)
                return std::unexpected(400);
            length = n;
        }
    }
    // A coding wins over a length, whichever header came first. A length of 0 without a coding
    // leaves the kind at None, so no body is awaited.
    if (coded) {
        f.kind = BodyKind::Chunked;
        f.close_after = length.has_value();
    } else if (length && *length > 0) {
        f.kind = BodyKind::Length;
        f.length = *length;
    }
    return f;
}

std::expected<std::optional<HttpRequestParser::Head>, int> HttpRequestParser::take_head()
{
    // Blank lines before a request line are allowed and skipped.
    while (m_pos < m_in.size() && (m_in[m_pos] == '\r' || m_in[m_pos] == '\n')) {
        ++m_pos;
    }
    // Skipping blank lines may have moved m_pos past the old resume point.
    m_scan = std::max(m_scan, m_pos);
    std::size_t end = std::string::npos;
    std::size_t i = m_scan;
    for (; i < m_in.size(); ++i) {
        if (m_in[i] != '\n')
            continue;
        // For "GET / HTTP/1.1\r\n\r" the line feed is at 15 and the size is 17, so the scan stops
        // with i at 15. When the final "\n" arrives, it resumes there and sets the end to 18.
        if (i + 1 >= m_in.size())
            break; // cannot tell yet whether a blank line follows: look again from here
        if (m_in[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (m_in[i + 1] == '\r') {
            if (i + 2 >= m_in.size())
                break;
            if (m_in[i + 2] == '\n') {
                end = i + 3;
                break;
            }
        }
    }
    if (end == std::string::npos) {
        m_scan = i;
        // An unfinished head is measured here, which stops the buffer growing while no blank line
        // comes. A head that arrives whole skips this branch and needs the check below.
        if (m_in.size() - m_pos > m_max_head_bytes)
            return std::unexpected(431);
        return std::nullopt;
    }
    if (end - m_pos > m_max_head_bytes)
        return std::unexpected(431);
    std::string_view head(m_in.data() + m_pos, end - m_pos);
    // Consumed before parsing, so m_pos already stands on the first body byte when the caller
    // starts the body.
    m_pos = end;
    m_scan = end;
    auto parsed = parse_head(head);
    if (!parsed)
        return std::unexpected(parsed.error());
    auto framing = framing_of(parsed->request);
    if (!framing)
        return std::unexpected(framing.error());
    return Head{std::move(*parsed), *framing};
}

void HttpRequestParser::begin_body(const Framing& framing)
{
    // Must run between take_head() and take_body(), since it replaces whatever state the previous
    // body left behind.
    m_body_kind = framing.kind;
    m_body_left = framing.length;
    m_chunk_state = ChunkState::SizeLine;
    m_chunk_line.clear();
}

HttpRequestParser::BodyStep HttpRequestParser::take_body(std::string* kept, std::size_t keep_limit)
{
    auto consume = [&](std::size_t n) {
        if (kept)
            kept->append(m_in, m_pos, n);
        m_pos += n;
    };
    if (m_body_kind == BodyKind::Length) {
        // The minimum is taken in 64 bits, so a length beyond size_t is not cut down before the
        // comparison. Bytes past the body stay in the buffer for the next request.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_body_left, m_in.size() - m_pos));
        consume(n);
        m_body_left -= n;
        return m_body_left > 0 ? BodyStep::NeedMore : BodyStep::Complete;
    }
    // Chunked.
    while (m_pos < m_in.size()) {
        switch (m_chunk_state) {
        case ChunkState::SizeLine:
        case ChunkState::Trailer:
        case ChunkState::DataEnd: {
            auto lf = m_in.find('\n', m_pos);
            if (lf == std::string::npos) {
                // The partial line is moved out of the input, since compact() will erase it there;
                // later reads append the rest.
                m_chunk_line.append(m_in, m_pos, std::string::npos);
                m_pos = m_in.size();
                if (m_chunk_line.size() > kMaxChunkLine)
                    return BodyStep::Broken;
                return BodyStep::NeedMore;
            }
            m_chunk_line.append(m_in, m_pos, lf - m_pos);
            m_pos = lf + 1;
            std::string line = std::move(m_chunk_line);
            m_chunk_line.clear();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.size() > kMaxChunkLine)
                return BodyStep::Broken;
            // Chunk data must be followed directly by a line end, so anything else on this line
            // means the sizes and the data disagree.
            if (m_chunk_state == ChunkState::DataEnd) {
                if (!line.empty())
                    return BodyStep::Broken;
                m_chunk_state = ChunkState::SizeLine;
                break;
            }
            if (m_chunk_state == ChunkState::Trailer) {
                if (line.empty())
                    return BodyStep::Complete;
                // Trailer lines are counted and dropped, never added to the request's headers.
                m_trailer_bytes += line.size();
                if (m_trailer_bytes > m_max_head_bytes)
                    return BodyStep::Broken;
                break;
            }
            std::string_view size_text = line;
            // Extensions after ";" are ignored: "1a;x=1" leaves "1a", which is 26 bytes.
            size_text = text::trim(size_text.substr(0, size_text.find(';')), text::kSpaceAndTab);
            std::uint64_t size = 0;
            auto [p, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
            // The full text must be hexadecimal. "0x1a" is refused because parsing stops at the
            // "x".
            if (size_text.empty() || ec != std::errc() || p != size_text.data() + size_text.size())
                return BodyStep::Broken;
            if (size == 0) {
                // The zero chunk ends the data but not the body; an empty line must still follow,
                // after optional trailer lines.
                m_chunk_state = ChunkState::Trailer;
                m_trailer_bytes = 0;
            } else {
                if (kept && kept->size() + size > keep_limit)
                    return BodyStep::TooLarge;
                m_body_left = size;
                m_chunk_state = ChunkState::Data;
            }
            break;
        }
        case ChunkState::Data: {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_body_left, m_in.size() - m_pos));
            consume(n);
            m_body_left -= n;
            if (m_body_left == 0)
                m_chunk_state = ChunkState::DataEnd;
            break;
        }
        }
    }
    return BodyStep::NeedMore;
}

void HttpRequestParser::compact()
{
    if (m_pos == 0)
        return;
    m_in.erase(0, m_pos);
    // m_scan is an index into the same buffer and must shift with it: m_pos 100 and m_scan 115
    // become 0 and 15.
    m_scan = m_scan > m_pos ? m_scan - m_pos : 0;
    m_pos = 0;
}

} // namespace qb::net
