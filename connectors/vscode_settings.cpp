#include "connectors/vscode_settings.hpp"

#include <string>

#include "connectors/connect_steps.hpp"
#include "connectors/utilities.hpp"
#include "core/json_reader.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace {

// The file's root object; blank or missing text is an empty object. Nothing
// when the file cannot be read or is not a strict JSON object.
std::optional<nlohmann::json> object_at(const std::filesystem::path& file) {
  auto text = read_or_empty(file);
  if (!text) return std::nullopt;
  if (is_blank(*text)) return nlohmann::json::object();
  auto parsed = core::parse_json(*text, core::DuplicateMembers::LastWins);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// What the file holds now, when there is anything in it worth keeping.
std::optional<nlohmann::json> current_object(const std::filesystem::path& file) {
  if (!path_exists(file)) return std::nullopt;
  auto object = object_at(file);
  if (!object || object->empty()) return std::nullopt;
  return object;
}

}  // namespace

std::optional<std::filesystem::path> vscode_settings_path() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return *folder / "Code/User/settings.json";
}

core::Status restore_own_members(std::string_view id, const std::filesystem::path& file,
                                 std::span<const std::string_view> members, ManifestStore& store) {
  auto current = current_object(file);
  if (auto restored = store.restore(id, file); !restored) return restored;
  if (!current) return {};
  const auto snapshot = object_at(file);
  if (!snapshot) return {};

  nlohmann::json wanted = std::move(*current);
  for (std::string_view member : members) {
    const std::string key(member);
    if (auto it = snapshot->find(key); it != snapshot->end()) {
      wanted[key] = *it;
    } else {
      wanted.erase(key);
    }
  }
  // Nothing of anyone else's to keep: the snapshot's exact bytes stay.
  if (wanted == *snapshot) return {};
  return manifest::write_config_atomic(file, serialize_json_document(wanted));
}

}  // namespace vorn::connectors
