// Reads arbitrary bytes as YAML, in one of three ways picked by the first
// byte: as a document that gets an entry set and is written again (it must
// read back as the edited value), as lines whose top-level key is set (the
// key then stands once, with the value), or as a scalar that is quoted for
// a line of its own (it must read back as the same string).
#include <cstdint>
#include <string>
#include <string_view>

#include "connectors/formats/yaml_document.hpp"
#include "connectors/formats/yaml_lines.hpp"
#include "connectors/formats/yaml_scalar.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::connectors::formats;
using vorn::fuzz::check;

void edit_document(std::string_view text) {
  auto root = parse_yaml_document(text);
  if (!root) return;
  if (const auto written = write_yaml_document(*root)) check(parse_yaml_document(*written) == *root);
  YamlValue& api = root->untagged().set("apis", YamlValue::mapping()).set("vorn", YamlValue::mapping());
  api.set("base-url", YamlValue::string("http://127.0.0.1:7878/v1"));
  api.set("models", YamlValue::sequence({YamlValue::string("vorn-auto"), YamlValue::plain_scalar("0x1F")}));
  const auto written = write_yaml_document(*root);
  if (written) check(parse_yaml_document(*written) == *root);
}

void upsert_line(std::string_view text) {
  constexpr std::string_view kKey = "GOOSE_MODEL";
  const auto edited = upsert_yaml_top_level_key(text, kKey, "vorn \"auto\"");
  check(edited.has_value() && edited->ends_with('\n'));
  std::size_t matches = 0;
  for (std::size_t at = 0; at < edited->size();) {
    const std::size_t end = edited->find('\n', at);
    const std::string_view line = std::string_view(*edited).substr(at, end - at);
    if (line.starts_with("GOOSE_MODEL:")) {
      check(line == "GOOSE_MODEL: \"vorn \\\"auto\\\"\"");
      ++matches;
    }
    at = end + 1;
  }
  check(matches == 1);
}

void quote_scalar(std::string_view text) {
  for (const auto& quoted : {quote_yaml_value(text), quote_yaml_double(text)}) {
    if (!quoted) continue;
    const auto read = parse_yaml_document("key: " + *quoted + "\n");
    check(read.has_value() && read->find("key") != nullptr && read->find("key")->as_string() != nullptr &&
          *read->find("key")->as_string() == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: edit_document(text); break;
    case 1: upsert_line(text); break;
    default: quote_scalar(text);
  }
  return 0;
}
