/*
 * Checks the API key format test against a table built from the configured prefix, covering
 * length, prefix and allowed characters.
 */
#include "core/api_key.hpp"

#include <gtest/gtest.h>

#include "core/build_config.hpp"

namespace vorn::core {
namespace {

// The length includes the prefix. An n shorter than the prefix returns the prefix whole, since
// nothing is cut off.
std::string key_of_length(std::size_t n) {
  std::string key = build::kApiKeyPrefix;
  while (key.size() < n) key.push_back('a');
  return key;
}

TEST(ApiKeyFormat, ShapeTable) {
  const std::string prefix = build::kApiKeyPrefix;
  std::string upper_prefix = prefix;
  for (char& c : upper_prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string key;
    bool valid;
    const char* why;
  };
  // substr(3) strips the prefix and so relies on it being three bytes long. The uppercase row
  // expects success only when the prefix has no lowercase letters to change.
  const std::vector<Case> cases = {
      {key_of_length(19), false, "19 bytes"},
      {key_of_length(20), true, "20 bytes"},
      {key_of_length(200), true, "no upper limit"},
      {upper_prefix + key_of_length(20).substr(3), upper_prefix == prefix, "prefix case differs"},
      {"xyz" + key_of_length(20).substr(3), false, "wrong prefix"},
      {key_of_length(19) + "-", true, "hyphen"},
      {key_of_length(19) + "_", true, "underscore"},
      {key_of_length(19) + "Z9", true, "upper and digit"},
      {key_of_length(19) + " ", false, "space"},
      {key_of_length(19) + ".", false, "dot"},
      {key_of_length(19) + "\xC3\xA9", false, "non-ASCII letter"},
      {" " + key_of_length(20), false, "no trimming"},
      {key_of_length(20) + "\n", false, "no trimming at the end"},
      {"", false, "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_api_key_format(c.key), c.valid) << c.why;
}

}  // namespace
}  // namespace vorn::core
