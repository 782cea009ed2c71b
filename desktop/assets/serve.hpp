#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/assets/asset_table.hpp"

namespace vorn::desktop::assets {

struct ServedResponse {
  int status = 200;
  std::string content_type;  // empty when there is no body
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers one request of a window for a `vorn-ui:` address. Only host `app`
// and GET are served; the path is percent-decoded, a trailing "/" dropped and
// the query and fragment ignored; the asset is looked up under the path, then
// + ".html", + "/index.html", then "/index.html". Pages carry the
// Content-Security-Policy header and every answer "nosniff". Refusals have no
// body: 400 (bad escape), 403 (other host), 404 (absent or undecodable), 405.
ServedResponse serve(const AssetTable& table, std::string_view uri, std::string_view method);

}  // namespace vorn::desktop::assets
