#pragma once
// The two ways the consuming writer of json_text.hpp escapes a long string, for its tests:
// sixteen and eight bytes at a time with SSSE3, or a byte at a time on processors without
// it. write_json(json&&) takes the first where the processor has it; the tests run both, so
// the path this machine does not take is covered too.
#include <string>

#include "core/json.hpp"

namespace qb::text {

enum class EscapePath { Wide, Bytewise };

// Whether this processor runs the wide path.
bool wide_escapes_available();

// write_json(json&&) by the path given; Wide falls back to Bytewise where it cannot run.
std::string write_json_by(json&& value, EscapePath path);

} // namespace qb::text
