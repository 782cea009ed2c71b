/*
 * Routes Claude Code through the daemon by setting a base URL and a placeholder token in the `env`
 * object of `.claude/settings.json`. The class hands its names and messages to
 * JsonSettingsConnector and fills in the hooks: where the file is, what to set in the parsed
 * document and how to read a fingerprint back. Writing and reading share fingerprint(), so an
 * unchanged URL gives the same text both ways.
 */
#include "connectors/factories.hpp"
#include "connectors/json_settings_connector.hpp"
#include "connectors/utilities.hpp"

namespace vorn::connectors {
namespace claude_code_connector {
namespace {

constexpr const char* kEnv = "env";
constexpr const char* kBaseUrl = "ANTHROPIC_BASE_URL";
constexpr const char* kAuthToken = "ANTHROPIC_AUTH_TOKEN";

// Covers the URL only; the token is no part of it.
std::string fingerprint(std::string_view base_url) { return "env.ANTHROPIC_BASE_URL=" + std::string(base_url); }

class ClaudeCodeConnector final : public JsonSettingsConnector {
 public:
  ClaudeCodeConnector()
      : JsonSettingsConnector({.id = "claude-code",
                               .display_name = "Claude Code",
                               .program = "claude",
                               .unresolved_message = "cannot resolve claude code settings path",
                               .root_message = "claude code settings root must be an object"}) {}

  // Claude Code puts "/v1/messages" after its base URL itself.
  std::optional<std::string> address_path() const override { return core::tool_path(id()); }

 protected:
  std::optional<std::filesystem::path> resolve_path() const override {
    auto home = home_folder();
    if (!home) return std::nullopt;
    return *home / ".claude/settings.json";
  }

  core::Result<Managed> set_managed(nlohmann::json& document, const ConnectContext& ctx) const override {
    auto& env = json_entry_or_empty_object(document, kEnv);
    // An `env` of another type, such as `"env": "x"`, is the user's own data: the connect fails
    // here, before either member is set, instead of overwriting it.
    if (!env.is_object()) {
      return core::fail(core::CoreError::config_parse(resolve_path().value_or(std::filesystem::path()),
                                                      "claude code settings `env` must be an object"));
    }
    const std::string base = proxy_base_url(ctx, *this);
    env[kBaseUrl] = base;
    // Claude Code calls the daemon, which sends the real key itself.
    env[kAuthToken] = kPlaceholderKey;
    return Managed{base, fingerprint(base)};
  }

  std::optional<std::string> read_fingerprint(const nlohmann::json& document) const override {
    auto env = document.find(kEnv);
    // Checked before the lookup inside it: a missing or retyped `env` or URL yields nothing, not
    // an error.
    if (env == document.end() || !env->is_object()) return std::nullopt;
    auto base = env->find(kBaseUrl);
    if (base == env->end() || !base->is_string()) return std::nullopt;
    return fingerprint(base->get<std::string>());
  }
};

}  // namespace
}  // namespace claude_code_connector

std::unique_ptr<Connector> make_claude_code_connector() {
  return std::make_unique<claude_code_connector::ClaudeCodeConnector>();
}

}  // namespace vorn::connectors
