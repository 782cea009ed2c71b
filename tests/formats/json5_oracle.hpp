#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorn::connectors::formats::testing {

// Debian's python3-json5 as a second opinion: for each text, its value in
// canonical form (see canonical_json5_value), or nothing when it refuses the
// text. Fails the running test when the oracle cannot be run.
std::vector<std::optional<nlohmann::json>> json5_oracle(const std::vector<std::string>& texts);

// The value with every non-finite number replaced by {"$nonfinite": "+inf",
// "-inf" or "nan"}, so that values compare as plain JSON.
nlohmann::json canonical_json5_value(const nlohmann::json& value);

}  // namespace vorn::connectors::formats::testing
