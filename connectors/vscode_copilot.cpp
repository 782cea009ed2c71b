/*
 * Points Copilot Chat at the daemon through three top-level members of a VS Code settings file.
 * Connect prepares a backup, then either writes a fresh file or edits the existing text member by
 * member, and records a fingerprint of the endpoint and model. Status reads the endpoint back from
 * the file and rebuilds that fingerprint to compare it with the receipt. Disconnect gives back
 * only these members, since other connectors may keep theirs in the same file.
 */
#include "connectors/connect_steps.hpp"
#include "connectors/factories.hpp"
#include "connectors/formats/jsonc_editor.hpp"
#include "connectors/utilities.hpp"
#include "connectors/vscode_settings.hpp"
#include "manifest/atomic_write.hpp"

namespace vorn::connectors {
namespace vscode_copilot_connector {
namespace {

constexpr std::string_view kId = "vscode-copilot";
constexpr std::string_view kName = "VS Code Copilot Chat";
constexpr std::string_view kEndpoint = "github.copilot.advanced.modelEndpoint";
constexpr std::string_view kApiKey = "github.copilot.advanced.modelApiKey";
constexpr std::string_view kModelId = "github.copilot.advanced.modelId";
constexpr std::string_view kModel = "vorn-auto";
// The members that disconnect puts back. One that connect writes but this list lacks would be kept
// at disconnect as if it belonged to someone else.
constexpr std::string_view kMembers[] = {kEndpoint, kApiKey, kModelId};

// Connect passes the URL it wrote and status the URL it found, so only the endpoint part can
// differ between the two. The model part comes from the constant, not from the file. Receipts hold
// this text, so a change of format would no longer match those already stored.
std::string fingerprint(std::string_view endpoint) {
  return std::string(kEndpoint) + "=" + std::string(endpoint) + ";" + std::string(kModelId) + "=" +
         std::string(kModel);
}

// Names and values go in without escaping, so they must not contain quotes, backslashes or control
// characters. The last line takes no comma, which keeps the text strict JSON that
// `restore_own_members` can parse later.
std::string new_file_text(std::string_view endpoint) {
  auto line = [](std::string_view name, std::string_view value, bool comma) {
    return "  \"" + std::string(name) + "\": \"" + std::string(value) + "\"" + (comma ? ",\n" : "\n");
  };
  return "{\n" + line(kEndpoint, endpoint, true) + line(kApiKey, kPlaceholderKey, true) + line(kModelId, kModel, false) +
         "}\n";
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The endpoint member's string value as status reads it: escapes decoded
// leniently, nothing when the member is not followed by ":" and a string.
std::optional<std::string> read_endpoint(std::string_view text) {
  auto at = formats::jsonc_find_top_level_key(text, kEndpoint);
  if (!at) return std::nullopt;
  // The position found is taken as that of the opening quote, and the 2 covers both quotes. With
  // the quote at 4 and a name of 37 characters, the closing quote is at 42 and reading goes on at
  // 43.
  std::size_t i = *at + kEndpoint.size() + 2;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  ++i;
  while (i < text.size() && is_json_space(text[i])) ++i;
  if (i >= text.size() || text[i] != '"') return std::nullopt;
  ++i;
  std::string value;
  // Only a closing quote returns a value. Text that ends inside the string, or right after a
  // backslash, yields nothing, which status reports as Disconnected.
  while (i < text.size()) {
    const char c = text[i++];
    if (c == '"') return value;
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (i >= text.size()) return std::nullopt;
    const char e = text[i++];
    switch (e) {
      case 'b': value.push_back('\b'); break;
      case 'f': value.push_back('\f'); break;
      case 'n': value.push_back('\n'); break;
      case 'r': value.push_back('\r'); break;
      case 't': value.push_back('\t'); break;
      default: value.push_back(e);  // '"', '\\', '/', and any other character alone
    }
  }
  return std::nullopt;
}

class VsCodeCopilotConnector final : public Connector {
 public:
  std::string id() const override { return std::string(kId); }
  std::string_view display_name() const override { return kName; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto folder = settings_folder();
    if (!folder) return {};
    // The order is a preference, as detect and connect both walk this list from the front.
    return {*folder / "Code/User/settings.json", *folder / "Code - Insiders/User/settings.json"};
  }

  core::Result<std::optional<ToolDescriptor>> detect() const override {
    for (const auto& candidate : config_paths()) {
      if (!path_exists(candidate)) continue;
      auto text = read_or_empty(candidate);
      // An existing file that cannot be read ends the search with its error, and the second
      // candidate is not tried.
      if (!text) return core::fail(text.error());
      // A plain text search, so the name counts wherever it stands, even in a comment, and the
      // file need not parse.
      if (text->find("github.copilot") != std::string::npos) {
        return std::optional<ToolDescriptor>(ToolDescriptor{id(), std::string(kName), std::nullopt, candidate, {}});
      }
    }
    return std::optional<ToolDescriptor>{};
  }

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    const auto candidates = config_paths();
    if (candidates.empty()) return core::fail(core::CoreError::other("cannot resolve vscode settings path"));
    // The first candidate is the fallback, so with neither file present the one under `Code` is
    // created. If only the Insiders file exists, the loop switches to it.
    std::filesystem::path path = candidates.front();
    for (const auto& candidate : candidates) {
      if (path_exists(candidate)) {
        path = candidate;
        break;
      }
    }
    const std::filesystem::path files[] = {path};
    auto backup_dir = prepare_backups(kId, files, store);
    if (!backup_dir) return core::fail(backup_dir.error());
    auto text = read_or_empty(path);
    if (!text) return core::fail(text.error());

    const std::string endpoint = proxy_base_url(ctx, *this);
    std::string updated;
    if (is_blank(*text)) {
      updated = new_file_text(endpoint);
    } else {
      updated = std::move(*text);
      // Each edit works on the text left by the one before, and a failure returns before anything
      // is written, so the file never gets only some of the members. The endpoint is made a view
      // explicitly because the pairs in a braced list must share one type.
      for (auto [name, value] : {std::pair{kEndpoint, std::string_view(endpoint)}, std::pair{kApiKey, kPlaceholderKey},
                                 std::pair{kModelId, kModel}}) {
        auto edited = formats::jsonc_set_string_value(updated, name, value);
        if (!edited) return core::fail(edited.error());
        updated = std::move(*edited);
      }
    }
    if (auto written = manifest::write_config_atomic(path, updated); !written) return core::fail(written.error());
    return make_receipt(kId, fingerprint(endpoint), path, *backup_dir, endpoint);
  }

  // Cline and Roo Code may share the file; their members stay.
  core::Status disconnect(const InstallReceipt& receipt, ManifestStore& store) const override {
    return restore_own_members(kId, receipt.config_path, kMembers, store);
  }

  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    if (receipt == nullptr) return status_from_detect(*this);
    if (!path_exists(receipt->config_path)) return ToolStatus::Disconnected;
    auto text = read_or_empty(receipt->config_path);
    if (!text) return core::fail(text.error());
    auto endpoint = read_endpoint(*text);
    if (!endpoint) return ToolStatus::Disconnected;
    return compare_fingerprint(fingerprint(*endpoint), *receipt);
  }
};

}  // namespace
}  // namespace vscode_copilot_connector

std::unique_ptr<Connector> make_vscode_copilot_connector() {
  return std::make_unique<vscode_copilot_connector::VsCodeCopilotConnector>();
}

}  // namespace vorn::connectors
