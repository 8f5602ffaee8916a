#pragma once
// A look at a JSON text's shape before it is parsed. The parser recurses once per level, and
// the ordered objects every result uses find a key by a walk along the keys already there,
// so a text nested very deep can overflow the stack and an object of a few hundred thousand
// keys takes minutes to read. Texts from outside are measured first and refused.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qb::text {

struct JsonBounds {
    std::size_t max_depth; // arrays and objects inside one another
    std::size_t max_keys;  // object keys in the whole text
};

enum class JsonShapeProblem { TooDeep, TooManyKeys };

// The first bound the text goes past, reading it once (strings skipped); nothing when it
// stays within both. The text need not be valid JSON: the parser judges that afterwards.
std::optional<JsonShapeProblem> json_shape_problem(std::string_view text, JsonBounds bounds);

} // namespace qb::text
