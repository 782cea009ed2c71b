/*
 * Builds, reads and changes YAML nodes held as a kind plus text, items or entries. The factories
 * establish what the accessors rely on: booleans hold "true" or "false", numbers hold a literal
 * their kind accepts, and a tagged value holds exactly one inner value. Const accessors answer a
 * kind mismatch with shared empty objects, while the mutable `items` and `entries` replace the
 * value with an empty collection. Mapping writes by string key go through `set`, which keeps such
 * keys unique.
 */
#include "connectors/formats/yaml_value.hpp"

#include <charconv>

#include "connectors/formats/yaml_scalar.hpp"

namespace vorn::connectors::formats {
namespace {

YamlValue::Kind kind_of(PlainScalarType type) {
  switch (type) {
    case PlainScalarType::Null: return YamlValue::Kind::Null;
    case PlainScalarType::Bool: return YamlValue::Kind::Bool;
    case PlainScalarType::Int: return YamlValue::Kind::Int;
    case PlainScalarType::Float: return YamlValue::Kind::Float;
    case PlainScalarType::String: break;
  }
  return YamlValue::Kind::String;
}

// Succeeds only if the whole text is consumed and the result fits 64 signed bits; overflow gives
// no value rather than a clipped one.
std::optional<std::int64_t> parse_int(std::string_view text, int base) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The const accessors return references, so their empty results need objects that outlive the
// call.
const std::vector<YamlValue> kNoItems;
const std::vector<YamlEntry> kNoEntries;
const std::string kNoText;
const std::string kNullText = "null";

}  // namespace

YamlValue::YamlValue() = default;
YamlValue::YamlValue(const YamlValue& other) = default;
YamlValue::YamlValue(YamlValue&& other) noexcept = default;
YamlValue& YamlValue::operator=(const YamlValue& other) = default;
YamlValue& YamlValue::operator=(YamlValue&& other) noexcept = default;
YamlValue::~YamlValue() = default;

YamlValue YamlValue::boolean(bool value) {
  YamlValue v;
  v.kind_ = Kind::Bool;
  v.text_ = value ? "true" : "false";
  return v;
}

YamlValue YamlValue::integer(std::int64_t value) {
  YamlValue v;
  v.kind_ = Kind::Int;
  v.text_ = std::to_string(value);
  return v;
}

YamlValue YamlValue::string(std::string value) {
  YamlValue v;
  v.kind_ = Kind::String;
  v.text_ = std::move(value);
  return v;
}

// Null and boolean spellings are normalised, so "TRUE" is stored as "true" and "~" becomes an
// ordinary null. Numbers and strings keep their text, and only strings are marked as plain.
YamlValue YamlValue::plain_scalar(std::string text) {
  const Kind kind = kind_of(resolve_plain_scalar(text));
  if (kind == Kind::Null) return null();
  if (kind == Kind::Bool) return boolean(text[0] == 't' || text[0] == 'T');
  YamlValue v;
  v.kind_ = kind;
  v.plain_ = kind == Kind::String;
  v.text_ = std::move(text);
  return v;
}

YamlValue YamlValue::sequence(std::vector<YamlValue> items) {
  YamlValue v;
  v.kind_ = Kind::Sequence;
  v.items_ = std::move(items);
  return v;
}

YamlValue YamlValue::mapping(std::vector<std::pair<std::string, YamlValue>> entries) {
  YamlValue v;
  v.kind_ = Kind::Mapping;
  // Going through `set` is what handles repeated keys: for a=1, b=2, a=3 the result is a=3, b=2.
  // Each insertion searches the earlier entries, so the cost grows with the square of the size.
  for (auto& [key, value] : entries) v.set(key, std::move(value));
  return v;
}

// The steps run from tags that are applied to tags that are kept. "!!int" over "12" gives an
// integer; over "abc" the kinds differ, so the code falls through to a tagged string "abc".
YamlValue YamlValue::tagged(std::string tag, YamlValue inner) {
  if (inner.is_tagged()) {
    YamlValue untagged = std::move(inner.items_.front());  // not assigned straight from its own child
    inner = std::move(untagged);
  }
  const bool scalar = inner.is_scalar();
  // Taken before `inner` can be moved away. A null counts as empty text here, not as the word
  // "null", so "!!str" on a null gives an empty string.
  std::string text = inner.is_null() ? std::string() : inner.text_;
  if (tag == "?") return inner;
  // This tag turns a scalar into a string whatever it looks like: 12 becomes the string "12".
  // Collections pass unchanged.
  if (tag == "!") return scalar ? string(std::move(text)) : inner;
  if (tag.starts_with(kCoreTagPrefix)) {
    const std::string_view suffix = std::string_view(tag).substr(kCoreTagPrefix.size());
    if (scalar && suffix == "str") return string(std::move(text));
    if (scalar) {
      static constexpr std::pair<std::string_view, Kind> kResolved[] = {
          {"null", Kind::Null}, {"bool", Kind::Bool}, {"int", Kind::Int}, {"float", Kind::Float}};
      for (const auto& [name, kind] : kResolved) {
        if (suffix != name) continue;
        // Passes a copy because the text is still needed below when the resolved kind does not
        // match.
        YamlValue resolved = plain_scalar(text);
        if (resolved.kind_ == kind) return resolved;
      }
    }
    if (suffix == "seq" && inner.is_sequence()) return inner;
    if (suffix == "map" && inner.is_mapping()) return inner;
  }
  YamlValue v;
  v.kind_ = Kind::Tagged;
  // The tag may be moved only now, after all the comparisons that read it.
  v.text_ = std::move(tag);
  v.items_.push_back(scalar ? string(std::move(text)) : std::move(inner));
  return v;
}

const YamlValue& YamlValue::untagged() const {
  const YamlValue* v = this;
  while (v->kind_ == Kind::Tagged) v = &v->items_.front();
  return *v;
}

YamlValue& YamlValue::untagged() {
  YamlValue* v = this;
  while (v->kind_ == Kind::Tagged) v = &v->items_.front();
  return *v;
}

const std::string& YamlValue::tag() const { return kind_ == Kind::Tagged ? text_ : kNoText; }

const std::string* YamlValue::as_string() const { return kind_ == Kind::String ? &text_ : nullptr; }

std::optional<bool> YamlValue::as_bool() const {
  if (kind_ != Kind::Bool) return std::nullopt;
  return text_ == "true";
}

// `std::from_chars` accepts neither a base prefix nor a plus sign, so both are removed first:
// "0x1F" is parsed as "1F" in base 16 and gives 31.
std::optional<std::int64_t> YamlValue::as_int() const {
  if (kind_ != Kind::Int) return std::nullopt;
  std::string_view t = text_;
  if (t.starts_with("0x")) return parse_int(t.substr(2), 16);
  if (t.starts_with("0o")) return parse_int(t.substr(2), 8);
  if (t.starts_with('+')) t.remove_prefix(1);
  return parse_int(t, 10);
}

const std::string& YamlValue::scalar_text() const {
  if (kind_ == Kind::Null) return kNullText;
  return is_scalar() ? text_ : kNoText;
}

const std::vector<YamlValue>& YamlValue::items() const { return kind_ == Kind::Sequence ? items_ : kNoItems; }

std::vector<YamlValue>& YamlValue::items() {
  // The old value is discarded, so code that only wants to look should use the const form.
  if (kind_ != Kind::Sequence) *this = sequence();
  return items_;
}

const std::vector<YamlEntry>& YamlValue::entries() const { return kind_ == Kind::Mapping ? entries_ : kNoEntries; }

std::vector<YamlEntry>& YamlValue::entries() {
  if (kind_ != Kind::Mapping) *this = mapping();
  return entries_;
}

const YamlValue* YamlValue::find(std::string_view key) const {
  for (const auto& entry : entries())
    if (entry.key.kind_ == Kind::String && entry.key.text_ == key) return &entry.value;
  return nullptr;
}

YamlValue* YamlValue::find(std::string_view key) {
  // The const overload does the search so that looking up a key never turns another kind of value
  // into a mapping.
  return const_cast<YamlValue*>(std::as_const(*this).find(key));
}

// The returned reference points into the entry vector, so adding another entry may invalidate it.
YamlValue& YamlValue::set(std::string_view key, YamlValue value) {
  if (YamlValue* existing = find(key); existing && kind_ == Kind::Mapping) {
    *existing = std::move(value);
    return *existing;
  }
  // The mutable accessor makes the switch to an empty mapping when this value is of another kind.
  auto& list = entries();
  list.push_back(YamlEntry{string(std::string(key)), std::move(value)});
  return list.back().value;
}

// Numbers compare by their text, so 0x1F and 31 differ although `as_int` gives 31 for both.
// Mappings with the same entries in another order differ as well.
bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case YamlValue::Kind::Sequence: return a.items_ == b.items_;
    case YamlValue::Kind::Mapping: return a.entries_ == b.entries_;
    case YamlValue::Kind::Tagged: return a.text_ == b.text_ && a.items_ == b.items_;
    default: return a.text_ == b.text_;
  }
}

}  // namespace vorn::connectors::formats
