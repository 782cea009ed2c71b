// Scans and edits arbitrary bytes as Zed settings text. Positions the scans
// return must point at the bytes they promise, and an accepted edit must read
// back with the new value.
#include <cstdint>
#include <string_view>

#include "connectors/formats/zed_settings_edit.hpp"
#include "connectors/formats/zed_settings_scanner.hpp"
#include "core/json_reader.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::connectors::formats;
using vorn::fuzz::check;

void scan(std::string_view text) {
  check(jsonc_to_json(text).size() <= text.size());

  // Text made up of nothing but space and comments puts root at text.size(), so
  // find_matching_brace must also cope with a start where there is no byte.
  const std::size_t root = skip_space_and_comments(text, 0);
  check(root <= text.size());
  if (const auto close = find_matching_brace(text, root)) check(*close > root && text[*close] == '}');

  // The window is the middle third, so it can open or close inside a string or comment. With 10
  // bytes it runs from 3 to 7.
  if (const auto key = find_member_key(text, text.size() / 3, text.size() - text.size() / 3, "language_models")) {
    check(text.substr(*key).starts_with("\"language_models\""));
  }
  const auto body = find_openai_object(text);
  if (!body) return;
  // The bounds are checked first because the next line indexes with them. begin is just past the
  // opening brace and end is on the closing one, so they are equal for "{}".
  check(body->begin <= body->end && body->end < text.size());
  check(text[body->begin - 1] == '{' && text[body->end] == '}');
  if (const auto literal = find_api_url_string(text, body->begin, body->end)) {
    // The range takes in both quotes and end is exclusive, so an empty literal at 10 ends at 12.
    check(body->begin <= literal->begin && literal->begin + 2 <= literal->end && literal->end <= body->end);
    check(text[literal->begin] == '"' && text[literal->end - 1] == '"');
  }
}

void edit(std::string_view text) {
  constexpr std::string_view kUrl = "http://127.0.0.1:7878/v1";
  const auto edited = zed_settings_with_api_url(text, kUrl, "settings.json");
  if (!edited) return;
  // Arbitrary settings may repeat a member, and the edit must hold for the last one, which this
  // reading keeps.
  const auto doc = vorn::core::parse_json(jsonc_to_json(*edited), vorn::core::DuplicateMembers::LastWins);
  check(doc.has_value());
  // A path that leads to no member yields the null default, which differs from kUrl and fails the
  // check.
  const auto value = doc->value("/language_models/openai/api_url"_json_pointer, nlohmann::json());
  check(value == kUrl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scan(text);
  edit(text);
  return 0;
}
