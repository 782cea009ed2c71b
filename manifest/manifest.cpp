/*
 * Decodes the manifest from JSON, encodes it back and loads it from disk. Bytes pass through
 * core::parse_json with a rule on repeated members; then the known members are checked for type
 * and copied, and the first problem ends the decode with an error. Top-level members with other
 * names are kept aside and written out again after the known ones, so a rewrite does not lose
 * them. read_manifest_file adds the file's own cases: a missing one reads as an empty manifest,
 * and one with a newer schema is refused.
 */
#include "manifest/manifest.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "core/file_read.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/utf8.hpp"

namespace vorn::manifest {
namespace {

using core::JsonError;
using nlohmann::json;

// Puts a wrong or missing member in the same kind of error as a syntax error from parse_json, so
// callers of decode_manifest have one kind to handle.
std::unexpected<core::CoreError> json_error(std::string text) {
  return core::fail(core::CoreError::json(JsonError{std::move(text), 0, 0}));
}

std::string type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::number_float: return "floating point";
    // Covers signed and unsigned integers, which the JSON library keeps as two separate types.
    default: return "integer";
  }
}

std::unexpected<core::CoreError> invalid_type(const json& v, std::string_view expected) {
  return json_error(fmt::format("invalid type: {}, expected {}", type_name(v), expected));
}

// Record members that must not be given twice: the manifest's own and each
// receipt's; keys inside the two maps keep their last value.
bool refuse_duplicate(const std::vector<std::string>& path, const std::string&) {
  // The path is that of the enclosing object. A second "schema" comes with an empty path and is
  // refused; a second "managed_hash" in tool x comes with {"tools", "x"} and is refused too. A
  // tool id given twice has the path {"tools"}, of size 1, and is let through.
  return path.empty() || (path.size() == 2 && path[0] == "tools");
}

// A member that is present but null is reported as a wrong type, not as missing.
core::Result<std::string> required_string(const json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return json_error(fmt::format("missing field `{}`", name));
  if (!it->is_string()) return invalid_type(*it, "a string");
  return it->get<std::string>();
}

core::Result<core::UtcTime> read_time(const json& v) {
  if (!v.is_string()) return invalid_type(v, "an RFC 3339 date and time");
  auto t = core::parse_rfc3339(v.get_ref<const std::string&>());
  if (!t) return json_error("input is not an RFC 3339 date and time");
  return *t;
}

// Checks the plain strings first, then the paths, the time and the list, and stops at the first
// failure: a receipt lacking both proxy_base and config_path is reported for proxy_base.
core::Result<InstallReceipt> decode_receipt(const json& v) {
  if (!v.is_object()) return invalid_type(v, "struct InstallReceipt");
  InstallReceipt r;
  for (auto [field, out] : {std::pair{"tool", &r.tool}, std::pair{"managed_hash", &r.managed_hash},
                            std::pair{"proxy_base", &r.proxy_base}}) {
    auto s = required_string(v, field);
    if (!s) return core::fail(s.error());
    *out = std::move(*s);
  }
  for (auto [field, out] : {std::pair{"config_path", &r.config_path}, std::pair{"backup_dir", &r.backup_dir}}) {
    auto s = required_string(v, field);
    if (!s) return core::fail(s.error());
    *out = std::filesystem::path(std::move(*s));
  }
  auto at = v.find("installed_at");
  if (at == v.end()) return json_error("missing field `installed_at`");
  auto t = read_time(*at);
  if (!t) return core::fail(t.error());
  r.installed_at = *t;
  // May be absent, since the encoder leaves out an empty list; when present it must be an array,
  // so null is an error.
  if (auto files = v.find("changed_files"); files != v.end()) {
    if (!files->is_array()) return invalid_type(*files, "a list of paths");
    for (const auto& file : *files) {
      if (!file.is_string()) return invalid_type(file, "a string");
      r.changed_files.emplace_back(file.get<std::string>());
    }
  }
  return r;
}

// Entries before a bad one are already in the map when this fails. That does no harm, because
// decode_manifest then returns the error and drops the half-filled Manifest.
core::Status decode_string_map(const json& v, std::map<std::string, std::string, std::less<>>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_string()) return invalid_type(*it, "a string");
    out[it.key()] = it->get<std::string>();
  }
  return {};
}

core::Status decode_bool_map(const json& v, std::map<std::string, bool, std::less<>>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!it->is_boolean()) return invalid_type(*it, "a boolean");
    out[it.key()] = it->get<bool>();
  }
  return {};
}

// The members read into `Manifest` by name; every other one is kept aside.
constexpr std::array<std::string_view, 10> kKnownMembers = {
    "schema",       "api_key",         "tools",           "updated_at",        "cost_cap_daily_usd",
    "default_tier", "tool_tier_overrides", "tool_data_share", "telemetry_enabled", "update_channel"};

// The list must name each top-level member that encode_manifest writes itself. One left off would
// be decoded and also kept aside, then written twice, and the next read would refuse the file for
// the repeated member.
bool is_known_member(std::string_view name) {
  return std::find(kKnownMembers.begin(), kKnownMembers.end(), name) != kKnownMembers.end();
}

// The settings' members of the document; null reads as the default.
core::Status decode_settings(const json& doc, Settings& out) {
  if (auto it = doc.find("cost_cap_daily_usd"); it != doc.end() && !it->is_null()) {
    // Whole numbers count as well: a cap of 5 reads as 5.0.
    if (!it->is_number()) return invalid_type(*it, "f64");
    out.cost_cap_daily_usd = it->get<double>();
  }
  if (auto it = doc.find("default_tier"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return invalid_type(*it, "a string");
    out.default_tier = it->get<std::string>();
  }
  if (auto it = doc.find("tool_tier_overrides"); it != doc.end()) {
    if (auto decoded = decode_string_map(*it, out.tool_tier_overrides); !decoded) return decoded;
  }
  if (auto it = doc.find("tool_data_share"); it != doc.end() && !it->is_null()) {
    if (auto decoded = decode_bool_map(*it, out.tool_data_share); !decoded) return decoded;
  }
  if (auto it = doc.find("telemetry_enabled"); it != doc.end() && !it->is_null()) {
    if (!it->is_boolean()) return invalid_type(*it, "a boolean");
    out.telemetry_enabled = it->get<bool>();
  }
  if (auto it = doc.find("update_channel"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return invalid_type(*it, "a string");
    out.update_channel = it->get<std::string>();
  }
  return {};
}

// Unset options are written as null, which decode_settings reads back as unset. The maps are
// written even when empty.
void encode_settings(core::JsonWriter& w, const Settings& s) {
  w.key("cost_cap_daily_usd");
  s.cost_cap_daily_usd ? w.number(*s.cost_cap_daily_usd) : w.null();
  w.key("default_tier");
  s.default_tier ? w.string(*s.default_tier) : w.null();
  w.key("tool_tier_overrides").begin_object();
  for (const auto& [k, v] : s.tool_tier_overrides) w.member(k, v);
  w.end_object();
  w.key("tool_data_share").begin_object();
  for (const auto& [k, v] : s.tool_data_share) w.member(k, v);
  w.end_object();
  w.member("telemetry_enabled", s.telemetry_enabled);
  w.member("update_channel", s.update_channel);
}

}  // namespace

core::Result<Manifest> decode_manifest(std::string_view bytes) {
  auto parsed = core::parse_json(bytes, refuse_duplicate);
  if (!parsed) return core::fail(core::CoreError::json(parsed.error()));
  const json& doc = *parsed;
  if (!doc.is_object()) return invalid_type(doc, "struct Manifest");

  Manifest m;
  // A document without "schema" counts as the current one, so the version test in
  // read_manifest_file lets it pass.
  m.schema = kCurrentSchema;
  if (auto it = doc.find("schema"); it != doc.end()) {
    // The second half lets in a non-negative number held as a signed integer; negative numbers and
    // fractions such as 1.5 are refused.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) {
      return invalid_type(*it, "u32");
    }
    const auto n = it->get<std::uint64_t>();
    // Needed before the narrowing below: 4294967296 would become 0 and slip past the test for a
    // newer schema.
    if (n > UINT32_MAX) return json_error(fmt::format("invalid value: integer `{}`, expected u32", n));
    m.schema = static_cast<std::uint32_t>(n);
  }
  if (auto it = doc.find("api_key"); it != doc.end()) {
    if (!it->is_string()) return invalid_type(*it, "a string");
    m.api_key = it->get<std::string>();
  }
  if (auto it = doc.find("tools"); it != doc.end()) {
    if (!it->is_object()) return invalid_type(*it, "a map");
    for (auto t = it->begin(); t != it->end(); ++t) {
      auto receipt = decode_receipt(*t);
      if (!receipt) return core::fail(receipt.error());
      m.tools[t.key()] = std::move(*receipt);
    }
  }
  if (auto it = doc.find("updated_at"); it != doc.end() && !it->is_null()) {
    auto t = read_time(*it);
    if (!t) return core::fail(t.error());
    m.updated_at = *t;
  }
  if (auto decoded = decode_settings(doc, m.settings); !decoded) return core::fail(decoded.error());
  // Copies the values as parsed, whatever their type, so that encode_manifest can give them back.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!is_known_member(it.key())) m.other_members.emplace(it.key(), *it);
  }
  return m;
}

// Builds the text in a local writer, so a failure halfway through the tools returns only the error
// and no partial JSON.
core::Result<std::string> encode_manifest(const Manifest& m) {
  auto path_text = [](const std::filesystem::path& p) -> core::Result<std::string> {
    // File names on POSIX may hold arbitrary bytes, but JSON text must be valid UTF-8. Refusing
    // keeps a path from being stored in a form that no longer names the same file.
    if (!core::is_valid_utf8(p.native())) return json_error("path contains invalid UTF-8 characters");
    return p.native();
  };
  core::JsonWriter w(2);
  w.begin_object();
  w.member("schema", std::uint64_t{m.schema});
  w.member("api_key", m.api_key);
  w.key("tools").begin_object();
  for (const auto& [id, r] : m.tools) {
    auto config = path_text(r.config_path);
    if (!config) return core::fail(config.error());
    auto backup = path_text(r.backup_dir);
    if (!backup) return core::fail(backup.error());
    w.key(id).begin_object();
    w.member("tool", r.tool).member("managed_hash", r.managed_hash);
    w.member("config_path", *config).member("backup_dir", *backup);
    w.member("proxy_base", r.proxy_base).member("installed_at", r.installed_at);
    if (!r.changed_files.empty()) {
      w.key("changed_files").begin_array();
      for (const auto& file : r.changed_files) {
        auto text = path_text(file);
        if (!text) return core::fail(text.error());
        w.string(*text);
      }
      w.end_array();
    }
    w.end_object();
  }
  w.end_object();
  w.key("updated_at");
  m.updated_at ? w.time(*m.updated_at) : w.null();
  encode_settings(w, m.settings);
  // Written last, at the top level. These names must differ from the ones above, which
  // decode_manifest ensures by keeping only unknown members.
  for (const auto& [name, value] : m.other_members) w.member(name, value);
  w.end_object();
  return w.take();
}

core::Result<Manifest> read_manifest_file(const std::filesystem::path& path) {
  auto bytes = core::read_file_capped(path, core::kStoreReadCap);
  if (!bytes) {
    const auto* io = bytes.error().io_cause();
    // Only a file that is not there (ENOENT), or whose path runs through something that is not a
    // folder (ENOTDIR), gives an empty manifest. Other failures, such as denied permission, are
    // returned, so that an unreadable manifest is not taken for an empty one and overwritten.
    if (io && (io->code.value() == ENOENT || io->code.value() == ENOTDIR)) return Manifest{};
    return core::fail(bytes.error());
  }
  auto manifest = decode_manifest(*bytes);
  if (!manifest) return manifest;
  // Runs after the decode, so a newer manifest whose members no longer fit is reported as a JSON
  // error instead. An older schema passes, and its number stays in the result as read.
  if (manifest->schema > kCurrentSchema) {
    return core::fail(core::CoreError::config_parse(
        path, fmt::format("manifest schema {} is newer than this binary supports ({}). Upgrade Vorn to read it; "
                          "refusing to overwrite to avoid data loss.",
                          manifest->schema, kCurrentSchema)));
  }
  return manifest;
}

}  // namespace vorn::manifest
