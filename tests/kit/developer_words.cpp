/*
 * Finds the words in a text that match a list of patterns kept in a JSON file.
 */
#include "tests/kit/developer_words.hpp"

#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

namespace vorn::testkit {
namespace {

std::vector<std::regex> load_patterns() {
  std::ifstream in(std::string(VORN_SOURCE_DIR) + "/tests/desktop/ui/fixtures/developer-words.json");
  const nlohmann::json list = nlohmann::json::parse(in);
  std::vector<std::regex> patterns;
  for (const auto& pattern : list.at("patterns")) {
    const std::string flags = pattern.at("flags").get<std::string>();
    auto syntax = std::regex::ECMAScript;
    // Of the flags only i has an effect here; others are ignored.
    if (flags.find('i') != std::string::npos) syntax |= std::regex::icase;
    patterns.emplace_back(pattern.at("source").get<std::string>(), syntax);
  }
  return patterns;
}

}  // namespace

std::vector<std::string> developer_words(std::string_view text) {
  static const std::vector<std::regex> patterns = load_patterns();
  std::vector<std::string> found;
  // The match iterators point into this copy, so it must outlive the loop.
  const std::string subject(text);
  for (const std::regex& pattern : patterns) {
    for (auto it = std::sregex_iterator(subject.begin(), subject.end(), pattern); it != std::sregex_iterator(); ++it) {
      // Matches come grouped by pattern, repeats included.
      found.push_back(it->str());
    }
  }
  return found;
}

}  // namespace vorn::testkit
