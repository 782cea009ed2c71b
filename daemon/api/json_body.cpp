/*
 * Turns a request body into JSON in stages, each with its own refusal: content type, buffering,
 * syntax, then shape. `read_json_object_body` chains the read with the strict object decoder.
 * `parse_record_json` and `member_values` serve records with known member names: the first parses
 * and watches for repeats, the second lines the values up with the names.
 */
#include "daemon/api/json_body.hpp"

#include <algorithm>

#include "core/ascii.hpp"
#include "core/json_reader.hpp"

namespace vorn::daemon::api {
namespace {

// The characters HTTP allows in a token. Space, slash, quote and semicolon are not among them, and
// the checks below rely on that.
bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
  return kSpecials.find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool ends_with_json_suffix(std::string_view subtype) {
  const auto plus = subtype.rfind('+');
  // Looks at the last plus: "problem+json" passes, while "+json" has nothing before the plus and
  // is refused.
  return plus != std::string_view::npos && plus > 0 && core::ascii_iequals(subtype.substr(plus + 1), "json");
}

// name=value with a token name and a token or quoted-string value.
bool is_parameter(std::string_view text) {
  const auto eq = text.find('=');
  if (eq == std::string_view::npos || !is_token(text.substr(0, eq))) return false;
  const std::string_view value = text.substr(eq + 1);
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return true;
  return is_token(value);
}

}  // namespace

std::string_view body_refusal_text(BodyRefusal refusal) {
  switch (refusal) {
    case BodyRefusal::ContentType: return "Expected request with `Content-Type: application/json`";
    case BodyRefusal::Buffer: return "Failed to buffer the request body";
    case BodyRefusal::Syntax: return "Failed to parse the request body as JSON";
    case BodyRefusal::Shape: return "Failed to deserialize the JSON body into the target type";
  }
  return "Failed to buffer the request body";
}

IpcError body_refusal_error(BodyRefusal refusal) {
  return IpcError::bad_request(std::string(kInvalidBodyPrefix) + std::string(body_refusal_text(refusal)));
}

// "application/problem+json; charset=utf-8" splits at the semicolon, its subtype passes by its
// suffix, and "charset=utf-8" passes as a parameter. "text/json" fails on the type.
bool is_json_content_type(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  for (char ch : *content_type) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  const std::string_view value = *content_type;
  const auto semicolon = value.find(';');
  // Without a semicolon the position is npos and `substr` takes the whole value.
  const std::string_view essence = trim_ows(value.substr(0, semicolon));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view type = essence.substr(0, slash);
  const std::string_view subtype = essence.substr(slash + 1);
  // Also refuses a second slash, as in "application/json/x", because the subtype is then no token.
  if (!is_token(type) || !is_token(subtype)) return false;
  if (!core::ascii_iequals(type, "application")) return false;
  if (!core::ascii_iequals(subtype, "json") && !ends_with_json_suffix(subtype)) return false;
  std::string_view parameters = semicolon == std::string_view::npos ? std::string_view{} : value.substr(semicolon + 1);
  while (!parameters.empty()) {
    const auto next = parameters.find(';');
    const std::string_view parameter = trim_ows(parameters.substr(0, next));
    // Empty parameters are skipped, so "application/json;" is accepted.
    if (!parameter.empty() && !is_parameter(parameter)) return false;
    parameters = next == std::string_view::npos ? std::string_view{} : parameters.substr(next + 1);
  }
  return true;
}

std::expected<nlohmann::json, BodyRefusal> parse_record_json(std::string_view bytes,
                                                             const std::vector<std::string_view>& names) {
  // A named member given twice is the record's concern, not the syntax's:
  // note it, let the parse go on, and refuse the shape afterwards.
  bool named_twice = false;
  const core::DuplicatePolicy note_named = [&](const std::vector<std::string>& path, const std::string& key) {
    // An empty path means the top level: repeats deeper down, or of names not listed, are let
    // through.
    if (path.empty() && std::find(names.begin(), names.end(), key) != names.end()) named_twice = true;
    return false;
  };
  auto parsed = core::parse_json(bytes, note_named);
  // Checked before the repeats, so a body that is both broken and repetitive is refused for its
  // syntax.
  if (!parsed) return std::unexpected(BodyRefusal::Syntax);
  // With "a" listed, {"a":1,"a":2} is refused here. A root that isn't an object is passed on for
  // `member_values` to judge.
  if (named_twice && parsed->is_object()) return std::unexpected(BodyRefusal::Shape);
  return std::move(*parsed);
}

// Stricter than `parse_record_json`: any key repeated at the top level is refused, whatever its
// name, and so is a root that isn't an object. Repeats in nested objects pass.
std::expected<nlohmann::json, BodyRefusal> decode_json_object(std::string_view bytes) {
  bool given_twice = false;
  const core::DuplicatePolicy note_top = [&](const std::vector<std::string>& path, const std::string&) {
    if (path.empty()) given_twice = true;
    return false;
  };
  auto parsed = core::parse_json(bytes, note_top);
  if (!parsed) return std::unexpected(BodyRefusal::Syntax);
  if (given_twice || !parsed->is_object()) return std::unexpected(BodyRefusal::Shape);
  return std::move(*parsed);
}

asio::awaitable<std::expected<std::string, BodyRefusal>> read_json_bytes(Exchange& exchange) {
  std::optional<std::string_view> content_type;
  const RequestHead& head = exchange.request();
  if (const auto it = head.find(http::field::content_type); it != head.end()) content_type = it->value();
  // Comes before the read, so a body of the wrong type is refused without being buffered here.
  if (!is_json_content_type(content_type)) co_return std::unexpected(BodyRefusal::ContentType);
  auto body = co_await exchange.read_body(kJsonBodyLimit);
  // Every failed read, whatever its cause, is reported as a buffering failure.
  if (!body) co_return std::unexpected(BodyRefusal::Buffer);
  co_return std::string(std::move(*body));
}

asio::awaitable<std::expected<nlohmann::json, BodyRefusal>> read_json_object_body(Exchange& exchange) {
  auto body = co_await read_json_bytes(exchange);
  if (!body) co_return std::unexpected(body.error());
  co_return decode_json_object(*body);
}

// Gives one pointer per name, in the order of `names`, from an object or a positional array. The
// pointers reach into `value`, which must outlive them and stay unmodified.
std::expected<std::vector<const nlohmann::json*>, BodyRefusal> member_values(
    const nlohmann::json& value, const std::vector<std::string_view>& names) {
  std::vector<const nlohmann::json*> values;
  if (value.is_object()) {
    for (std::string_view name : names) {
      const auto it = value.find(std::string(name));
      // Null marks an absent member; a member given as JSON null yields a pointer to that null
      // value. Members not in `names` are ignored.
      values.push_back(it == value.end() ? nullptr : &*it);
    }
    return values;
  }
  if (value.is_array()) {
    // With three names, four elements are refused as syntax and two as shape.
    if (value.size() > names.size()) return std::unexpected(BodyRefusal::Syntax);
    if (value.size() < names.size()) return std::unexpected(BodyRefusal::Shape);
    for (const auto& element : value) values.push_back(&element);
    return values;
  }
  return std::unexpected(BodyRefusal::Shape);
}

}  // namespace vorn::daemon::api
