#pragma once
// Turning an HTTP answer body into text the way a browser would: a byte-order mark
// first, else the charset parameter of Content-Type looked up as a label of the WHATWG
// Encoding Standard, else UTF-8. Malformed input becomes U+FFFD; decoding never fails.
#include <optional>
#include <string>
#include <string_view>

namespace qb::text {

// The Encoding Standard's name for a label ("latin1" -> "windows-1252"), or nothing for
// an unknown label. Blanks around the label and letter case are ignored.
std::optional<std::string> encoding_for_label(std::string_view label);

// The charset parameter of a media type parsed by the MIME Sniffing Standard's rules, or
// nothing when the text is not a valid media type or has no such parameter.
std::optional<std::string> charset_of_media_type(std::string_view content_type);

// Decodes bytes of the named encoding (a name answered by encoding_for_label) to UTF-8.
std::string decode_to_utf8(std::string_view bytes, std::string_view encoding);

// The whole rule for an answer body: BOM, then the Content-Type's charset, then UTF-8.
// `content_type` is the header's value, or nothing when it was missing or not visible
// ASCII.
std::string decode_body(std::string_view bytes, const std::optional<std::string>& content_type);

// The same rule applied to a body held in `bytes`, which is replaced by its text. A UTF-8
// body keeps its buffer (valid text is not copied at all).
void decode_body_in_place(std::string& bytes, const std::optional<std::string>& content_type);

} // namespace qb::text
