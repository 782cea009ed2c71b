// Edits arbitrary bytes as a VS Code settings text. The first byte picks the
// member name; the edit must change nothing before the first byte it touches.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connectors/formats/jsonc_editor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::string_view kNames[] = {"n", "github.copilot.advanced.modelEndpoint", "a\"b", ""};
  const std::string_view name = kNames[data[0] % std::size(kNames)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto key = vorn::connectors::formats::jsonc_find_top_level_key(text, name);
  if (key && (*key >= text.size() || text[*key] != '"')) std::abort();

  const auto edited = vorn::connectors::formats::jsonc_set_string_value(text, name, "v\"\\\x01/\xc3\xa9");
  if (!edited) return 0;
  // Everything up to the member (or up to the brace it follows) is kept.
  const std::size_t kept = key ? *key : edited->find("\n  \"");
  if (kept == std::string::npos || kept > text.size() || edited->compare(0, kept, text, 0, kept) != 0) std::abort();
  return 0;
}
