/*
 * Measures raw text in one pass over its bytes, with an in-string flag in place of a tokenizer, so
 * nothing recurses however deep the text nests.
 */
#include "text/json_shape.hpp"

namespace qb::text {

std::optional<JsonShapeProblem> json_shape_problem(std::string_view text, JsonBounds bounds)
{
    std::size_t depth = 0;
    std::size_t keys = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // The bound itself is allowed: with max_depth 2, the third open bracket is refused.
            if (++depth > bounds.max_depth)
                return JsonShapeProblem::TooDeep;
            break;
        case ']':
        case '}':
            // A stray closer must not take the unsigned depth below zero, where it would wrap to a
            // huge value.
            if (depth > 0)
                --depth;
            break;
        case ':': // outside strings, every colon follows an object key
            if (++keys > bounds.max_keys)
                return JsonShapeProblem::TooManyKeys;
            break;
        default:
            break;
        }
    }
    return std::nullopt;
}

} // namespace qb::text
