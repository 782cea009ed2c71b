/*
 * Sets language_models.openai.api_url in a Zed settings text while keeping the user's comments and
 * layout. The text is parsed to learn which members exist, then scanned to find where they stand,
 * and a single splice inserts or replaces the value. The result is parsed again and compared with
 * the expected document before it is returned. Where parser and scanner disagree, the edit is
 * refused. Blank or comment-only text skips all this and gets a new document.
 */
#include "connectors/formats/zed_settings_edit.hpp"

#include <expected>

#include <nlohmann/json.hpp>

#include "connectors/formats/zed_settings_scanner.hpp"
#include "core/json_reader.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors::formats {
namespace {

// A text written with the base URL between its two halves.
struct Fragment {
  // Both views refer to string literals in the constants below, so they stay valid for the whole
  // run.
  std::string_view before;
  std::string_view after;

  std::string with(std::string_view url) const {
    std::string out;
    out.reserve(before.size() + url.size() + after.size());
    out.append(before);
    out.append(url);
    out.append(after);
    return out;
  }
};

constexpr Fragment kFreshDocument{"{\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"",
                                  "\"\n    }\n  }\n}\n"};
// The "Alone" variants end with a line break and the indentation for the closing brace that
// already follows in the text. The "First" variants end with a comma, because an existing member
// follows.
constexpr Fragment kModelsBlockAlone{"\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"",
                                     "\"\n    }\n  }\n"};
constexpr Fragment kModelsBlockFirst{"\n  \"language_models\": {\n    \"openai\": {\n      \"api_url\": \"",
                                     "\"\n    }\n  },"};
constexpr Fragment kOpenaiAlone{"\n    \"openai\": {\n      \"api_url\": \"", "\"\n    }\n  "};
constexpr Fragment kOpenaiFirst{"\n    \"openai\": {\n      \"api_url\": \"", "\"\n    },"};
constexpr Fragment kApiUrlAlone{"\n      \"api_url\": \"", "\"\n    "};
constexpr Fragment kApiUrlFirst{"\n      \"api_url\": \"", "\","};

constexpr std::string_view kCannotPlace =
    "zed settings.json: language_models.openai.api_url cannot be set in place "
    "(duplicate or escaped member names)";

using Edit = std::expected<std::string, std::string>;

// Replaces the half-open range from `begin` to `end`; equal positions make it a pure insertion.
// Splicing "x" into "{}" at 1, 1 gives "{x}". Requires begin <= end <= text.size().
std::string splice(std::string_view text, std::size_t begin, std::size_t end, std::string_view replacement) {
  std::string out;
  out.reserve(text.size() - (end - begin) + replacement.size());
  out.append(text.substr(0, begin));
  out.append(replacement);
  out.append(text.substr(end));
  return out;
}

// Inserts right after the "{" at `open`. An object with no member yet gets
// the variant without a trailing comma.
std::string insert_after_brace(std::string_view text, std::size_t open, const Fragment& alone,
                               const Fragment& first, std::string_view url) {
  // Comments are skipped too, so an object holding only a comment counts as empty and gets no
  // trailing comma. The insertion itself goes directly after the brace, ahead of that comment.
  const std::size_t next = skip_space_and_comments(text, open + 1);
  const bool empty = next < text.size() && text[next] == '}';
  return splice(text, open + 1, open + 1, (empty ? alone : first).with(url));
}

// Places the value where the parsed document says it belongs; the text scans
// must find the same members the reader did.
Edit place_api_url(std::string_view text, const nlohmann::json& doc, std::string_view url) {
  const std::size_t root = skip_space_and_comments(text, 0);
  if (root >= text.size() || text[root] != '{') return std::unexpected(std::string(kCannotPlace));

  const auto models = doc.find("language_models");
  if (models == doc.end()) {
    // The parser saw no such member, so a match in the text means the two disagree, and inserting
    // could create a duplicate.
    if (find_member_key(text, root + 1, text.size(), "language_models")) return std::unexpected(std::string(kCannotPlace));
    return insert_after_brace(text, root, kModelsBlockAlone, kModelsBlockFirst, url);
  }
  if (!models->is_object()) return std::unexpected("zed settings.json: language_models is not a JSON object");

  const auto models_open = find_member_object(text, root + 1, text.size(), "language_models");
  // The closing brace bounds the search for "openai" below, so a member of that name elsewhere in
  // the settings is not mistaken for this one.
  const auto models_close = models_open ? find_matching_brace(text, *models_open) : std::nullopt;
  if (!models_close) return std::unexpected(std::string(kCannotPlace));

  const auto openai = models->find("openai");
  if (openai == models->end()) {
    if (find_member_key(text, *models_open + 1, *models_close, "openai")) return std::unexpected(std::string(kCannotPlace));
    return insert_after_brace(text, *models_open, kOpenaiAlone, kOpenaiFirst, url);
  }
  if (!openai->is_object()) return std::unexpected("zed settings.json: language_models.openai is not a JSON object");

  const auto body = find_openai_object(text);
  if (!body) return std::unexpected(std::string(kCannotPlace));

  const auto api_url = openai->find("api_url");
  if (api_url == openai->end()) {
    if (find_member_key(text, body->begin, body->end, "api_url")) return std::unexpected(std::string(kCannotPlace));
    // `body->begin` is the position just after the opening brace, while the helper expects the
    // brace itself.
    return insert_after_brace(text, body->begin - 1, kApiUrlAlone, kApiUrlFirst, url);
  }
  if (!api_url->is_string()) {
    return std::unexpected("zed settings.json: language_models.openai.api_url is not a string");
  }
  const auto literal = find_api_url_string(text, body->begin, body->end);
  if (!literal) return std::unexpected(std::string(kCannotPlace));
  // The found range includes the quotes of the old literal, so the replacement brings its own.
  return splice(text, literal->begin, literal->end, "\"" + std::string(url) + "\"");
}

// True when the edited text reads as the old document with only the value set.
bool reads_back(std::string_view edited, nlohmann::json expected, std::string_view url) {
  expected["language_models"]["openai"]["api_url"] = url;
  const auto reread = core::parse_json(jsonc_to_json(edited), core::DuplicateMembers::LastWins);
  return reread && *reread == expected;
}

}  // namespace

// `path` serves only to name the file in errors; nothing is read or written here.
core::Result<std::string> zed_settings_with_api_url(std::string_view text, std::string_view base_url,
                                                    const std::filesystem::path& path) {
  if (core::trim_unicode_whitespace(text).empty()) return kFreshDocument.with(base_url);
  const std::string converted = jsonc_to_json(text);
  // Only comments: nothing to keep.
  if (core::trim_unicode_whitespace(converted).empty()) return kFreshDocument.with(base_url);

  // A repeated member takes its last value here and in `reads_back`, so both sides of the final
  // comparison follow the same rule.
  const auto doc = core::parse_json(converted, core::DuplicateMembers::LastWins);
  if (!doc) {
    return core::fail(
        core::CoreError::config_parse(path, "zed settings.json is not valid JSONC: " + doc.error().message()));
  }
  if (!doc->is_object()) {
    return core::fail(core::CoreError::config_parse(path, "zed settings.json root is not a JSON object"));
  }
  // Works on the original text, not on `converted`, since the user's comments have to survive.
  auto edited = place_api_url(text, *doc, base_url);
  if (!edited) return core::fail(core::CoreError::config_parse(path, std::move(edited.error())));
  if (!reads_back(*edited, *doc, base_url)) {
    return core::fail(core::CoreError::config_parse(path, std::string(kCannotPlace)));
  }
  return std::move(*edited);
}

}  // namespace vorn::connectors::formats
