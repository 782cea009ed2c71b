/*
 * Wires Wayland to the daemon by keeping one managed entry in the model list of its encoded
 * settings file. Connect refuses while the program runs, prepares a backup, decodes the file to
 * JSON, swaps in a fresh entry and writes the encoded result. Status decodes the file again and
 * compares the fingerprint of the entry it finds with the receipt. Disconnect makes the same
 * running check, then restores the file through the manifest store.
 */
#include "connectors/wayland.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/wayland_codec.hpp"
#include "connectors/utilities.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/platform/env.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace wayland_connector {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kId = "wayland";
constexpr std::string_view kDisplayName = "Wayland";
constexpr std::string_view kProgram = "wayland";
// A single member name that contains a dot, looked up as it stands in the root object and not as a
// path of nested objects.
constexpr const char* kModelList = "model.config";
constexpr const char* kEntryId = "vorn";
// Wayland calls the daemon, which sends the real key itself.
const std::vector<std::string> kModels = {"vorn-auto", "vorn-fast", "vorn-standard", "vorn-reasoning"};

constexpr const char* kConnectRefusal =
    "Wayland is currently running. Quit Wayland before connecting Vorn (Electron writes its settings on quit and "
    "will overwrite Vorn's changes).";
constexpr const char* kDisconnectRefusal = "Wayland is currently running. Quit Wayland before disconnecting Vorn.";

std::optional<fs::path> wayland_config_path() {
  auto folder = settings_folder();
  if (!folder) return std::nullopt;
  return *folder / "Wayland" / "config" / "wayland-config.txt";
}

bool is_managed_entry(const json& entry) {
  if (!entry.is_object()) return false;
  auto id = entry.find("id");
  // The type is tested before `get_ref`, which throws when the value is not a string. Entries with
  // a missing or numeric id therefore count as someone else's.
  return id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == kEntryId;
}

// Both the `model` list and the `modelEnabled` map are built from `kModels`, so a model added
// there is offered and switched on together.
json managed_entry(const std::string& base_url) {
  json enabled = json::object();
  for (const auto& model : kModels) enabled[model] = true;
  return json{{"apiKey", kPlaceholderKey}, {"baseUrl", base_url},
              {"enabled", true},           {"id", kEntryId},
              {"model", kModels},          {"modelEnabled", std::move(enabled)},
              {"name", "Vorn Router"},     {"platform", "openai-compatible"}};
}

// The model list with earlier managed entries replaced by one fresh entry at
// its end; a value that is not a list is replaced.
json wired_model_list(const json& root, const std::string& base_url) {
  json list = json::array();
  if (auto it = root.find(kModelList); it != root.end() && it->is_array()) {
    for (const json& entry : *it) {
      // Other entries keep their order: a list of A, the managed entry and B becomes A, B and a
      // new managed entry. Connecting again therefore replaces the entry and does not add a second
      // one.
      if (!is_managed_entry(entry)) list.push_back(entry);
    }
  }
  list.push_back(managed_entry(base_url));
  return list;
}

// The fingerprint of the first managed entry, or nothing when there is none.
std::optional<std::string> fingerprint_in(const json& root) {
  auto list = root.find(kModelList);
  if (list == root.end() || !list->is_array()) return std::nullopt;
  auto entry = std::find_if(list->begin(), list->end(), is_managed_entry);
  if (entry == list->end()) return std::nullopt;
  auto base = entry->find("baseUrl");
  // A missing or non-string URL becomes an empty field and not an early return. The entry still
  // counts as present, and the comparison with the receipt decides what the change means.
  const std::string base_url = base != entry->end() && base->is_string() ? base->get<std::string>() : "";
  std::vector<std::string> models;
  if (auto model = entry->find("model"); model != entry->end() && model->is_array()) {
    // Values that are not strings are skipped and the file's order is kept, so models listed in
    // another order give another fingerprint.
    for (const json& m : *model) {
      if (m.is_string()) models.push_back(m.get<std::string>());
    }
  }
  return wayland_fingerprint(base_url, models);
}

class WaylandConnector final : public Connector {
 public:
  explicit WaylandConnector(std::shared_ptr<const core::platform::ProcessTable> processes)
      : processes_(std::move(processes)) {}

  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return kDisplayName; }

  std::vector<fs::path> config_paths() const override {
    auto path = wayland_config_path();
    if (!path) return {};
    return {*path};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto path = wayland_config_path();
    // Either sign is enough: the settings file, or the program on PATH when it has not written its
    // settings yet.
    if (!path || (!path_exists(*path) && !which(kProgram))) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(
        ToolDescriptor{std::string(kId), std::string(kDisplayName), std::nullopt, *path, {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    // This comes first, so a refusal leaves the settings and the backups as they were.
    if (wayland_running(*processes_)) return core::fail(core::CoreError::other(kConnectRefusal));
    auto path = wayland_config_path();
    if (!path) return core::fail(core::CoreError::other("cannot resolve wayland config path"));
    const fs::path files[] = {*path};
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto root = load_wayland_config(*path);
    if (!root) return core::fail(root.error());
    (*root)[kModelList] = wired_model_list(*root, base);

    // The whole root is written out, not just the model list, so the members that connect does not
    // manage are carried over from the decoded file. The file holds encoded text, so the JSON must
    // pass through the codec before it is written.
    core::JsonWriter writer;
    writer.value(*root);
    if (auto written = manifest::write_config_atomic(*path, formats::encode_wayland_settings(writer.text()));
        !written) {
      return core::fail(written.error());
    }
    // Built from the same URL and models as the entry just written, so status gets the same text
    // back as long as nobody edits those two fields.
    return make_receipt(kId, wayland_fingerprint(base, kModels), *path, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    if (wayland_running(*processes_)) return core::fail(core::CoreError::other(kDisconnectRefusal));
    return store.restore(kId, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto root = load_wayland_config(receipt->config_path);
    if (!root) return core::fail(root.error());
    auto fingerprint = fingerprint_in(*root);
    // With a readable file but no managed entry the tool is simply not wired, while a file that
    // fails to decode or parse is reported as an error above.
    if (!fingerprint) return ToolStatus::Disconnected;
    return compare_fingerprint(*fingerprint, *receipt);
  }

 private:
  // Must not be null, as connect and disconnect dereference it without a check.
  std::shared_ptr<const core::platform::ProcessTable> processes_;
};

}  // namespace
}  // namespace wayland_connector

bool wayland_running(const core::platform::ProcessTable& processes) {
  // The variable overrides the process table for both connect and disconnect: "1" means running
  // and "0" means not running. Any other value, an empty one included, falls through to the real
  // lookup.
  if (auto forced = core::platform::env_var("VORN_TEST_WAYLAND_RUNNING")) {
    if (*forced == "1") return true;
    if (*forced == "0") return false;
  }
  return processes.has_executable(wayland_connector::kProgram);
}

core::Result<nlohmann::json> load_wayland_config(const std::filesystem::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  auto decoded = formats::decode_wayland_settings(*text);
  if (!decoded) return core::fail(decoded.error());
  // Blank decoded text gives an empty object, so connect can add its model list to it and status
  // finds no managed entry.
  if (is_blank(*decoded)) return nlohmann::json::object();
  // When a name is repeated the last value is kept, so `{"a":1,"a":2}` loads as a = 2 and a later
  // connect writes it back with a single `a`.
  auto root = core::parse_json(*decoded, core::DuplicateMembers::LastWins);
  if (!root) return core::fail(core::CoreError::other("wayland config JSON parse failed: " + root.error().message()));
  // Callers look members up by name, so an array or plain value is refused here. Connect then
  // stops before writing and the file keeps its content.
  if (!root->is_object()) return core::fail(core::CoreError::other("wayland config root is not a JSON object"));
  return std::move(*root);
}

// The models `a` and `b` give `vorn|openai-compatible|<url>|a,b`, and an empty list leaves nothing
// after the last bar. The platform is fixed text and not read from the entry, so a change to it in
// the file does not show.
std::string wayland_fingerprint(std::string_view base_url, const std::vector<std::string>& models) {
  return fmt::format("{}|openai-compatible|{}|{}", wayland_connector::kEntryId, base_url, fmt::join(models, ","));
}

std::unique_ptr<Connector> make_wayland_connector(std::shared_ptr<const core::platform::ProcessTable> processes) {
  return std::make_unique<wayland_connector::WaylandConnector>(std::move(processes));
}

// Uses the process table of the running system, while the overload above takes whichever table the
// caller supplies.
std::unique_ptr<Connector> make_wayland_connector() {
  return make_wayland_connector(std::make_shared<core::platform::ProcFsProcessTable>());
}

}  // namespace vorn::connectors
