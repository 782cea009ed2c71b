#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorn::connectors::formats {

struct YamlEntry;

// One YAML node as the connectors see it: null, boolean, integer, float,
// string, sequence, mapping (keys in document order) or a value under a tag
// that the core schema does not resolve (such as "!env" or "!!binary").
//
// Integers and floats keep the text they were written with, so a rewrite
// gives "0x1F" or "1e3" back as it was. A string read from a plain scalar
// remembers that, and is written plain again when it can be; any other
// string is quoted whenever plain style would read as another type.
class YamlValue {
 public:
  enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping, Tagged };

  // Defined where YamlEntry is complete: a vector's element type must be
  // complete wherever its constructors or destructor are used.
  YamlValue();
  YamlValue(const YamlValue& other);
  YamlValue(YamlValue&& other) noexcept;
  YamlValue& operator=(const YamlValue& other);
  YamlValue& operator=(YamlValue&& other) noexcept;
  ~YamlValue();

  static YamlValue null() { return {}; }
  static YamlValue boolean(bool value);
  static YamlValue integer(std::int64_t value);
  static YamlValue string(std::string value);
  // The value a plain (unquoted, untagged) scalar of this text reads as.
  static YamlValue plain_scalar(std::string text);
  static YamlValue sequence(std::vector<YamlValue> items = {});
  // A mapping with string keys, in the order given; a key given twice keeps
  // its first place and its last value.
  static YamlValue mapping(std::vector<std::pair<std::string, YamlValue>> entries = {});
  // `inner` under a tag, in the form the reader gives tags ("!env",
  // "tag:yaml.org,2002:binary"). Tags the core schema resolves are applied
  // instead of kept: "!!str" makes a string, "!!int 12" an integer, "!!map"
  // and "!!seq" leave the collection. Under any other tag a scalar is kept as
  // its text (a string): the tag, not the style, gives its meaning. A value
  // that is already tagged gets the new tag in place of its old one.
  static YamlValue tagged(std::string tag, YamlValue inner);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_sequence() const { return kind_ == Kind::Sequence; }
  bool is_mapping() const { return kind_ == Kind::Mapping; }
  bool is_tagged() const { return kind_ == Kind::Tagged; }
  bool is_scalar() const { return kind_ <= Kind::String; }

  // The value with every tag looked through.
  const YamlValue& untagged() const;
  YamlValue& untagged();
  // The tag of a tagged value; empty otherwise.
  const std::string& tag() const;

  // Scalars. `as_string` is null unless this is a string; `scalar_text` is a
  // string's content, the literal of a number, "true"/"false", or "null".
  const std::string* as_string() const;
  std::optional<bool> as_bool() const;
  // Decimal, 0x and 0o integers that fit 64 bits.
  std::optional<std::int64_t> as_int() const;
  const std::string& scalar_text() const;

  // Sequence items; empty for other kinds. The mutable form first turns a
  // value of another kind into an empty sequence.
  const std::vector<YamlValue>& items() const;
  std::vector<YamlValue>& items();

  // Mapping entries in document order; empty for other kinds. The mutable
  // form first turns a value of another kind into an empty mapping.
  const std::vector<YamlEntry>& entries() const;
  std::vector<YamlEntry>& entries();

  // The value of the entry whose key is the string `key` (not looking
  // through tags); null when there is none or this is not a mapping.
  const YamlValue* find(std::string_view key) const;
  YamlValue* find(std::string_view key);

  // Replaces the value of the string key `key` in its place, or appends a
  // new entry after the last one. A value of another kind first becomes an
  // empty mapping. Returns the stored value.
  YamlValue& set(std::string_view key, YamlValue value);

  // Structural equality: kinds, texts, tags, items and entries in order.
  // Whether a string stood plain does not count.
  friend bool operator==(const YamlValue& a, const YamlValue& b);

  // True for a string read from a plain scalar.
  bool was_plain() const { return plain_; }

 private:
  Kind kind_ = Kind::Null;
  bool plain_ = false;
  std::string text_;               // scalar text, or the tag of a tagged value
  std::vector<YamlValue> items_;   // sequence items, or the one inner value of a tagged value
  std::vector<YamlEntry> entries_;
};

struct YamlEntry {
  YamlValue key;
  YamlValue value;
  friend bool operator==(const YamlEntry&, const YamlEntry&) = default;
};

}  // namespace vorn::connectors::formats
