#include "connectors/claude_code.hpp"

#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace claude_code_connector {
namespace {

constexpr const char* kEnv = "env";
constexpr const char* kBaseUrl = "ANTHROPIC_BASE_URL";
constexpr const char* kAuthToken = "ANTHROPIC_AUTH_TOKEN";

std::string fingerprint(std::string_view base_url) { return "env.ANTHROPIC_BASE_URL=" + std::string(base_url); }

// Wired straight to the upstream with the user's key, not to the daemon.
class ClaudeCodeConnector final : public JsonSettingsConnector {
 public:
  explicit ClaudeCodeConnector(UpstreamProbe probe)
      : JsonSettingsConnector({.id = "claude-code",
                               .display_name = "Claude Code",
                               .program = "claude",
                               .unresolved_message = "cannot resolve claude code settings path",
                               .root_message = "claude code settings root must be an object",
                               .holds_secret = true}),
        probe_(probe) {}

  core::Result<InstallReceipt> connect(const ConnectContext& ctx, ManifestStore& store) const override {
    if (auto reachable = probe_upstream(ctx.upstream, probe_); !reachable) return core::fail(reachable.error());
    return JsonSettingsConnector::connect(ctx, store);
  }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".claude/settings.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& env = json_entry_or_empty_object(document, kEnv);
    if (!env.is_object()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "claude code settings `env` must be an object"));
    }
    const std::string base = anthropic_base_url(ctx.upstream);
    env[kBaseUrl] = base;
    env[kAuthToken] = ctx.api_key;
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto env = document.find(kEnv);
    if (env == document.end() || !env->is_object()) return std::nullopt;
    auto base = env->find(kBaseUrl);
    if (base == env->end() || !base->is_string()) return std::nullopt;
    return fingerprint(base->get<std::string>());
  }

 private:
  UpstreamProbe probe_;
};

}  // namespace
}  // namespace claude_code_connector

std::unique_ptr<Connector> make_claude_code_connector(UpstreamProbe probe) {
  return std::make_unique<claude_code_connector::ClaudeCodeConnector>(probe);
}

std::unique_ptr<Connector> make_claude_code_connector() { return make_claude_code_connector(UpstreamProbe{}); }

}  // namespace vorn::connectors
