// Reads arbitrary bytes as a TOML document and makes one edit to it, picked
// by the first byte, at a path picked by the second. A document that reads
// must read again from its own text; an edit that succeeds leaves a text
// that reads as the document's values, with the edit in place.
#include <cstdint>
#include <string>
#include <string_view>

#include "connectors/formats/toml_document.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::connectors::formats;
using vorn::fuzz::check;

const TomlPath kPaths[] = {
    {}, {"model_providers"}, {"model_providers", "vorn"}, {"providers"}, {"a", "b", "c"}, {"a b", "\""},
};
const TomlEntry kEntry = {{"name", "vorn"}, {"base_url", "http://127.0.0.1:7878/v1"}, {"port", std::int64_t{7878}}};
const std::string kValue = "v\"\\\n\t\x01\xc3\xa9";

TomlPath below(TomlPath path, std::string key) {
  path.push_back(std::move(key));
  return path;
}

// One edit; whether it succeeded, and then what must read back.
bool edit(TomlDocument& doc, std::uint8_t which, const TomlPath& path, const TomlDocument& source) {
  switch (which % 7) {
    case 0:
      if (!doc.set(path, "key", kValue)) return false;
      check(doc.get_string(below(path, "key")) == kValue);
      return true;
    case 1:
      if (!doc.set(path, "n", std::int64_t{-42})) return false;
      check(doc.get_integer(below(path, "n")) == -42);
      return true;
    case 2:
      if (!doc.remove(path)) return false;
      check(path.empty() || doc.kind(path) == TomlKind::Absent);
      return true;
    case 3:
      return static_cast<bool>(doc.make_implicit(path));
    case 4:
      if (!doc.append_array_entry(path, kEntry)) return false;
      check(doc.find_array_entry(path, "name", "vorn").has_value());
      return true;
    case 5:
      return static_cast<bool>(doc.replace_array_entry(path, 0, kEntry));
    default:
      return static_cast<bool>(doc.copy_item(source, path));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const TomlPath& path = kPaths[data[1] % std::size(kPaths)];
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  auto doc = TomlDocument::parse(text, "config.toml");
  if (!doc) return 0;
  check(doc->text() == text);
  static const TomlDocument source = *TomlDocument::parse(
      "[model_providers.vorn]\nname = \"Vorn\" # ours\n\n[[providers]]\nname = \"vorn\"\n\n[a.b.c]\nx = 1\n", "source.toml");
  const std::string before = doc->text();
  if (!edit(*doc, data[0], path, source)) {
    check(doc->text() == before);
    return 0;
  }
  const auto again = TomlDocument::parse(doc->text(), "config.toml");
  check(again.has_value() && again->values() == doc->values());
  return 0;
}
