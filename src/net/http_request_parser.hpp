#pragma once
// Reading requests out of the bytes a connection receives: where each head ends, what the
// head says (request line and header fields, refused when malformed), and the body's
// framing (a length or chunks) followed to its end. No sockets and no clock: the
// connection feeds it what it read and acts on what it answers.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_request.hpp"

namespace qb::net {

struct ParsedHead {
    HttpRequest request;
    bool http10 = false;
};

// Parses a complete head (request line and header lines, without the blank line that ends
// it). Answers the status of the refusal when it is malformed.
std::expected<ParsedHead, int> parse_head(std::string_view head);

enum class BodyKind { None, Length, Chunked };

struct Framing {
    BodyKind kind = BodyKind::None;
    std::uint64_t length = 0;
    bool close_after = false; // both a length and a coding: answered, then closed
};

// How the body of a parsed request ends, or the status of the refusal.
std::expected<Framing, int> framing_of(const HttpRequest& req);

// Whether a comma-separated header value lists `token` (case ignored).
bool lists_token(std::string_view value, std::string_view token);

// ASCII letters compared without case.
bool iequals(std::string_view a, std::string_view b);

class HttpRequestParser {
public:
    // Heads over `max_head_bytes` are refused 431; a chunked body's trailer lines may
    // hold as much.
    explicit HttpRequestParser(std::size_t max_head_bytes) : m_max_head_bytes(max_head_bytes) {}

    void feed(const char* data, std::size_t n) { m_in.append(data, n); }
    // Bytes read and not yet consumed.
    bool has_input() const { return m_pos < m_in.size(); }

    struct Head {
        ParsedHead parsed;
        Framing framing;
    };
    // The next request's head once its blank line has been read (blank lines before a
    // request line are skipped); nothing while more input is needed; the status to refuse
    // with when the head is too large (431) or malformed.
    std::expected<std::optional<Head>, int> take_head();

    enum class BodyStep {
        NeedMore, // every byte read is consumed
        Complete, // the body has ended; what follows is the next request
        Broken,   // framing that cannot be followed
        TooLarge, // a kept body would pass its cap
    };
    // Gets ready for the body of the head just taken.
    void begin_body(const Framing& framing);
    // Consumes body bytes. With `kept`, they are appended to it, up to `keep_limit` bytes
    // in all (a body announced past that is the caller's to refuse before it begins).
    BodyStep take_body(std::string* kept, std::size_t keep_limit);

    // Drops what has been consumed from the buffer.
    void compact();

private:
    enum class ChunkState { SizeLine, Data, DataEnd, Trailer };

    const std::size_t m_max_head_bytes;
    std::string m_in;       // read, not yet consumed from m_pos
    std::size_t m_pos = 0;  // start of what is not yet consumed
    std::size_t m_scan = 0; // where the search for the end of the head resumes

    BodyKind m_body_kind = BodyKind::None;
    std::uint64_t m_body_left = 0;
    ChunkState m_chunk_state = ChunkState::SizeLine;
    std::string m_chunk_line;
    std::size_t m_trailer_bytes = 0;
};

} // namespace qb::net
