/*
 * Reads a YAML document into a value tree and writes such a tree back as block-style text. Reading
 * checks the characters first, then lets yaml-cpp send events to a builder that keeps a stack of
 * open collections and attaches each finished node to its parent. Writing walks the tree, choosing
 * inline or block form per node, then parses its own output and compares it with the input. Both
 * sides throw one internal type for refusals, which the two entry points turn into a YamlError.
 */
#include "connectors/formats/yaml_document.hpp"

#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include "connectors/formats/yaml_scalar.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

constexpr std::size_t kMaxYamlDepth = 256;
constexpr std::size_t kMaxNodes = 200000;
// Longest implicit key that YAML readers accept.
constexpr std::size_t kMaxKeyLength = 1024;

// Thrown inside the reader and the writer, caught at their edge.
struct Refusal {
  YamlError error;
};

[[noreturn]] void refuse(std::string kind, std::size_t line = 0, std::size_t column = 0) {
  throw Refusal{YamlError{std::move(kind), line, column}};
}

YamlError error_at(std::string kind, const YAML::Mark& mark) {
  if (mark.line < 0 || mark.column < 0) return YamlError{std::move(kind), 0, 0};
  return YamlError{std::move(kind), static_cast<std::size_t>(mark.line) + 1,
                   static_cast<std::size_t>(mark.column) + 1};
}

// The reader's message without any detail after ": ", which may quote the
// document ("unknown escape character: q").
std::string reader_kind(const std::string& message) {
  const std::size_t colon = message.find(": ");
  return colon == std::string::npos ? message : message.substr(0, colon);
}

// ---- characters -----------------------------------------------------------

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t min = 0;
  // The lead byte gives the length and the first bits; 0xC0, 0xC1 and bytes from 0xF5 up start no
  // valid sequence. C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 would be 0, below 0x800), surrogates and values past the
  // Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_yaml_printable(char32_t cp) {
  if (cp == '\t' || cp == '\n' || cp == '\r' || cp == 0x85) return true;
  if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

// Refuses bytes that are not UTF-8 and characters YAML does not allow in a
// document; their position is counted in characters.
void check_characters(std::string_view text) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_length(text, i, cp);
    if (len == 0) refuse("invalid UTF-8", line, column);
    if (!is_yaml_printable(cp)) refuse("control character", line, column);
    i += len;
    if (cp == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
}

// ---- reading ----------------------------------------------------------------

// The reader decodes the escape "\N" (U+0085) to the lone byte 0x85; every
// other scalar it gives is UTF-8 already.
std::string repair_next_line_escapes(const std::string& value, const YAML::Mark& mark) {
  if (core::is_valid_utf8(value)) return value;
  std::string out;
  for (std::size_t i = 0; i < value.size();) {
    char32_t cp = 0;
    if (const std::size_t len = utf8_sequence_length(value, i, cp)) {
      out.append(value, i, len);
      i += len;
    } else if (static_cast<unsigned char>(value[i]) == 0x85) {
      // A lone 0x85 is a continuation byte without a lead, so it fails the length test above and
      // is rewritten as C2 85.
      out += "\u0085";
      ++i;
    } else {
      throw Refusal{error_at("invalid UTF-8", mark)};
    }
  }
  return out;
}

std::string key_signature(const YamlValue& key) {
  const YamlValue& inner = key.untagged();
  // Kind and tag are part of the signature, so keys with the same text but another kind or tag do
  // not count as duplicates.
  return fmt::format("{}\x1f{}\x1f{}", static_cast<int>(inner.kind()), key.tag(), inner.scalar_text());
}

// Builds the value tree from the reader's events.
class TreeBuilder final : public YAML::EventHandler {
 public:
  YamlValue take_root() { return std::move(root_); }

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (documents_++ > 0) throw Refusal{error_at("more than one document", mark)};
  }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const std::size_t first = count(1, mark);
    finish(YamlValue::null(), anchor, first, mark);
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // An anchor is stored only when its node is finished, so `&a [*a]` finds nothing here and no
    // value can contain itself.
    const auto it = anchors_.find(anchor);
    if (it == anchors_.end()) throw Refusal{error_at("alias to an unfinished node", mark)};
    // An alias costs as much as the subtree it copies. In `[&a [1, 2], *a]` the anchored list is 3
    // nodes, so the alias raises the count from 4 to 7. This keeps nested aliases from growing
    // past the limit.
    count(it->second.nodes, mark);
    attach(it->second.value, mark);
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    const std::size_t first = count(1, mark);
    std::string text = repair_next_line_escapes(value, mark);
    // yaml-cpp reports the tag "?" for a plain scalar without a tag. A quoted scalar arrives with
    // "!" and, like an explicitly tagged one, goes to `tagged` around a string.
    YamlValue v = tag == "?" ? YamlValue::plain_scalar(std::move(text))
                             : YamlValue::tagged(tag, YamlValue::string(std::move(text)));
    finish(std::move(v), anchor, first, mark);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(YamlValue::sequence(), tag, anchor, mark);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(YamlValue::mapping(), tag, anchor, mark);
  }
  void OnMapEnd() override { close(); }

 private:
  // A collection still being read. Tag, anchor and position are kept from its start event because
  // the end event brings none of them.
  struct Frame {
    YamlValue value;
    std::string tag;
    YAML::anchor_t anchor = 0;
    YAML::Mark mark;
    std::size_t first_node = 0;
    std::optional<YamlValue> key;
    YAML::Mark key_mark;
    std::unordered_set<std::string> keys;
  };
  struct Anchored {
    YamlValue value;
    std::size_t nodes = 0;
  };

  // Counts `n` more nodes; returns the count before them.
  std::size_t count(std::size_t n, const YAML::Mark& mark) {
    // Written as a subtraction, which cannot wrap because `nodes_` never passes the limit.
    if (n > kMaxNodes - nodes_) throw Refusal{error_at("too many nodes after alias expansion", mark)};
    const std::size_t before = nodes_;
    nodes_ += n;
    return before;
  }

  void open(YamlValue empty, const std::string& tag, YAML::anchor_t anchor, const YAML::Mark& mark) {
    if (stack_.size() >= kMaxYamlDepth) throw Refusal{error_at("nesting too deep", mark)};
    const std::size_t first = count(1, mark);
    stack_.push_back(Frame{std::move(empty), tag, anchor, mark, first, std::nullopt, {}, {}});
  }

  void close() {
    // The frame leaves the stack before `finish` runs, so that the collection is attached to its
    // parent and not to itself.
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    YamlValue v = frame.tag.empty() || frame.tag == "?" ? std::move(frame.value)
                                                         : YamlValue::tagged(frame.tag, std::move(frame.value));
    finish(std::move(v), frame.anchor, frame.first_node, frame.mark);
  }

  void finish(YamlValue v, YAML::anchor_t anchor, std::size_t first_node, const YAML::Mark& mark) {
    // The copy is stored before `v` is moved on, so later aliases get the whole value. Anchor 0
    // means the node has none.
    if (anchor != 0) anchors_[anchor] = Anchored{v, nodes_ - first_node};
    attach(std::move(v), mark);
  }

  void attach(YamlValue v, const YAML::Mark& mark) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Frame& top = stack_.back();
    if (top.value.is_sequence()) {
      top.value.items().push_back(std::move(v));
      return;
    }
    // In a mapping, nodes alternate: the first is held as the key, the next one completes the
    // entry.
    if (!top.key) {
      if (!v.untagged().is_scalar()) throw Refusal{error_at("collection as mapping key", mark)};
      top.key = std::move(v);
      top.key_mark = mark;
      return;
    }
    if (!top.keys.insert(key_signature(*top.key)).second)
      throw Refusal{error_at("duplicate mapping key", top.key_mark)};
    top.value.entries().push_back(YamlEntry{std::move(*top.key), std::move(v)});
    // Moving the key out leaves the optional filled, so without the reset the next key would be
    // taken for a value.
    top.key.reset();
  }

  int documents_ = 0;
  std::size_t nodes_ = 0;
  std::vector<Frame> stack_;
  std::unordered_map<YAML::anchor_t, Anchored> anchors_;
  YamlValue root_;
};

// ---- writing ----------------------------------------------------------------

bool is_tag_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~:/?#@$&'()*+;=%").find(c) != std::string_view::npos;
}

bool all_tag_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_tag_char(c)) return false;
  return true;
}

std::string tag_text(const std::string& tag) {
  // Tries `!!` for tags under the core prefix, then a local tag such as `!name` as it stands, then
  // the verbatim form `!<...>`. A tag holding a space or comma fits none of them and is refused.
  if (tag.starts_with(kCoreTagPrefix) && all_tag_chars(std::string_view(tag).substr(kCoreTagPrefix.size())))
    return "!!" + tag.substr(kCoreTagPrefix.size());
  if (tag.size() > 1 && tag[0] == '!' && all_tag_chars(std::string_view(tag).substr(1))) return tag;
  if (all_tag_chars(tag)) return "!<" + tag + ">";
  refuse("tag cannot be written");
}

// Empty collections do not count, because block style has no way to write them; they go out as
// `[]` or `{}`.
bool is_block(const YamlValue& v) {
  const YamlValue& u = v.untagged();
  return !u.entries().empty() || !u.items().empty();
}

class Writer {
 public:
  std::string take() { return std::move(out_); }

  void root(const YamlValue& v) {
    if (!is_block(v)) {
      out_ += inline_text(v);
      out_ += '\n';
      return;
    }
    if (v.is_tagged()) (out_ += tag_text(v.tag())) += '\n';
    block(v.untagged(), 0, false);
  }

 private:
  static std::string string_text(const std::string& text, bool plain) {
    if (!core::is_valid_utf8(text)) refuse("string is not valid UTF-8");
    return plain ? text : yaml_double_quoted(text);
  }

  static std::string scalar_text(const YamlValue& v) {
    if (!v.is_string()) return v.scalar_text();
    const std::string& text = *v.as_string();
    // A string that was plain when read only has to be well-formed to stay plain; any other must
    // pass `plain_keeps_string` or gets double quotes.
    return string_text(text, v.was_plain() ? plain_is_well_formed(text) : plain_keeps_string(text));
  }

  // A scalar or an empty collection, with its tag.
  static std::string inline_text(const YamlValue& v) {
    const YamlValue& u = v.untagged();
    std::string body;
    if (u.is_sequence()) {
      body = "[]";
    } else if (u.is_mapping()) {
      body = "{}";
    } else if (v.is_tagged()) {
      // Under a tag the style carries no type, so plain whenever well-formed.
      body = string_text(u.scalar_text(), plain_is_well_formed(u.scalar_text()));
    } else {
      body = scalar_text(u);
    }
    return v.is_tagged() ? tag_text(v.tag()) + " " + body : body;
  }

  static std::string key_text(const YamlValue& key) {
    if (!key.untagged().is_scalar()) refuse("collection as mapping key");
    std::string text = inline_text(key);
    if (text.size() > kMaxKeyLength) refuse("mapping key longer than 1024 characters");
    return text;
  }

  void pad(std::size_t indent) { out_.append(indent, ' '); }

  // A non-empty collection whose lines start at `indent`; the first line
  // continues the current one when `first_inline`.
  void block(const YamlValue& u, std::size_t indent, bool first_inline) {
    bool first = true;
    if (u.is_mapping()) {
      for (const auto& entry : u.entries()) {
        // Skipped only for a first line that continues after "- ", which already stands at the
        // right column.
        if (!first || !first_inline) pad(indent);
        first = false;
        out_ += key_text(entry.key);
        out_ += ':';
        value_after_indicator(entry.value, indent, false);
      }
      return;
    }
    for (const auto& item : u.items()) {
      if (!first || !first_inline) pad(indent);
      first = false;
      out_ += '-';
      value_after_indicator(item, indent, true);
    }
  }

  // What follows "key:" or "-" at `indent`: an inline value on the same line,
  // or a block two spaces deeper (a sequence item's first line continues
  // after "- ").
  void value_after_indicator(const YamlValue& v, std::size_t indent, bool item) {
    // For a mapping `a` to the list of 1 and a mapping `b` to 2, "a:" ends its line and the list
    // starts at indent 2. There "- 1" is inline, and "- b: 2" opens a block at indent 4, where
    // further keys line up with `b`.
    if (!is_block(v)) {
      (out_ += ' ') += inline_text(v);
      out_ += '\n';
      return;
    }
    if (v.is_tagged()) {
      (out_ += ' ') += tag_text(v.tag());
      out_ += '\n';
      // After a tag the block starts on a new line even in a sequence, because in `- !t b: 2` the
      // tag would belong to the key `b`.
      block(v.untagged(), indent + 2, false);
      return;
    }
    if (item) {
      out_ += ' ';
      block(v, indent + 2, true);
      return;
    }
    out_ += '\n';
    block(v, indent + 2, false);
  }

  std::string out_;
};

}  // namespace

std::string YamlError::message() const {
  if (line == 0) return kind;
  return fmt::format("{} at line {} column {}", kind, line, column);
}

std::expected<YamlValue, YamlError> parse_yaml_document(std::string_view text) {
  try {
    check_characters(text);
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    TreeBuilder builder;
    if (!parser.HandleNextDocument(builder)) return YamlValue::null();
    // This call makes the reader go past the first document, so that trailing content is noticed;
    // the builder refuses a second document start with its position.
    if (parser.HandleNextDocument(builder)) return std::unexpected(YamlError{"more than one document", 0, 0});
    return builder.take_root();
  } catch (const Refusal& refusal) {
    return std::unexpected(refusal.error);
  } catch (const YAML::Exception& e) {
    // This handler has to precede the next one, because yaml-cpp's exceptions derive from
    // `std::exception`; `Refusal` does not, so it has its own.
    return std::unexpected(error_at(reader_kind(e.msg), e.mark));
  } catch (const std::exception&) {
    return std::unexpected(YamlError{"YAML reader failed", 0, 0});
  }
}

std::expected<std::string, YamlError> write_yaml_document(const YamlValue& root) {
  std::string text;
  try {
    Writer writer;
    writer.root(root);
    text = writer.take();
  } catch (const Refusal& refusal) {
    return std::unexpected(refusal.error);
  }
  const auto reread = parse_yaml_document(text);
  // A tree that the reader would refuse, such as one with duplicate keys or too many nodes, also
  // ends here, as does any change of value.
  if (!reread || *reread != root) return std::unexpected(YamlError{"written document does not read back", 0, 0});
  return text;
}

}  // namespace vorn::connectors::formats
