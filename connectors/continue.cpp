/*
 * Wires Continue.dev by putting a model entry of Vorn's into config.json and config.yaml in the
 * home folder's .continue. A connect takes backups, edits both documents in memory, writes them
 * under one FileTransaction and returns a receipt with the hash of a fingerprint text. Status
 * reads the entries back, builds the same text and compares hashes, so what is written and what is
 * fingerprinted must change together. Receipts that cover config.json alone are still recognised,
 * through the `earlier` half of Fingerprints.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/formats/yaml_document.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"
#include "connectors/yaml_settings_file.hpp"

namespace vorn::connectors {
namespace continue_connector {
namespace {

namespace fs = std::filesystem;
using formats::YamlValue;

constexpr const char* kModels = "models";
// The title is how the connector finds its own entry again, as "title" in config.json and "name"
// in config.yaml. With another value, entries already written would be taken for the user's and
// existing receipts would stop matching.
constexpr const char* kTitle = "Vorn";
constexpr const char* kModel = "vorn-auto";
// Continue.dev calls the daemon, which sends the real key itself.
constexpr const char* kYamlParseFailed = "continue config.yaml parse failed: ";

// For a base B this gives "title=Vorn;apiBase=B;model=vorn-auto". Receipts hold a hash of it, so a
// change of even one character makes existing wirings read as changed.
std::string json_fingerprint(std::string_view api_base) {
  return "title=" + std::string(kTitle) + ";apiBase=" + std::string(api_base) + ";model=" + kModel;
}

// Current versions read config.yaml, and chat with its first chat model.
std::string fingerprint(std::string_view json_api_base, std::string_view yaml_api_base, bool yaml_first) {
  // Appends to the JSON part, for a base B in config.yaml,
  // "|config.yaml:name=Vorn;apiBase=B;model=vorn-auto;first=yes". The place in the list is part of
  // the text, so moving another model ahead of Vorn's changes the hash.
  return json_fingerprint(json_api_base) + "|config.yaml:name=" + kTitle + ";apiBase=" + std::string(yaml_api_base) +
         ";model=" + kModel + ";first=" + (yaml_first ? "yes" : "no");
}

// The type checks must come before get_ref, which throws when the value is not a string. Elements
// of other shapes are left to the user.
bool is_vorn_entry(const nlohmann::json& element) {
  if (!element.is_object()) return false;
  auto title = element.find("title");
  return title != element.end() && title->is_string() && title->get_ref<const std::string&>() == kTitle;
}

// The first element of `models` that is the connector's entry.
template <class Array>
auto find_vorn_model_entry(Array& models) {
  // As a template this serves both uses: a mutable array gives an iterator set_managed can assign
  // through, a const one an iterator for reading.
  return std::find_if(models.begin(), models.end(), is_vorn_entry);
}

nlohmann::json model_entry(const std::string& api_base) {
  // nlohmann turns a list of pairs that each start with a string into an object, not an array.
  return {{"title", kTitle}, {"provider", "openai"}, {"model", kModel}, {"apiBase", api_base}, {"apiKey", kPlaceholderKey}};
}

// An element whose name is missing or not a string is not Vorn's, so it stays in the list.
bool is_vorn_yaml_entry(const YamlValue& element) {
  const YamlValue* name = element.untagged().find("name");
  return name != nullptr && name->untagged().as_string() != nullptr && *name->untagged().as_string() == kTitle;
}

YamlValue yaml_model_entry(const std::string& api_base) {
  return YamlValue::mapping({
      {"name", YamlValue::string(kTitle)},
      {"provider", YamlValue::string("openai")},
      {"model", YamlValue::string(kModel)},
      {"apiBase", YamlValue::string(api_base)},
      {"apiKey", YamlValue::string(std::string(kPlaceholderKey))},
  });
}

// Nothing when the home folder cannot be resolved: config_paths is then empty, detect finds no
// tool and connect fails with the unresolved message.
std::optional<fs::path> continue_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".continue";
}

// config.yaml as a mapping; a new one gets the name and version Continue
// requires of a configuration.
core::Result<YamlValue> read_yaml_config(const fs::path& path) {
  auto document = read_yaml_settings(path, kYamlParseFailed);
  if (!document) return core::fail(document.error());
  if (document->is_null()) {
    return YamlValue::mapping({{"name", YamlValue::string("Local Config")},
                               {"version", YamlValue::string("1.0.0")},
                               {"schema", YamlValue::string("v1")}});
  }
  // A list or scalar at the root has no place for `models`; it is refused here, before a file is
  // written, and not replaced.
  if (!document->untagged().is_mapping()) {
    return core::fail(core::CoreError::config_parse(path, "continue config.yaml root must be a mapping"));
  }
  return std::move(*document);
}

// Vorn's model goes first in `models`, as Continue chats with the first one;
// an earlier entry of Vorn's is taken out, the user's others keep their order.
core::Status put_yaml_model_first(YamlValue& root, const fs::path& path, const std::string& api_base) {
  YamlValue* models = root.untagged().find(kModels);
  // A bare `models:` key parses as null and is treated like a missing one: both become an empty
  // list. A value of another type is the user's and fails below.
  if (models == nullptr || models->untagged().is_null()) models = &root.untagged().set(kModels, YamlValue::sequence());
  if (!models->untagged().is_sequence()) {
    return core::fail(core::CoreError::config_parse(path, "continue config.yaml `models` must be a list"));
  }
  auto& items = models->untagged().items();
  // Erasing must come before the insert, or the new entry would go too. Duplicates of Vorn's entry
  // are removed as well: [a, Vorn, b, Vorn] becomes [a, b] and then [Vorn, a, b].
  std::erase_if(items, is_vorn_yaml_entry);
  items.insert(items.begin(), yaml_model_entry(api_base));
  return {};
}

// Vorn's entry in config.yaml: its apiBase and whether it comes first.
struct YamlWiring {
  // Empty when the entry has no string apiBase, which still counts as an entry.
  std::string api_base;
  bool first = false;
};

// Gives nothing when `models` is missing, is not a list or holds no entry of Vorn's. With several
// such entries the first one is read.
std::optional<YamlWiring> read_yaml_wiring(const YamlValue& root) {
  const YamlValue* models = root.untagged().find(kModels);
  if (models == nullptr || !models->untagged().is_sequence()) return std::nullopt;
  const auto& items = models->untagged().items();
  auto entry = std::find_if(items.begin(), items.end(), is_vorn_yaml_entry);
  if (entry == items.end()) return std::nullopt;
  const YamlValue* base = entry->untagged().find("apiBase");
  const std::string* text = base == nullptr ? nullptr : base->untagged().as_string();
  return YamlWiring{text == nullptr ? "" : *text, entry == items.begin()};
}

class ContinueConnector final : public JsonSettingsConnector {
 public:
  ContinueConnector()
      : JsonSettingsConnector({.id = "continue",
                               .display_name = "Continue.dev",
                               .program = "cn",
                               .unresolved_message = "cannot resolve continue config path",
                               .root_message = "continue config root must be an object"}) {}

  std::vector<fs::path> config_paths() const override {
    auto folder = continue_folder();
    if (!folder) return {};
    return {*folder / "config.json", *folder / "config.yaml"};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto folder = continue_folder();
    if (!folder) return std::optional<ToolDescriptor>{};
    const fs::path json = *folder / "config.json";
    const fs::path yaml = *folder / "config.yaml";
    // One of the files or the `cn` program is enough, so a tool that is installed but not yet
    // configured is found too. The paths in the descriptor may therefore not exist yet.
    if (!path_exists(json) && !path_exists(yaml) && !which("cn")) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{id(), "Continue.dev", std::nullopt, json, {yaml}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto folder = continue_folder();
    if (!folder) return core::fail(core::CoreError::other(traits().unresolved_message));
    const fs::path json = *folder / "config.json";
    const fs::path yaml = *folder / "config.yaml";
    // config.json must stay first: the provisional receipt names the first file, and
    // snapshot_if_new_to_wiring dates the wiring by its snapshot.
    const fs::path files[] = {json, yaml};
    auto backup_dir = prepare_backups(id(), files, store);
    if (!backup_dir) return core::fail(backup_dir.error());
    // Matters when the receipt was made by a connect that wrote config.json alone: config.yaml
    // then has no snapshot of this wiring and must get one before it is changed below.
    if (auto taken = snapshot_if_new_to_wiring(id(), *backup_dir, json, yaml, store); !taken) {
      return core::fail(taken.error());
    }

    // Both documents are read, edited and serialized before the first write, so a parse error in
    // config.yaml does not leave config.json already changed.
    auto document = read_json_object(json, traits().root_message);
    if (!document) return core::fail(document.error());
    auto managed = set_managed(*document, ctx);
    if (!managed) return core::fail(managed.error());
    auto root = read_yaml_config(yaml);
    if (!root) return core::fail(root.error());
    // Uses the base that set_managed returned, so the two files point at the same address.
    if (auto put = put_yaml_model_first(*root, yaml, managed->proxy_base); !put) return core::fail(put.error());
    auto yaml_text = formats::write_yaml_document(*root);
    if (!yaml_text) return core::fail(core::CoreError::other("continue config.yaml serialize failed: " + yaml_text.error().message()));

    FileTransaction transaction;
    if (auto written = transaction.write(json, serialize_json_document(*document)); !written) {
      return core::fail(written.error());
    }
    if (auto written = transaction.write(yaml, *yaml_text); !written) return core::fail(written.error());
    // Reached when both writes have succeeded; a failed write returns before the commit.
    transaction.commit();
    // Must be built before proxy_base is moved into the receipt on the next line. `true` holds
    // because put_yaml_model_first has just put the entry at the front.
    const std::string fp = fingerprint(managed->proxy_base, managed->proxy_base, true);
    return make_receipt(id(), fp, json, *backup_dir, std::move(managed->proxy_base));
  }

  // Both files as they were; config.yaml is removed when an earlier
  // version's wiring, which did not write it, has no snapshot of it.
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // config.json is restored first, and a failure here returns before config.yaml is touched.
    if (auto restored = store.restore(id(), receipt.config_path); !restored) return restored;
    auto restored = store.restore(id(), receipt.config_path.parent_path() / "config.yaml");
    if (restored || restored.error().kind() != core::CoreError::Kind::BackupMissing) return restored;
    return {};
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    auto fingerprints = read_fingerprints(*receipt);
    if (!fingerprints) return core::fail(fingerprints.error());
    // The entry in config.json decides whether the tool is wired at all: without it the answer is
    // Disconnected, whatever config.yaml holds.
    if (!fingerprints->earlier) return ToolStatus::Disconnected;
    // If the entry is gone from config.yaml alone, `current` is empty and is hashed as "". A
    // receipt covering both files then gives Drifted, while one covering config.json alone still
    // matches `earlier` and gives Routed.
    return compare_fingerprint(fingerprints->current.value_or(""), fingerprints->earlier, *receipt);
  }

  bool wired_in_earlier_form(const InstallReceipt& receipt) const override {
    auto fingerprints = read_fingerprints(receipt);
    // A read or parse failure answers false here, while status reports the same failure as an
    // error.
    return fingerprints && matches_earlier_form(fingerprints->current, fingerprints->earlier, receipt);
  }

 protected:
  std::optional<fs::path> resolve_path() const override {
    auto folder = continue_folder();
    if (!folder) return std::nullopt;
    return *folder / "config.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& models = json_entry_or_empty_array(document, kModels);
    if (!models.is_array()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(fs::path()),
                                                      "continue `models` must be an array"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    // An existing entry is replaced whole but keeps its place, so fields the user added to it are
    // lost. A new one goes to the end, unlike in config.yaml, where Vorn's entry must lead.
    if (auto entry = find_vorn_model_entry(models); entry != models.end()) {
      *entry = model_entry(base);
    } else {
      models.push_back(model_entry(base));
    }
    return Managed{base, json_fingerprint(base)};
  }

  // Nothing means there is no entry of Vorn's, which also covers a `models` that is missing or not
  // an array.
  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto models = document.find(kModels);
    if (models == document.end() || !models->is_array()) return std::nullopt;
    auto entry = find_vorn_model_entry(*models);
    if (entry == models->end()) return std::nullopt;
    // An entry without a string apiBase counts as drifted, not as gone.
    auto api_base = entry->find("apiBase");
    return json_fingerprint(api_base != entry->end() && api_base->is_string() ? api_base->get<std::string>() : "");
  }

 private:
  // `earlier`: config.json's part alone, as an earlier version hashed it
  // (nothing when config.json holds no entry of Vorn's); `current`: with
  // config.yaml's part (nothing when config.yaml holds none either).
  struct Fingerprints {
    std::optional<std::string> current;
    std::optional<std::string> earlier;
  };

  // There are three good outcomes: both parts empty, `earlier` alone, or both set. `current` is
  // not set without `earlier`, and a file that exists but cannot be read or parsed is an error.
  core::Result<Fingerprints> read_fingerprints(const InstallReceipt& receipt) const {
    Fingerprints result;
    // read_or_empty would give empty text for a missing file and the JSON parser would reject it;
    // this check makes a missing file mean "not wired" instead.
    if (!path_exists(receipt.config_path)) return result;
    auto text = read_or_empty(receipt.config_path);
    if (!text) return core::fail(text.error());
    auto document = parse_tool_json(receipt.config_path, *text);
    if (!document) return core::fail(document.error());
    if (!document->is_object()) return result;
    result.earlier = read_fingerprint(*document);
    if (!result.earlier) return result;
    const fs::path yaml = receipt.config_path.parent_path() / "config.yaml";
    if (!path_exists(yaml)) return result;
    auto root = read_yaml_settings(yaml, kYamlParseFailed);
    if (!root) return core::fail(root.error());
    const auto wiring = read_yaml_wiring(*root);
    if (!wiring) return result;
    // The lookups from here on go unchecked because `earlier` is set: read_fingerprint has already
    // found `models` to be an array with an entry of Vorn's in this same document. Keep the early
    // return on `earlier` ahead of them.
    auto models = document->find(kModels);
    auto entry = find_vorn_model_entry(*models);
    auto api_base = entry->find("apiBase");
    // A missing or non-string apiBase becomes empty, as in read_fingerprint, so the JSON part of
    // `current` is the same text as `earlier`.
    const std::string json_base = api_base != entry->end() && api_base->is_string() ? api_base->get<std::string>() : "";
    result.current = fingerprint(json_base, wiring->api_base, wiring->first);
    return result;
  }
};

}  // namespace
}  // namespace continue_connector

// The class sits in an unnamed namespace, so other sources get the connector through this function
// and see it as a plain Connector.
std::unique_ptr<Connector> make_continue_connector() {
  return std::make_unique<continue_connector::ContinueConnector>();
}

}  // namespace vorn::connectors
