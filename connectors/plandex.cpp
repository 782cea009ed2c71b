/*
 * Registers Vorn as a custom provider, and vorn-auto as a custom model served by it, in the
 * custom-models.json of the one Plandex account on this machine. Connecting finds the account
 * folder, prepares backups, loads the file, replaces the two list entries, writes atomically and
 * returns a receipt. The fingerprint covers the base URL and the model's limits, format and
 * serving provider, so a status check notices edits to these. Status and disconnect work on the
 * path stored in the receipt and do not choose an account again.
 */
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/utilities.hpp"
#include "core/json_reader.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace plandex_connector {
namespace {

constexpr const char* kId = "plandex";
constexpr const char* kName = "Plandex";
// Links the two entries: the model's `customProvider` has to equal the provider's `name`. It is
// also the value by which an earlier provider entry is found and replaced.
constexpr const char* kProviderName = "vorn";
constexpr const char* kModelId = "vorn-auto";
constexpr const char* kFormat = "xml";
// These four limits are written to the file and are part of the fingerprint, so changing one makes
// files from earlier connects differ from what a new connect writes.
constexpr std::int64_t kMaxTokens = 200000;
constexpr std::int64_t kMaxOutputTokens = 32000;
constexpr std::int64_t kReservedOutputTokens = 16000;
constexpr std::int64_t kDefaultMaxConvoTokens = 150000;

// Plandex's custom providers and models live per signed-in account.
std::optional<std::filesystem::path> plandex_home() {
  // The override is the Plandex home itself, so no folder name is added to it.
  if (auto home = env_path("PLANDEX_HOME")) return home;
  auto profile = home_folder();
  if (!profile) return std::nullopt;
  return *profile / ".plandex-home-v2";
}

// The one account folder under <home>/accounts; "default" when there is
// none. Links are not accounts. Several accounts are refused: picking one
// would wire the wrong user.
core::Result<std::filesystem::path> plandex_account_dir(const std::filesystem::path& home) {
  const auto accounts = home / "accounts";
  std::error_code ec;
  // A missing accounts folder, or one that cannot be examined, leads to the default account path;
  // no folder is created here.
  if (!std::filesystem::is_directory(accounts, ec)) return accounts / "default";

  std::vector<std::filesystem::path> found;
  // The error code is tested before each step, as a failed open or increment sets it and leaves
  // the iterator at the end. Without the check after the loop, a listing that broke off would pass
  // for a short one and could hide a second account.
  std::filesystem::directory_iterator it(accounts, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // symlink_status() does not follow links, so a link to a folder has the type of a link and is
    // skipped. One real folder beside one link therefore counts as one account.
    const auto kind = it->symlink_status(ec);
    if (ec) break;
    if (std::filesystem::is_directory(kind)) found.push_back(it->path());
  }
  if (ec) return core::fail(core::CoreError::io(core::IoError::from_code(ec)));
  if (found.empty()) return accounts / "default";
  if (found.size() > 1) {
    return core::fail(core::CoreError::other(
        fmt::format("plandex has {} accounts under {}; cannot pick one automatically. Connect Plandex manually or "
                    "sign out of extra accounts.",
                    found.size(), core::display_path(accounts))));
  }
  return found.front();
}

// Folds every failure, several accounts included, into no path. That suits config_paths() and
// detect(); connect() calls plandex_account_dir() itself because it must report the reason.
std::optional<std::filesystem::path> plandex_models_path() {
  auto home = plandex_home();
  if (!home) return std::nullopt;
  auto account = plandex_account_dir(*home);
  if (!account) return std::nullopt;
  return *account / "custom-models.json";
}

nlohmann::json provider_entry(const std::string& base_url) {
  // The file holds the name of the environment variable, not a key.
  return {{"apiKeyEnvVar", "VORN_API_KEY"}, {"baseUrl", base_url}, {"name", kProviderName}};
}

nlohmann::json model_entry() {
  return {{"defaultMaxConvoTokens", kDefaultMaxConvoTokens},
          {"maxOutputTokens", kMaxOutputTokens},
          {"maxTokens", kMaxTokens},
          {"modelId", kModelId},
          {"preferredOutputFormat", kFormat},
          {"providers", nlohmann::json::array({{{"customProvider", kProviderName},
                                                {"modelName", kModelId},
                                                {"provider", "custom"}}})},
          {"publisher", "custom"},
          {"reservedOutputTokens", kReservedOutputTokens}};
}

// Holds the values as text so that a missing or malformed one can still take part in the
// comparison. Both places that fill it do so by position, so reordering fields without changing
// them would put values in the wrong slots and still compile.
struct Fingerprint {
  std::string base_url;
  std::string max_tokens;
  std::string max_output_tokens;
  std::string reserved_output_tokens;
  std::string default_max_convo_tokens;
  std::string preferred_output_format;
  std::string custom_provider;
  std::string model_name;

  std::string text() const {
    // For base BASE a fresh connect gives
    // "vorn|BASE|vorn-auto|custom|200000|32000|16000|150000|xml|vorn|vorn-auto". The provider
    // name, the model id and "custom" are fixed here; the other parts come from the fields.
    return fmt::format("{}|{}|{}|custom|{}|{}|{}|{}|{}|{}|{}", kProviderName, base_url, kModelId, max_tokens,
                       max_output_tokens, reserved_output_tokens, default_max_convo_tokens, preferred_output_format,
                       custom_provider, model_name);
  }
};

// Must give, for each field, exactly the text that read_fingerprint() gets back from
// provider_entry() and model_entry(), or a new connection would not match its receipt.
Fingerprint written_fingerprint(const std::string& base_url) {
  return {base_url,
          std::to_string(kMaxTokens),
          std::to_string(kMaxOutputTokens),
          std::to_string(kReservedOutputTokens),
          std::to_string(kDefaultMaxConvoTokens),
          kFormat,
          kProviderName,
          kModelId};
}

bool has_string(const nlohmann::json& element, const char* field, std::string_view value) {
  if (!element.is_object()) return false;
  auto it = element.find(field);
  // The type test has to come first, because get_ref throws when the value is not a string.
  return it != element.end() && it->is_string() && it->get_ref<const std::string&>() == value;
}

// A text field as it counts in the fingerprint: "" unless it is a string.
std::string text_field(const nlohmann::json& object, const char* field) {
  auto it = object.find(field);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An integer field as it counts in the fingerprint: a signed 64-bit integer in
// decimal, else "-1" (missing, not a number, a fraction, or too large).
std::string integer_field(const nlohmann::json& object, const char* field) {
  auto it = object.find(field);
  if (it == object.end()) return "-1";
  // Tested before the signed case because is_number_integer() is true for unsigned values too, and
  // a large one would then turn negative. So 200000 gives "200000", 9223372036854775808 gives
  // "-1", and 200000.0, stored as a fraction, also gives "-1".
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return "-1";
    return std::to_string(value);
  }
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  return "-1";
}

// With duplicates the first match wins; elements that are not objects are passed over. The pointer
// leads into `document` and is valid only while that lives unchanged.
const nlohmann::json* first_with(const nlohmann::json& document, const char* list, const char* field,
                                 std::string_view value) {
  auto it = document.find(list);
  if (it == document.end() || !it->is_array()) return nullptr;
  for (const auto& element : *it) {
    if (has_string(element, field, value)) return &element;
  }
  return nullptr;
}

// The fingerprint of the values in the file, or nothing when the provider or
// the model is missing.
std::optional<Fingerprint> read_fingerprint(const nlohmann::json& document) {
  const auto* provider = first_with(document, "providers", "name", kProviderName);
  const auto* model = first_with(document, "models", "modelId", kModelId);
  // Both entries are needed: a provider without the model, or the reverse, counts as not
  // connected.
  if (provider == nullptr || model == nullptr) return std::nullopt;

  Fingerprint found{text_field(*provider, "baseUrl"),
                    integer_field(*model, "maxTokens"),
                    integer_field(*model, "maxOutputTokens"),
                    integer_field(*model, "reservedOutputTokens"),
                    integer_field(*model, "defaultMaxConvoTokens"),
                    text_field(*model, "preferredOutputFormat"),
                    {},
                    {}};
  auto serving = model->find("providers");
  // front() is undefined on an empty list, so emptiness is tested before it. If any test fails,
  // the last two fields stay empty and the text ends in "||".
  if (serving != model->end() && serving->is_array() && !serving->empty() && serving->front().is_object()) {
    found.custom_provider = text_field(serving->front(), "customProvider");
    found.model_name = text_field(serving->front(), "modelName");
  }
  return found;
}

// Makes the root member `list` a list (discarding any other value), drops
// every object in it whose `field` is the string `value`, and appends `entry`.
void replace_list_entry(nlohmann::json& document, const char* list, const char* field, std::string_view value,
                        nlohmann::json entry) {
  // operator[] creates the member when it is missing, but throws if the document is not an object;
  // load_plandex_models() has ruled that out.
  nlohmann::json& elements = document[list];
  if (!elements.is_array()) elements = nlohmann::json::array();
  nlohmann::json kept = nlohmann::json::array();
  for (auto& element : elements) {
    // The element is tested before it is moved, as a moved-from value no longer has its fields. A
    // list of A, vorn, B, vorn ends up as A, B and one new vorn: order is kept, duplicates go, and
    // repeated connects do not make it grow.
    if (!has_string(element, field, value)) kept.push_back(std::move(element));
  }
  kept.push_back(std::move(entry));
  elements = std::move(kept);
}

core::Result<nlohmann::json> load_plandex_models(const std::filesystem::path& path) {
  auto text = read_or_empty(path);
  if (!text) return core::fail(text.error());
  // A blank file counts as an empty object, so a first connect can fill it.
  if (is_blank(*text)) return nlohmann::json::object();
  // If a member name is repeated within an object, its last value is kept, and only that one is
  // written back.
  auto document = core::parse_json(*text, core::DuplicateMembers::LastWins);
  if (!document) {
    return core::fail(core::CoreError::other("plandex custom-models.json parse failed: " + document.error().message()));
  }
  if (!document->is_object()) {
    return core::fail(core::CoreError::other("plandex custom-models.json root is not an object"));
  }
  return std::move(*document);
}

class PlandexConnector final : public Connector {
 public:
  std::string id() const override { return kId; }
  std::string_view display_name() const override { return kName; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto path = plandex_models_path();
    if (!path) return {};
    return {*path};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto home = plandex_home();
    if (!home) return std::optional<ToolDescriptor>{};
    // The home folder or either of two program names is enough, so the tool is found before it has
    // written any settings.
    if (!path_exists(*home) && !which("plandex") && !which("pdx")) return std::optional<ToolDescriptor>{};
    // With several accounts the tool is still there; the accounts folder
    // stands for the file that cannot be chosen.
    auto path = plandex_models_path().value_or(*home / "accounts");
    return std::optional<ToolDescriptor>(ToolDescriptor{kId, kName, std::nullopt, std::move(path), {}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto home = plandex_home();
    if (!home) return core::fail(core::CoreError::other("cannot resolve plandex home dir"));
    auto account = plandex_account_dir(*home);
    if (!account) return core::fail(account.error());
    const std::filesystem::path path = *account / "custom-models.json";
    const std::filesystem::path files[] = {path};
    // This follows the account check, so with several accounts nothing is backed up or written.
    // The load comes next and the write last, so a file that does not parse stays as it is.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    const std::string base = proxy_base_url(ctx, *this);
    auto document = load_plandex_models(path);
    if (!document) return core::fail(document.error());
    replace_list_entry(*document, "providers", "name", kProviderName, provider_entry(base));
    replace_list_entry(*document, "models", "modelId", kModelId, model_entry());
    // Read as strict JSON, the document holds nothing plain JSON cannot write.
    if (auto written = manifest::write_config_atomic(path, serialize_json_document(*document)); !written) {
      return core::fail(written.error());
    }
    return make_receipt(kId, written_fingerprint(base).text(), path, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // The receipt names the file that was changed, so this still works after another account has
    // appeared and a fresh lookup would be refused.
    return store.restore(kId, receipt.config_path);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto document = load_plandex_models(receipt->config_path);
    if (!document) return core::fail(document.error());
    auto found = read_fingerprint(*document);
    // A missing entry is disconnected outright, while entries with changed values go on to the
    // comparison; a file that does not parse has already been returned as an error.
    if (!found) return ToolStatus::Disconnected;
    return compare_fingerprint(found->text(), *receipt);
  }
};

}  // namespace
}  // namespace plandex_connector

std::unique_ptr<Connector> make_plandex_connector() { return std::make_unique<plandex_connector::PlandexConnector>(); }

}  // namespace vorn::connectors
