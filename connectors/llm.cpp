/*
 * Points the llm tool at the proxy through two files in its config folder, a YAML list of models
 * and a JSON object of keys. The model entry refers to its key by name, and the key file holds a
 * member of that name, so connect writes both in one transaction after both new texts are ready.
 * status judges by the models file alone, looking for the entry by its model_id and comparing its
 * api_base with the receipt. disconnect restores both files, starting from the path in the
 * receipt.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/formats/yaml_document.hpp"
#include "connectors/utilities.hpp"
#include "connectors/yaml_settings_file.hpp"
#include "core/json_reader.hpp"

namespace vorn::connectors {
namespace llm_connector {
namespace {

using formats::YamlValue;

constexpr std::string_view kId = "llm";
// Written as model_id and model_name, and also the mark by which is_vorn_auto_entry finds the
// entry again. With another value here, entries already in users' files would no longer be
// recognised or replaced.
constexpr std::string_view kModelId = "vorn-auto";
// Ties the two files together: api_key_name in the model entry and the member in keys.json must be
// the same text.
constexpr std::string_view kKeyName = "vorn";
// llm calls the daemon, which sends the real key itself.
constexpr std::string_view kUnresolved = "cannot resolve llm config dir";

// LLM_USER_PATH is taken as the folder itself, with nothing appended. The settings folder is
// consulted only when the variable gives no path.
std::optional<std::filesystem::path> llm_config_dir() {
  if (auto custom = env_path("LLM_USER_PATH")) return custom;
  auto settings = settings_folder();
  if (!settings) return std::nullopt;
  return *settings / "io.datasette.llm";
}

struct LlmFiles {
  std::filesystem::path models;
  std::filesystem::path keys;
};

// Separate from llm_files so that disconnect can build the pair from a receipt's folder instead of
// the current environment.
LlmFiles files_in(const std::filesystem::path& folder) {
  return {folder / "extra-openai-models.yaml", folder / "keys.json"};
}

std::optional<LlmFiles> llm_files() {
  auto folder = llm_config_dir();
  if (!folder) return std::nullopt;
  return files_in(*folder);
}

YamlValue llm_model_entry(const std::string& base) {
  return YamlValue::mapping({
      {"model_id", YamlValue::string(std::string(kModelId))},
      {"model_name", YamlValue::string(std::string(kModelId))},
      {"api_base", YamlValue::string(base)},
      {"api_key_name", YamlValue::string(std::string(kKeyName))},
      {"can_stream", YamlValue::boolean(true)},
  });
}

// connect and status must both build the text here. For a base B it is `vorn-auto|B|vorn`; the
// outer parts are constants on both sides, so a difference in the base is the only one that shows.
std::string llm_fingerprint_text(std::string_view base) {
  return std::string(kModelId) + "|" + std::string(base) + "|" + std::string(kKeyName);
}

// The entry's model_id, looking through tags on the entry and the value.
const std::string* yaml_model_id(const YamlValue& item) {
  const YamlValue& entry = item.untagged();
  if (!entry.is_mapping()) return nullptr;
  const YamlValue* id = entry.find("model_id");
  // The pointer leads into the item, so it must not be used after the item is changed or
  // destroyed.
  return id == nullptr ? nullptr : id->untagged().as_string();
}

bool is_vorn_auto_entry(const YamlValue& item) {
  const std::string* id = yaml_model_id(item);
  return id != nullptr && *id == kModelId;
}

// A null document counts as an empty list, so connect can start from it. Any other root that is
// not a list is refused, which keeps connect from replacing content it cannot merge with.
core::Result<std::vector<YamlValue>> read_llm_models(const std::filesystem::path& path) {
  auto document = read_yaml_settings(path, "llm extra-openai-models.yaml parse failed: ");
  if (!document) return core::fail(document.error());
  if (document->is_null()) return std::vector<YamlValue>{};
  if (!document->is_sequence()) {
    return core::fail(core::CoreError::other("llm extra-openai-models.yaml is not a YAML list"));
  }
  return std::move(document->items());
}

// Blank text counts as an empty object, so an empty key file does not stop connect. When a member
// is repeated the last value is kept, and the file written back holds it once.
core::Result<nlohmann::json> parse_llm_keys(std::string_view text) {
  if (is_blank(text)) return nlohmann::json::object();
  auto parsed = core::parse_json(text, core::DuplicateMembers::LastWins);
  if (!parsed) return core::fail(core::CoreError::other("llm keys.json parse failed: " + parsed.error().message()));
  if (!parsed->is_object()) return core::fail(core::CoreError::other("llm keys.json root is not an object"));
  return std::move(*parsed);
}

// Drops every match, not just the first, so a list that held two such entries has a single one
// once connect has added its own.
void retain_llm_models_not_vorn_auto(std::vector<YamlValue>& items) { std::erase_if(items, is_vorn_auto_entry); }

core::Result<std::string> models_text_after_connect(const std::filesystem::path& path, const std::string& base) {
  auto items = read_llm_models(path);
  if (!items) return core::fail(items.error());
  retain_llm_models_not_vorn_auto(*items);
  // The new entry goes last, wherever the old one stood: [vorn-auto, a, b] becomes [a, b,
  // vorn-auto].
  items->push_back(llm_model_entry(base));
  auto text = formats::write_yaml_document(YamlValue::sequence(std::move(*items)));
  if (!text) return core::fail(core::CoreError::other("llm models serialize failed: " + text.error().message()));
  return std::move(*text);
}

// Sets one member and keeps the others as parsed. Text that does not parse is an error, so the
// user's other keys are not lost to a fresh object.
core::Result<std::string> keys_text_after_connect(const std::filesystem::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  auto keys = parse_llm_keys(*text);
  if (!keys) return core::fail(keys.error());
  (*keys)[std::string(kKeyName)] = kPlaceholderKey;
  return serialize_json_document(*keys);
}

class LlmConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return "llm"; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto files = llm_files();
    if (!files) return {};
    return {files->models, files->keys};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto files = llm_files();
    if (!files) return std::optional<ToolDescriptor>{};
    // Any one of the three signs is enough, so the descriptor below can name files that do not
    // exist yet.
    if (!path_exists(files->models) && !path_exists(files->keys) && !which("llm")) {
      return std::optional<ToolDescriptor>{};
    }
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "llm", std::nullopt, files->models, {files->keys}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto files = llm_files();
    if (!files) return core::fail(core::CoreError::other(std::string(kUnresolved)));
    const std::filesystem::path both[] = {files->models, files->keys};
    // The backup covers both files before either is written, under the same id that disconnect
    // passes to restore.
    auto backup_dir = prepare_backups(kId, both, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto models = models_text_after_connect(files->models, base);
    if (!models) return core::fail(models.error());
    // Still no write at this point: a parse error in keys.json leaves the models file untouched.
    auto keys = keys_text_after_connect(files->keys);
    if (!keys) return core::fail(keys.error());

    // The early returns below skip commit, so the models file is committed only if the key file
    // could be written too.
    FileTransaction transaction;
    if (auto written = transaction.write(files->models, *models); !written) return core::fail(written.error());
    // A key file is private from its first byte, whoever adds keys later.
    if (auto written = transaction.write(files->keys, *keys, 0600); !written) return core::fail(written.error());
    transaction.commit();
    return make_receipt(kId, llm_fingerprint_text(base), files->models, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // The key file sits beside the models file the receipt names, also when
    // LLM_USER_PATH has changed since the connect.
    const LlmFiles files = files_in(receipt.config_path.parent_path());
    // The models file goes first; if its restore fails, that error is returned and the key file is
    // not tried.
    if (auto restored = store.restore(kId, receipt.config_path); !restored) return restored;
    return store.restore(kId, files.keys);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto items = read_llm_models(receipt->config_path);
    if (!items) return core::fail(items.error());
    const auto entry = std::find_if(items->begin(), items->end(), is_vorn_auto_entry);
    if (entry == items->end()) return ToolStatus::Disconnected;
    const YamlValue* base = entry->untagged().find("api_base");
    const std::string* text = base == nullptr ? nullptr : base->untagged().as_string();
    // An entry without a string api_base is still an entry, so it is not reported as Disconnected
    // at once. It is compared as an empty base, `vorn-auto||vorn`, which does not match a receipt
    // made with a real one.
    return compare_fingerprint(llm_fingerprint_text(text == nullptr ? std::string_view() : *text), *receipt);
  }
};

}  // namespace
}  // namespace llm_connector

std::unique_ptr<Connector> make_llm_connector() { return std::make_unique<llm_connector::LlmConnector>(); }

}  // namespace vorn::connectors
