/*
 * Answers a page request from the embedded assets. Address, method, escapes and lookup are checked
 * in that order, and the first failure decides the status. The URI is split while still encoded,
 * so an escaped "?" or "/" cannot move the border between its parts.
 */
#include "desktop/assets/serve.hpp"

#include <optional>

#include "core/percent_decode.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/content_security_policy.hpp"

namespace vorn::desktop::assets {
namespace {

// None for a "%" not followed by two hex digits, or an escaped NUL.
std::optional<std::string> percent_decode(std::string_view text) {
  if (text.find("%00") != std::string_view::npos) return std::nullopt;
  return core::percent_decode_strict(text);
}

// Both views point into the URI given to split_uri(), which has to outlive them.
struct Target {
  std::string_view host;
  std::string_view path;
};

// Splits "vorn-ui://host/path?query#fragment"; none when the scheme differs.
std::optional<Target> split_uri(std::string_view uri) {
  const std::string prefix = std::string(config::kPageScheme) + "://";
  if (!uri.starts_with(prefix)) return std::nullopt;
  uri.remove_prefix(prefix.size());
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::size_t slash = uri.find('/');
  // An address without a path leaves it empty, which resolve() turns into "/index.html".
  if (slash == std::string_view::npos) return Target{uri, ""};
  return Target{uri.substr(0, slash), uri.substr(slash)};
}

ServedResponse refusal(int status) {
  ServedResponse response;
  response.status = status;
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (status == 405) response.headers.emplace_back("Allow", "GET");
  return response;
}

// For "/shell/" the keys tried are "/shell", "/shell.html", "/shell/index.html" and "/index.html".
// Because of the last one, an unknown path gets the start page, and null is returned only when the
// table has no "/index.html" either.
const EmbeddedAsset* resolve(const AssetTable& table, std::string path) {
  if (path.ends_with('/')) path.pop_back();
  if (path.empty()) path = "/index.html";
  for (const std::string& key : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedAsset* asset = table.find(key)) return asset;
  }
  return nullptr;
}

}  // namespace

ServedResponse serve(const AssetTable& table, std::string_view uri, std::string_view method) {
  const auto target = split_uri(uri);
  if (!target || target->host != config::kPageHost) return refusal(403);
  if (method != "GET") return refusal(405);
  auto path = percent_decode(target->path);
  if (!path) return refusal(400);
  const EmbeddedAsset* asset = resolve(table, std::move(*path));
  if (!asset) return refusal(404);
  auto bytes = table.read(*asset);
  if (!bytes) return refusal(404);

  ServedResponse response;
  response.content_type = std::string(asset->mime_type);
  response.body = std::move(*bytes);
  // Judged by the key that was found, not the path asked for: "/shell" may have been answered with
  // "/shell/index.html".
  if (asset->key.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy", std::string(config::content_security_policy()));
  }
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return response;
}

}  // namespace vorn::desktop::assets
