/*
 * Routes Codex through the daemon using two files in `.codex`: `config.toml` gets a provider table
 * and the default model, and `vorn.config.toml` holds a profile. connect() takes backups, prepares
 * both texts in memory, then writes them in one transaction. status() reads the managed values
 * back, renders them as connect() did and compares the outcome with the receipt. Two fingerprint
 * forms exist, since receipts from earlier connects were made from a different set of values; both
 * are computed from a single reading of the files.
 */
#include <cstdint>
#include <system_error>

#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/file_transaction.hpp"
#include "connectors/toml_settings.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace codex_connector {
namespace {

using formats::TomlDocument;
using formats::TomlEntry;
using formats::TomlKind;
using formats::TomlPath;

constexpr const char* kId = "codex";
constexpr const char* kHomeUnresolved = "cannot resolve home directory";

const TomlPath kProviders = {"model_providers"};
// The last part is the provider's name, which `model_provider` in the profile and in the defaults
// must repeat for Codex to find this table.
const TomlPath kProvider = {"model_providers", "vorn"};
const TomlPath kProfiles = {"profiles"};
const TomlPath kProfile = {"profiles", "vorn"};

constexpr std::string_view kProfileHeader =
    "# Vorn's model for Codex. config.toml names the same provider and model as its\n"
    "# defaults, so a plain `codex` routes through Vorn Router.\n"
    "# Written by Vorn Router; disconnecting Codex in Vorn puts your files back.\n"
    "\n";

// `env_key` is empty in what connect() sets now. It stays here because the earlier fingerprint
// needs the value found in the file.
struct ProviderValues {
  std::string name;
  std::string base_url;
  std::string env_key;
  std::string wire_api;
};

struct ProfileValues {
  std::string model;
  std::string model_provider;
  std::int64_t model_context_window = 0;
};

// Codex's defaults in config.toml, which its plain command uses.
struct DefaultValues {
  std::string model;
  std::string model_provider;
};

// No key: the provider needs none, so nothing is to be exported. (An earlier
// version named VORN_API_KEY, without which Codex refused to start.)
ProviderValues our_provider(std::string base_url) { return {"Vorn", std::move(base_url), "", "responses"}; }
ProfileValues our_profile() { return {"vorn-auto", "vorn", 200000}; }
DefaultValues our_defaults() { return {"vorn-auto", "vorn"}; }

// Used both to write the table and to render the fingerprint. A key added here therefore alters
// the fingerprint too, and receipts already made would no longer match.
TomlEntry provider_entry(const ProviderValues& v) {
  return {{"name", v.name}, {"base_url", v.base_url}, {"wire_api", v.wire_api}};
}

// The entry as an earlier version wrote it, with the key's variable.
TomlEntry earlier_provider_entry(const ProviderValues& v) {
  return {{"name", v.name}, {"base_url", v.base_url}, {"env_key", v.env_key}, {"wire_api", v.wire_api}};
}

TomlEntry defaults_entry(const DefaultValues& v) { return {{"model", v.model}, {"model_provider", v.model_provider}}; }

TomlEntry profile_entry(const ProfileValues& v) {
  return {{"model", v.model}, {"model_provider", v.model_provider}, {"model_context_window", v.model_context_window}};
}

// What the editor writes for an empty document holding only `entry` at `table`.
core::Result<std::string> render_entry(const TomlPath& table, const TomlEntry& entry) {
  // Starting from an empty document makes the text depend on the values alone, not on the
  // comments, spacing or other settings in the user's file.
  TomlDocument document;
  if (auto set = set_keys(document, table, entry); !set) return core::fail(set.error());
  return document.text();
}

// What connects before the defaults were set hashed: the provider with its
// key variable, and the profile.
core::Result<std::string> earlier_fingerprint_text(const ProviderValues& provider, const ProfileValues& profile) {
  // This must go on giving the same bytes as before, or receipts made in the earlier form would
  // stop matching. The defaults are left out because those connects did not set them.
  auto provider_part = render_entry(kProvider, earlier_provider_entry(provider));
  if (!provider_part) return provider_part;
  auto profile_part = render_entry({}, profile_entry(profile));
  if (!profile_part) return profile_part;
  return *provider_part + *profile_part;
}

// Joins three rendered parts: provider, profile, defaults. connect() passes the values it is about
// to write and status() the values it has read, so the texts agree while the files still hold what
// was written.
core::Result<std::string> fingerprint_text(const ProviderValues& provider, const ProfileValues& profile,
                                           const DefaultValues& defaults) {
  auto provider_part = render_entry(kProvider, provider_entry(provider));
  if (!provider_part) return provider_part;
  auto profile_part = render_entry({}, profile_entry(profile));
  if (!profile_part) return profile_part;
  auto defaults_part = render_entry({}, defaults_entry(defaults));
  if (!defaults_part) return defaults_part;
  return *provider_part + *profile_part + *defaults_part;
}

// The header goes into the file but not into the fingerprint, which is rendered from the values,
// so editing those comment lines does not change the status.
core::Result<std::string> profile_text() {
  auto body = render_entry({}, profile_entry(our_profile()));
  if (!body) return body;
  return std::string(kProfileHeader) + *body;
}

std::optional<std::filesystem::path> codex_folder() {
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".codex";
}

std::optional<std::filesystem::path> codex_config_path() {
  auto folder = codex_folder();
  if (!folder) return std::nullopt;
  return *folder / "config.toml";
}

std::optional<std::filesystem::path> codex_profile_path() {
  auto folder = codex_folder();
  if (!folder) return std::nullopt;
  return *folder / "vorn.config.toml";
}

// An earlier "vorn" profile in config.toml is dropped, and `profiles` with it
// when nothing else was in it.
core::Status remove_old_profile(TomlDocument& document) {
  // A `profiles` that is absent or not a table is left alone and counts as success.
  if (document.kind(kProfiles) != TomlKind::Table) return {};
  if (auto removed = document.remove(kProfile); !removed) return removed;
  // Without a header of its own, `profiles` is already gone with its last entry.
  if (document.kind(kProfiles) == TomlKind::Table && document.values()["profiles"].as_table()->empty()) {
    return document.remove(kProfiles);
  }
  return {};
}

// Changes the document in memory, step by step. An error midway can leave it half changed, so a
// caller must write it out only after success, as connect() does.
core::Status upsert_codex_provider(TomlDocument& document, const std::string& base_url) {
  // The parent is checked before the entry in it: if the user has `model_providers` as something
  // other than a table, the connect stops here instead of replacing it.
  if (auto ok = require_table_or_absent(document, kProviders); !ok) return ok;
  if (auto ok = document.make_implicit(kProviders); !ok) return ok;
  if (auto ok = require_table_or_absent(document, kProvider); !ok) return ok;
  if (auto ok = set_keys(document, kProvider, provider_entry(our_provider(base_url))); !ok) return ok;
  // provider_entry() does not list this key, so one left by an earlier connect has to be taken out
  // separately.
  if (auto ok = document.remove({"model_providers", "vorn", "env_key"}); !ok) return ok;
  if (auto ok = set_keys(document, {}, defaults_entry(our_defaults())); !ok) return ok;
  return remove_old_profile(document);
}

// The three kinds of managed values as the two files hold them.
struct ManagedValues {
  ProviderValues provider;
  ProfileValues profile;
  DefaultValues defaults;
};

// The managed values as the two files hold them; nothing when one is gone or
// of the wrong kind.
std::optional<ManagedValues> read_managed(const TomlDocument& settings, const std::optional<TomlDocument>& profile) {
  // connect() removes this entry, so finding it means that config.toml is no longer as connect()
  // left it.
  if (settings.kind(kProfiles) == TomlKind::Table && settings.kind(kProfile) != TomlKind::Absent) return std::nullopt;
  if (settings.kind(kProviders) != TomlKind::Table) return std::nullopt;
  const TomlKind provider = settings.kind(kProvider);
  // Both spellings count: a `[model_providers.vorn]` section and a `vorn = { ... }` entry.
  if (provider != TomlKind::Table && provider != TomlKind::InlineTable) return std::nullopt;
  if (!profile) return std::nullopt;
  auto model = profile->get_string({"model"});
  auto model_provider = profile->get_string({"model_provider"});
  auto context_window = profile->get_integer({"model_context_window"});
  // The profile file must hold all three values with the right types; without one of them the tool
  // counts as not wired.
  if (!model || !model_provider || !context_window) return std::nullopt;

  // A missing or retyped provider key counts as empty text.
  const auto text_of = [&](const char* key) { return settings.get_string({"model_providers", "vorn", key}).value_or(""); };
  // Absent defaults become empty text instead of ending the read. Files from an earlier connect
  // may have none, and their earlier fingerprint, which ignores the defaults, can then still
  // match.
  return ManagedValues{
      ProviderValues{text_of("name"), text_of("base_url"), text_of("env_key"), text_of("wire_api")},
      ProfileValues{*model, *model_provider, *context_window},
      DefaultValues{settings.get_string({"model"}).value_or(""), settings.get_string({"model_provider"}).value_or("")}};
}

// The current form's fingerprint and the earlier form's, from the values read.
struct Fingerprints {
  std::string current;
  std::string earlier;
};

// `env_key` affects only the earlier text and the defaults only the current one, so the same files
// can match one form and not the other.
core::Result<Fingerprints> fingerprints_of(const ManagedValues& managed) {
  auto current = fingerprint_text(managed.provider, managed.profile, managed.defaults);
  if (!current) return core::fail(current.error());
  auto earlier = earlier_fingerprint_text(managed.provider, managed.profile);
  if (!earlier) return core::fail(earlier.error());
  return Fingerprints{std::move(*current), std::move(*earlier)};
}

class CodexConnector final : public Connector {
 public:
  std::string id() const override { return kId; }
  std::string_view display_name() const override { return "Codex CLI"; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto settings = codex_config_path();
    auto profile = codex_profile_path();
    if (!settings || !profile) return {};
    return {*settings, *profile};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    auto settings = codex_config_path();
    auto profile = codex_profile_path();
    if (!settings || !profile) return std::optional<ToolDescriptor>{};
    // Only `config.toml` or the program is a sign of Codex. The profile file is ours, so it is
    // listed in the descriptor but proves nothing.
    if (!path_exists(*settings) && !which("codex")) return std::optional<ToolDescriptor>{};
    return std::optional<ToolDescriptor>(ToolDescriptor{kId, "Codex CLI", std::nullopt, *settings, {*profile}});
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    auto settings = codex_config_path();
    auto profile = codex_profile_path();
    if (!settings || !profile) return core::fail(core::CoreError::other(kHomeUnresolved));
    const std::filesystem::path files[] = {*settings, *profile};
    // Both files are prepared before either is changed, because disconnect() asks the store to
    // restore each of them.
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());

    auto document = read_toml_settings(*settings);
    if (!document) return core::fail(document.error());
    const std::string base = proxy_base_url(ctx, *this);
    // Everything that depends on the content is settled before the first write: an unsuitable
    // `config.toml` or a failed rendering returns with both files untouched.
    if (auto upserted = upsert_codex_provider(*document, base); !upserted) return core::fail(upserted.error());
    auto profile_bytes = profile_text();
    if (!profile_bytes) return core::fail(profile_bytes.error());
    // Made from the intended values, not from the files. `env_key` is empty here and is not
    // rendered in this form.
    auto fingerprint = fingerprint_text(our_provider(base), our_profile(), our_defaults());
    if (!fingerprint) return core::fail(fingerprint.error());

    // Both files or neither: the provider entry alone would name a profile
    // file that is not there.
    FileTransaction transaction;
    if (auto written = transaction.write(*settings, document->text()); !written) return core::fail(written.error());
    if (auto written = transaction.write(*profile, *profile_bytes); !written) return core::fail(written.error());
    // Reached only when both writes have succeeded; an error in either returns with the
    // transaction uncommitted.
    transaction.commit();
    return make_receipt(kId, *fingerprint, *settings, *backup_dir, base);
  }

  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    // `config.toml` goes first, at the path the receipt recorded. If that fails, the profile file
    // is not touched. The receipt is made with the settings path alone, so the profile's path is
    // worked out again below.
    if (auto restored = store.restore(kId, receipt.config_path); !restored) return restored;
    auto profile = codex_profile_path();
    if (!profile) return core::fail(core::CoreError::other(kHomeUnresolved));
    auto restored = store.restore(kId, *profile);
    // Success and every other error are returned as they are; only a missing backup goes on to
    // delete the file.
    if (restored || restored.error().kind() != core::CoreError::Kind::BackupMissing) return restored;
    // No snapshot of the profile file: it was written by a connect alone.
    std::error_code ec;
    // With an error code this call does not throw, and a file that is already gone sets no error,
    // so the disconnect still succeeds.
    std::filesystem::remove(*profile, ec);
    if (ec) return core::fail(core::CoreError::io(core::IoError::from_code(ec)));
    return {};
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    auto managed = read_wired(*receipt);
    if (!managed) return core::fail(managed.error());
    // The outer result carries read errors and the inner optional says whether the tool is wired,
    // so a file that cannot be read is not reported as disconnected.
    if (!*managed) return ToolStatus::Disconnected;
    auto fingerprints = fingerprints_of(**managed);
    if (!fingerprints) return core::fail(fingerprints.error());
    // Both forms are passed because the receipt may have been made in either.
    return compare_fingerprint(fingerprints->current, fingerprints->earlier, *receipt);
  }

  // A yes or no answer has no room for an error, so unreadable files, unwired files and a failed
  // rendering all give false.
  bool wired_in_earlier_form(const InstallReceipt& receipt) const override {
    auto managed = read_wired(receipt);
    if (!managed || !*managed) return false;
    auto fingerprints = fingerprints_of(**managed);
    return fingerprints && matches_earlier_form(fingerprints->current, fingerprints->earlier, receipt);
  }

 private:
  // The managed values the two files hold; nothing when they are not wired.
  static core::Result<std::optional<ManagedValues>> read_wired(const InstallReceipt& receipt) {
    // A missing `config.toml` means not wired, not a failure.
    if (!path_exists(receipt.config_path)) return std::optional<ManagedValues>{};
    auto settings = read_toml_settings(receipt.config_path);
    if (!settings) return core::fail(settings.error());
    auto profile_path = codex_profile_path();
    if (!profile_path) return core::fail(core::CoreError::other(kHomeUnresolved));
    std::optional<TomlDocument> profile;
    // A missing profile file leaves the optional empty, which read_managed() turns into "not
    // wired"; a file that exists but cannot be read is an error.
    if (path_exists(*profile_path)) {
      auto read = read_toml_settings(*profile_path);
      if (!read) return core::fail(read.error());
      profile = std::move(*read);
    }
    return read_managed(*settings, profile);
  }
};

}  // namespace
}  // namespace codex_connector

std::unique_ptr<Connector> make_codex_connector() { return std::make_unique<codex_connector::CodexConnector>(); }

}  // namespace vorn::connectors
