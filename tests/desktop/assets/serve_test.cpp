/*
 * Runs requests through serve against the fixture table and checks status, body, type and headers.
 * A request has to pass on its method, scheme, host and escapes before its path is matched to an
 * asset, possibly by way of a folder's index.html or an added .html. Expected bodies and types are
 * read from the same table, so the tests follow the fixture files when those change.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/assets/serve.hpp"
#include "desktop/config/content_security_policy.hpp"

namespace vorn::desktop::assets {

std::span<const EmbeddedAsset> fixture_assets();

namespace {

// Names are compared exactly, case included. An absent header gives nullopt, which keeps it
// distinct from one with an empty value.
std::optional<std::string> header(const ServedResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

struct ServeCase {
  const char* name;
  std::string uri;
  std::string method = "GET";
  int status = 200;
  std::string served_key = "";  // the asset whose bytes come back
};

TEST(Serve, ResolvesAndRefusesRequests) {
  const AssetTable table(fixture_assets());
  // Each kind of refusal has its own status: 403 for another scheme, host or port, 405 for any
  // method here but GET, HEAD included, 400 for a broken escape or an escaped NUL, and 404 for a
  // path with no asset. Dot segments are not resolved, so /shell/../styles.css is 404 although
  // /styles.css exists.
  const std::vector<ServeCase> cases = {
      {"page", "vorn-ui://app/shell/index.html", "GET", 200, "/shell/index.html"},
      {"page with a query", "vorn-ui://app/shell/index.html?view=logs", "GET", 200, "/shell/index.html"},
      {"page with a fragment", "vorn-ui://app/shell/index.html#top", "GET", 200, "/shell/index.html"},
      {"folder", "vorn-ui://app/shell", "GET", 200, "/shell/index.html"},
      {"folder with slash", "vorn-ui://app/shell/", "GET", 200, "/shell/index.html"},
      {"name without .html", "vorn-ui://app/tools/view", "GET", 200, "/tools/view.html"},
      {"escaped blank", "vorn-ui://app/tools/a%20b.html", "GET", 200, "/tools/a b.html"},
      {"script", "vorn-ui://app/shell/shell.js", "GET", 200, "/shell/shell.js"},
      {"absent file", "vorn-ui://app/shell/missing.js", "GET", 404},
      {"root", "vorn-ui://app/", "GET", 404},
      {"no path", "vorn-ui://app", "GET", 404},
      {"dot segments reach nothing", "vorn-ui://app/shell/../styles.css", "GET", 404},
      {"other host", "vorn-ui://evil/shell/index.html", "GET", 403},
      {"host with port", "vorn-ui://app:1/shell/index.html", "GET", 403},
      {"other scheme", "https://app/shell/index.html", "GET", 403},
      {"POST", "vorn-ui://app/shell/index.html", "POST", 405},
      {"HEAD", "vorn-ui://app/shell/index.html", "HEAD", 405},
      {"bad escape", "vorn-ui://app/shell/%zzindex.html", "GET", 400},
      {"cut escape", "vorn-ui://app/shell/index.htm%6", "GET", 400},
      {"escaped NUL", "vorn-ui://app/styles.css%00", "GET", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ServedResponse response = serve(table, c.uri, c.method);
    EXPECT_EQ(response.status, c.status);
    // Checked before the branch below because refusals must carry it too.
    EXPECT_EQ(header(response, "X-Content-Type-Options"), "nosniff");
    if (c.status != 200) {
      EXPECT_TRUE(response.body.empty());
      EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
      continue;
    }
    const EmbeddedAsset* asset = table.find(c.served_key);
    ASSERT_NE(asset, nullptr);
    // read returns an optional, so an asset that failed to decode would not match even an empty
    // body.
    EXPECT_EQ(response.body, table.read(*asset));
    EXPECT_EQ(response.content_type, asset->mime_type);
  }
}

TEST(Serve, QueryChangesNeitherBytesNorHeaders) {
  const AssetTable table(fixture_assets());
  const ServedResponse plain = serve(table, "vorn-ui://app/shell/index.html", "GET");
  const ServedResponse with_view = serve(table, "vorn-ui://app/shell/index.html?view=logs", "GET");
  EXPECT_EQ(plain.body, with_view.body);
  // Compares the headers as a whole, so the policy cannot vary with the view.
  EXPECT_EQ(plain.headers, with_view.headers);
  EXPECT_EQ(plain.content_type, with_view.content_type);
}

TEST(Serve, PolicyHeaderOnlyOnPages) {
  const AssetTable table(fixture_assets());
  for (const EmbeddedAsset& asset : table.entries()) {
    SCOPED_TRACE(asset.key);
    // The key goes in unescaped, so /tools/a b.html is requested with a bare blank and must be
    // found as well as its %20 form.
    const ServedResponse response = serve(table, "vorn-ui://app" + std::string(asset.key), "GET");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, asset.mime_type);
    if (asset.key.ends_with(".html")) {
      // Pages are told apart by their .html key, and each must carry exactly the configured
      // policy.
      EXPECT_EQ(header(response, "Content-Security-Policy"), std::string(config::content_security_policy()));
    } else {
      EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
    }
  }
}

TEST(Serve, CorruptAssetIsNotFound) {
  const EmbeddedAsset& good = *AssetTable(fixture_assets()).find("/shell/index.html");
  // The stream itself is intact, but the stated size is 3 bytes too large, so reading it fails.
  // The answer must then be 404 with no body, not 200 with bytes of the wrong length.
  const EmbeddedAsset broken[] = {{"/broken.html", good.mime_type, good.brotli, good.raw_size + 3}};
  const ServedResponse response = serve(AssetTable(broken), "vorn-ui://app/broken.html", "GET");
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.body.empty());
}

}  // namespace
}  // namespace vorn::desktop::assets
