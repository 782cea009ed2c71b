/*
 * Registers a `vorn` provider with four models in OpenClaw's JSON5 settings and makes vorn-auto
 * the primary model for agents. It replaces the inherited connect and status sequences with its
 * own, because reading needs a JSON5 parser and writing must refuse numbers that JSON lacks.
 * Connecting resolves the path, prepares backups, parses, edits the document in memory, serializes
 * and only then writes. set_managed() returns the fingerprint of what it wrote, and
 * read_fingerprint() derives the same text from a file, so the two must change together.
 */
#include <array>
#include <initializer_list>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/json5_reader.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace openclaw_connector {
namespace {

constexpr const char* kApi = "openai-completions";
constexpr const char* kPrimary = "vorn/vorn-auto";
// OpenClaw calls the daemon, which sends the real key itself.

struct Tier {
  const char* id;
  const char* name;
};
// The order counts: the written model list and the id part of the fingerprint both follow it, so
// moving a row changes the fingerprint.
constexpr std::array<Tier, 4> kTiers = {{
    {"vorn-auto", "Vorn Pathfinder"},
    {"vorn-fast", "Vorn Quick Track"},
    {"vorn-standard", "Vorn Steady Hand"},
    {"vorn-reasoning", "Vorn Long Mind"},
}};

// After a fresh connect with base BASE the text is
// "vorn|openai-completions|BASE|vorn-auto,vorn-fast,vorn-standard,vorn-reasoning|primary=vorn/vorn-auto".
std::string fingerprint(std::string_view api, std::string_view base_url, std::string_view model_ids,
                        std::string_view primary) {
  return "vorn|" + std::string(api) + "|" + std::string(base_url) + "|" + std::string(model_ids) +
         "|primary=" + std::string(primary);
}

nlohmann::json provider_entry(const std::string& base_url) {
  nlohmann::json models = nlohmann::json::array();
  for (const auto& tier : kTiers) {
    models.push_back({{"contextWindow", 200000}, {"id", tier.id}, {"maxTokens", 8192}, {"name", tier.name}});
  }
  return {{"api", kApi}, {"apiKey", kPlaceholderKey}, {"baseUrl", base_url}, {"models", std::move(models)}};
}

// Walks down the named members, putting an empty object wherever a member is
// missing or holds anything else.
nlohmann::json& ensure_object_path(nlohmann::json& object, std::initializer_list<const char*> names) {
  nlohmann::json* current = &object;
  for (const char* name : names) {
    // operator[] adds a null for a missing name, and the check below turns that into an object.
    // With names models and providers, {"models": 5} becomes {"models": {"providers": {}}}. The
    // starting value must already be an object, since a string key on an array or number throws;
    // read_openclaw_config() ensures that for the root.
    nlohmann::json& member = (*current)[name];
    if (!member.is_object()) member = nlohmann::json::object();
    current = &member;
  }
  return *current;
}

// Anything but a string reads as empty text, and so does a member of a value that is not an
// object, so callers need no type checks of their own.
std::string string_member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The `id` of every object element that has a string one, joined by ",".
std::string joined_model_ids(const nlohmann::json& provider) {
  std::string ids;
  if (!provider.is_object()) return ids;
  auto models = provider.find("models");
  if (models == provider.end() || !models->is_array()) return ids;
  // A flag is used instead of testing `ids` for emptiness because an id may itself be empty: the
  // ids "" and "a" give ",a", where the other test would give "a". Skipped elements leave no
  // comma, so "a", a number and "b" give "a,b".
  bool first = true;
  for (const auto& element : *models) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    if (!first) ids += ',';
    ids += id->get_ref<const std::string&>();
    first = false;
  }
  return ids;
}

// Takes and returns null so that lookups can be nested: one missing level makes the whole chain
// null, and the caller checks once at the end.
const nlohmann::json* object_member(const nlohmann::json* object, const char* name) {
  if (object == nullptr) return nullptr;
  auto it = object->find(name);
  return it != object->end() && it->is_object() ? &*it : nullptr;
}

core::Result<nlohmann::json> read_openclaw_config(const std::filesystem::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  // A blank file starts as an empty object, which lets connect() fill it; JSON5 itself would
  // reject text without a value.
  if (is_blank(*text)) return nlohmann::json::object();
  auto document = formats::parse_json5(*text);
  if (!document) {
    return core::fail(core::CoreError::other("openclaw config JSON5 parse failed: " + document.error().message()));
  }
  if (!document->is_object()) return core::fail(core::CoreError::other("openclaw config root is not a JSON object"));
  return std::move(*document);
}

// Plain JSON has no Infinity or NaN; writing them as null would change the
// user's values, so such a document is refused instead.
core::Result<std::string> serialize_openclaw_config(const nlohmann::json& document) {
  if (formats::has_non_finite_number(document)) {
    return core::fail(core::CoreError::other(
        "openclaw config serialize failed: the document holds Infinity or NaN, which JSON cannot represent"));
  }
  return serialize_json_document(document);
}

class OpenClawConnector final : public JsonSettingsConnector {
 public:
  OpenClawConnector()
      : JsonSettingsConnector({.id = "openclaw",
                               .display_name = "OpenClaw",
                               .program = "openclaw",
                               .unresolved_message = "cannot resolve openclaw config path"}) {}

  // The common sequence, with the JSON5 reader and this tool's error texts.
  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto path = resolve_path();
    if (!path) return core::fail(core::CoreError::other(traits().unresolved_message));
    const std::filesystem::path files[] = {*path};
    auto backup_dir = prepare_backups(id(), files, store);
    if (!backup_dir) return core::fail(backup_dir.error());
    auto document = read_openclaw_config(*path);
    if (!document) return core::fail(document.error());
    auto managed = set_managed(*document, ctx);
    if (!managed) return core::fail(managed.error());
    // Serializing can still refuse the document, so it has to finish before the file is touched.
    // The output is plain JSON, so JSON5 comments in the user's file do not survive a connect.
    auto bytes = serialize_openclaw_config(*document);
    if (!bytes) return core::fail(bytes.error());
    if (auto written = manifest::write_config_atomic(*path, *bytes); !written) return core::fail(written.error());
    return make_receipt(id(), managed->fingerprint, *path, *backup_dir, std::move(managed->proxy_base));
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    // A file that cannot be parsed is reported as an error, not as disconnected, since its entry
    // may still be there.
    auto document = read_openclaw_config(receipt->config_path);
    if (!document) return core::fail(document.error());
    auto found = read_fingerprint(*document);
    if (!found) return ToolStatus::Disconnected;
    return compare_fingerprint(*found, *receipt);
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    // The most specific setting wins: a full file path, then a state folder holding openclaw.json,
    // then a replacement home, then the user's own home. The last two add the .openclaw folder,
    // the state folder does not.
    if (auto file = env_path("OPENCLAW_CONFIG_PATH")) return *file;
    if (auto state = env_path("OPENCLAW_STATE_DIR")) return *state / "openclaw.json";
    if (auto home = env_path("OPENCLAW_HOME")) return *home / ".openclaw/openclaw.json";
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".openclaw/openclaw.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    const std::string base = proxy_base_url(ctx, *this);
    // The `vorn` entry is replaced whole, so extra members inside it are lost, while other
    // providers stay.
    ensure_object_path(document, {"models", "providers"})["vorn"] = provider_entry(base);
    // Only `primary` is set, and other members of an existing `model` object stay. If `model` is a
    // plain string, it gives way to an object holding just `primary`.
    ensure_object_path(document, {"agents", "defaults", "model"})["primary"] = kPrimary;
    std::string ids;
    // Must join the ids exactly as joined_model_ids() does, comma separated and in list order, or
    // a file just written would not match its own receipt.
    for (const auto& tier : kTiers) ids += (ids.empty() ? "" : ",") + std::string(tier.id);
    return Managed{base, fingerprint(kApi, base, ids, kPrimary)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    const auto* providers = object_member(object_member(&document, "models"), "providers");
    if (providers == nullptr) return std::nullopt;
    auto vorn = providers->find("vorn");
    // Any value under `vorn` counts as present. One that is not an object yields empty parts, so
    // with no primary model the text is "vorn||||primary=", which is compared like any other.
    if (vorn == providers->end()) return std::nullopt;
    const auto* model = object_member(object_member(object_member(&document, "agents"), "defaults"), "model");
    const std::string primary = model ? string_member(*model, "primary") : std::string();
    return fingerprint(string_member(*vorn, "api"), string_member(*vorn, "baseUrl"), joined_model_ids(*vorn),
                       primary);
  }
};

}  // namespace
}  // namespace openclaw_connector

std::unique_ptr<Connector> make_openclaw_connector() {
  return std::make_unique<openclaw_connector::OpenClawConnector>();
}

}  // namespace vorn::connectors
