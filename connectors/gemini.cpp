/*
 * Registers Gemini CLI as a connector that can name its settings file but does no wiring.
 * Detection succeeds with no tool found, while connecting and disconnecting both fail with the
 * same pending message and leave the store and the file untouched.
 */
#include "connectors/factories.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace gemini_connector {
namespace {

// Gemini CLI cannot be pointed at an OpenAI-style endpoint yet; the connector
// holds its place in the registry and names its file for preflight copies.
constexpr std::string_view kPending =
    "gemini connector pending \u2014 OpenAI-compat path not yet documented; see "
    "questions/q-gemini-cli-openai-compat-config";

// GEMINI_CLI_HOME stands in for the home folder, not for the .gemini folder, which is appended in
// both cases. Nothing is returned when neither base is known.
std::optional<std::filesystem::path> gemini_settings_path() {
  auto base = env_path("GEMINI_CLI_HOME");
  if (!base) base = home_folder();
  if (!base) return std::nullopt;
  return *base / ".gemini" / "settings.json";
}

class GeminiConnector final : public Connector {
 public:
  std::string id() const override { return "gemini"; }
  std::string_view display_name() const override { return "Gemini CLI"; }
  std::optional<std::string> address_path() const override { return std::nullopt; }

  std::vector<std::filesystem::path> config_paths() const override {
    auto path = gemini_settings_path();
    if (!path) return {};
    return {*path};
  }

  // An empty optional inside a successful result means "not found", which callers can tell apart
  // from a failed detection.
  core::Result<std::optional<ToolDescriptor>> detect() const override { return std::optional<ToolDescriptor>{}; }

  core::Result<InstallReceipt> connect(const ConnectContext&, ManifestStore&) const override {
    return core::fail(core::CoreError::other(std::string(kPending)));
  }

  core::Status disconnect(const InstallReceipt&, ManifestStore&) const override {
    return core::fail(core::CoreError::other(std::string(kPending)));
  }

  // Looks only at whether a receipt was passed, never at the disk, and never answers Routed.
  core::Result<ToolStatus> status(const InstallReceipt* receipt) const override {
    return receipt == nullptr ? ToolStatus::Orphaned : ToolStatus::Disconnected;
  }
};

}  // namespace
}  // namespace gemini_connector

std::unique_ptr<Connector> make_gemini_connector() { return std::make_unique<gemini_connector::GeminiConnector>(); }

}  // namespace vorn::connectors
