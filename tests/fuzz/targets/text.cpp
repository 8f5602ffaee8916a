// The URL reader (every address the page or a device hands us) and the charset decoding of
// HTTP answers.
#include <optional>
#include <string>

#include "../targets.hpp"
#include "text/charset.hpp"
#include "text/url.hpp"

namespace qb::fuzz {

int url(const std::uint8_t* data, std::size_t size)
{
    auto in = text_of(data, size);
    auto u = text::parse_url(in);
    if (u) {
        std::string href = u->href();
        std::string bare = u->href_without_credentials();
        expect(bare.size() <= href.size(), "the href without credentials is no longer than the href");
        // What we write we read back.
        expect(text::parse_url(href).has_value(), "a URL's own href parses");
    }
    (void)text::parse_whatwg_ipv4(in);
    (void)text::ends_in_a_number(in);
    return 0;
}

int charset(const std::uint8_t* data, std::size_t size)
{
    auto [content_type, body] = split_at_nul(text_of(data, size));
    (void)text::charset_of_media_type(content_type);
    (void)text::encoding_for_label(content_type);
    std::string out = text::decode_body(body, std::string(content_type));
    std::string copy(body);
    text::decode_body_in_place(copy, std::string(content_type));
    expect(copy == out, "decoding in place gives what decode_body gives");
    return 0;
}

} // namespace qb::fuzz
