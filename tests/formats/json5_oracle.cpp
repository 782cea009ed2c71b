/*
 * Asks a Python script for its reading of JSON5 texts, and puts values into a form that compares
 * as plain JSON. The texts travel as one JSON array in a temporary file, and the answers are read
 * back one line per text, so callers can match them by index.
 */
#include "tests/formats/json5_oracle.hpp"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors::formats::testing {

std::vector<std::optional<nlohmann::json>> json5_oracle(const std::vector<std::string>& texts) {
  // Debian's interpreter, which sees the python3-json5 package.
  constexpr const char* kPython = "/usr/bin/python3";
  testkit::TempDir dir;
  const auto in = dir.path() / "texts.json";
  const auto out = dir.path() / "values.jsonl";
  // dump() throws on a text that is not valid UTF-8, so callers must keep such inputs out.
  testkit::write_file(in, nlohmann::json(texts).dump());
  const std::string command = std::string(kPython) + " '" VORN_TEST_DATA_DIR "/json5_oracle.py' '" + in.string() +
                              "' '" + out.string() + "'";
  if (std::system(command.c_str()) != 0) {
    ADD_FAILURE() << "the python3-json5 oracle did not run (scripts/install-deps installs it)";
    return {};
  }
  std::vector<std::optional<nlohmann::json>> verdicts;
  std::ifstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A bare null marks a refused text. An accepted null comes inside an object, as {"value":
    // null}, so the two stay apart.
    if (line == "null") {
      verdicts.emplace_back(std::nullopt);
      continue;
    }
    // Parsing without exceptions turns a broken line into a non-object, which is kept as a marked
    // value and shows up as a mismatch.
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    verdicts.emplace_back(parsed.is_object() ? parsed.at("value") : nlohmann::json{{"$unreadable", line}});
  }
  EXPECT_EQ(verdicts.size(), texts.size());
  return verdicts;
}

nlohmann::json canonical_json5_value(const nlohmann::json& value) {
  // nlohmann dumps infinities and NaN as null, which would make them look equal to a real null.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    const double d = value.get<double>();
    return {{"$nonfinite", std::isnan(d) ? "nan" : (d > 0 ? "+inf" : "-inf")}};
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) out.push_back(canonical_json5_value(v));
    return out;
  }
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : value.items()) out[k] = canonical_json5_value(v);
    return out;
  }
  return value;
}

}  // namespace vorn::connectors::formats::testing
