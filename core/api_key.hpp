#pragma once

#include <string>
#include <string_view>

namespace vorn::core {

// At least 20 bytes, the vendor's prefix (exact case), and only ASCII
// letters, digits, '-' and '_'.
bool is_valid_api_key_format(std::string_view key);

// What a redacted key reads as wherever one is shown or exported: the
// prefix, then "…REDACTED…".
std::string key_redaction_text();

// The text with every key-shaped run replaced by `replacement`: the prefix
// wherever it appears, followed by key characters, 20 bytes or more in all,
// the run taken as long as it goes. Other bytes are kept as they are.
std::string redact_api_keys(std::string_view text, std::string_view replacement);

// As redact_api_keys, for text that may hide a key behind JSON escapes
// (`\u0045` for "E"): each `\uXXXX` of an ASCII character counts as that
// character while runs are found, and a run is replaced with its escapes.
// Errs toward redacting: an escaped backslash before `u` is not told apart.
std::string redact_escaped_api_keys(std::string_view text, std::string_view replacement);

}  // namespace vorn::core
