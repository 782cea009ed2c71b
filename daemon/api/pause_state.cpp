/*
 * Defines paused.json: where it lives, how it is rendered and atomically replaced, and how it is
 * read back. Reading and parsing are separate steps, so a caller can tell an absent file, a failed
 * read and malformed text apart and treat each differently. The writer's two member names have to
 * agree with those the parser looks up, or a saved pause could not be read again.
 */
#include "daemon/api/pause_state.hpp"

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/paths.hpp"
#include "core/utf8.hpp"
#include "ipc/request_records.hpp"

namespace vorn::daemon::api {
namespace {

constexpr std::string_view kToolIds = "tool_ids";
constexpr std::string_view kPausedAt = "paused_at";

// RFC 3339 with the offset written out, never "Z".
std::string offset_stamp(core::UtcTime t) {
  // Relies on the formatted text ending in a one-character "Z": "T10:00:00Z" loses it and becomes
  // "T10:00:00+00:00".
  std::string text = core::format_rfc3339_utc(t);
  text.pop_back();
  return text + "+00:00";
}

}  // namespace

// Values are taken by position, the ids first and the time second, so this order has to match
// PausedState::kMembers. A vector with fewer than two values makes at() throw.
std::optional<PausedState> PausedState::from_members(const std::vector<const nlohmann::json*>& values) {
  auto ids = ipc::required_string_list(values.at(0));
  auto paused_at = ipc::required_string(values.at(1));
  if (!ids || !paused_at) return std::nullopt;
  return PausedState{std::move(*ids), std::move(*paused_at)};
}

core::Result<std::filesystem::path> paused_state_path() {
  auto home = core::product_home_dir();
  if (!home) return core::fail(home.error());
  return *home / "paused.json";
}

std::string render_paused_state(const std::vector<std::string>& tool_ids, core::UtcTime paused_at) {
  core::JsonWriter out(2);
  out.begin_object().key(kToolIds).begin_array();
  for (const std::string& id : tool_ids) out.string(id);
  out.end_array().member(kPausedAt, offset_stamp(paused_at)).end_object();
  return out.take();
}

core::Status write_paused_state(const std::filesystem::path& path, const std::vector<std::string>& tool_ids,
                                core::UtcTime paused_at) {
  core::AtomicWriteOptions options;
  // Private whatever mode a file left at the path had.
  options.new_file_mode = 0600;
  options.force_mode = true;
  return core::replace_file_atomically(path, render_paused_state(tool_ids, paused_at), options);
}

core::Result<std::optional<std::string>> read_paused_text(const std::filesystem::path& path) {
  auto text = core::read_file_capped(path, core::kStoreReadCap);
  if (!text) {
    const core::IoError* cause = text.error().io_cause();
    // A missing file is a normal state, answered as success with an empty optional.
    if (cause != nullptr && cause->code == std::errc::no_such_file_or_directory) return std::nullopt;
    if (cause != nullptr) return core::fail(text.error());
    // An error without an I/O cause is recast as an invalid-input I/O error that keeps its
    // message.
    return core::fail(core::CoreError::io_invalid_input(text.error().message()));
  }
  // Checked here so that the parser is only given valid UTF-8.
  if (!core::is_valid_utf8(*text)) {
    return core::fail(core::CoreError::io_invalid_input("stream did not contain valid UTF-8"));
  }
  return std::optional<std::string>(std::move(*text));
}

std::expected<PausedState, std::string> parse_paused_state(std::string_view text) {
  // Only a repeat of one of the two members is an error; other members are
  // not ours to judge.
  const core::DuplicatePolicy refuse_ours = [](const std::vector<std::string>& path, const std::string& key) {
    // An empty path means the top level, so a "tool_ids" repeated inside some nested object does
    // not count.
    return path.empty() && (key == kToolIds || key == kPausedAt);
  };
  auto parsed = core::parse_json(text, refuse_ours);
  if (!parsed) return std::unexpected(parsed.error().message());
  if (!parsed->is_object()) return std::unexpected("expected a JSON object");
  std::vector<const nlohmann::json*> values;
  // Walking kMembers puts the values in the positions from_members expects. A missing member ends
  // the parse with its own message, before any type is checked.
  for (std::string_view name : PausedState::kMembers) {
    auto member = core::field::require(*parsed, name);
    if (!member) return std::unexpected(member.error().message());
    values.push_back(*member);
  }
  auto state = PausedState::from_members(values);
  if (!state) return std::unexpected("expected `tool_ids` to be an array of strings and `paused_at` a string");
  return std::move(*state);
}

}  // namespace vorn::daemon::api
