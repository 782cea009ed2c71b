/*
 * Small helpers that connectors share for finding programs, reading settings files, building the
 * daemon's URL and editing JSON. They keep no state, and the environment and file system are
 * looked at afresh on each call.
 */
#include "connectors/utilities.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "core/file_read.hpp"
#include "core/paths.hpp"
#include "core/platform/env.hpp"
#include "core/platform/folders.hpp"
#include "core/utf8.hpp"

namespace vorn::connectors {

bool which(std::string_view name) {
  auto path = core::platform::env_var("PATH");
  if (!path || name.empty()) return false;
  std::string_view rest = *path;
  while (true) {
    // With a PATH of `/bin::/opt` the passes see `/bin`, an empty entry and `/opt`. On the last
    // one no colon is left, so the folder is the whole rest, and the loop ends only after it has
    // been checked.
    const auto colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    if (!folder.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(folder) / name;
      struct stat st {};
      // Folders usually carry the execute bit too, so the regular file test is what keeps a folder
      // of the same name from counting. Links are followed.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return true;
      }
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

core::Result<std::string> read_or_empty(const std::filesystem::path& path) {
  // Only a regular file is read: a FIFO put where a tool's file belongs
  // would otherwise hold up the connect. No size cap: the file is the tool's.
  auto read = core::read_file_capped(path, SIZE_MAX - 1);
  if (!read) {
    const core::IoError* io = read.error().io_cause();
    // A parent that is not a folder counts as a missing file. Other causes, such as denied
    // permission, stay errors, so connect does not take an unreadable file for an empty one and
    // write over it.
    if (io != nullptr && (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::not_a_directory)) {
      return std::string();
    }
    return core::fail(read.error());
  }
  std::string text = std::move(*read);
  if (!core::is_valid_utf8(text)) {
    return core::fail(core::CoreError::io_invalid_input("stream did not contain valid UTF-8"));
  }
  return text;
}

std::string proxy_base_url(const ConnectContext& ctx, const Connector& connector) {
  return core::daemon_base_url(ctx.port) + connector.address_path().value_or("");
}

nlohmann::json& json_entry_or_empty_object(nlohmann::json& object, const std::string& key) {
  auto it = object.find(key);
  if (it != object.end()) return *it;
  // The assignment returns a reference to the stored member, so the caller's edits land in the
  // tree itself. A null `object` becomes an object here, while an array or a plain value makes the
  // library throw.
  return object[key] = nlohmann::json::object();
}

nlohmann::json& json_entry_or_empty_array(nlohmann::json& object, const std::string& key) {
  auto it = object.find(key);
  if (it != object.end()) return *it;
  return object[key] = nlohmann::json::array();
}

std::string with_trailing_newline(std::string text) {
  text.push_back('\n');
  return text;
}

std::optional<std::filesystem::path> home_folder() { return core::platform::profile_dir(); }
std::optional<std::filesystem::path> settings_folder() { return core::platform::config_dir(); }

std::optional<std::filesystem::path> env_path(const char* variable) {
  auto value = core::platform::env_var_nonempty(variable);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

bool path_exists(const std::filesystem::path& path) {
  struct stat st {};
  // A link whose target is gone counts as absent, and so does a path that stat cannot reach for
  // another reason.
  return ::stat(path.c_str(), &st) == 0;
}

bool is_blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

}  // namespace vorn::connectors
