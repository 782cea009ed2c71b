#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"

namespace vorn::connectors::formats {

// Reads one JSON5 document into a JSON value: comments, unquoted and
// single-quoted member names, single-quoted strings, the extra escapes and
// line continuations, trailing commas, hexadecimal numbers, a leading or
// trailing decimal point, an explicit `+`, Infinity and NaN.
//
// Infinity and NaN become non-finite doubles, which plain JSON cannot hold:
// callers that write the value out must check with has_non_finite_number,
// since nlohmann::json would silently write them as null. Integers that fit in
// 64 bits stay integers; larger ones become doubles. A member given twice
// keeps its last value. Member names are not checked against Unicode letter
// classes: any non-ASCII character other than white space may stand in one.
//
// Errors name the kind, line and column only, never the text that was read.
std::expected<nlohmann::json, core::JsonError> parse_json5(std::string_view text);

// True when the value holds Infinity or NaN anywhere.
bool has_non_finite_number(const nlohmann::json& value);

}  // namespace vorn::connectors::formats
