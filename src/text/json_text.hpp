#pragma once
// Writing JSON text for the page. The text is the same as json::dump(-1, ' ', false,
// error_handler_t::replace) gives, but a long string that is valid UTF-8 (a device's
// answer body, say) is copied in runs rather than character by character.
#include <string>

#include "core/json.hpp"

namespace qb::text {

std::string write_json(const json& value);

// The same text, written into the buffer of the value's longest string when that string is
// long (a device's answer body): the text is made where the string already is, instead of
// beside it, so a large answer is held once. `value` is left in a valid but unspecified state.
std::string write_json(json&& value);

} // namespace qb::text
