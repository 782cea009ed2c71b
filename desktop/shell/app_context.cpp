/*
 * Checks the embedded page table before the shell uses it: first its order, then that each
 * window's page is in it. The second check is a binary search, so it relies on the first.
 */
#include "desktop/shell/app_context.hpp"

#include <algorithm>
#include <string_view>

#include "desktop/windows/window_catalogue.hpp"

namespace vorn::desktop::shell {

std::expected<AppContext, std::string> build_app_context(std::span<const assets::EmbeddedAsset> assets) {
  for (std::size_t i = 1; i < assets.size(); ++i) {
    // Strictly less, so a key that appears twice is refused like one out of order.
    if (!(assets[i - 1].key < assets[i].key)) {
      return std::unexpected("asset table out of order at " + std::string(assets[i].key));
    }
  }
  for (const windows::WindowRow& row : windows::window_catalogue()) {
    const std::string page = "/" + std::string(row.page);
    const auto found = std::lower_bound(assets.begin(), assets.end(), page,
                                        [](const assets::EmbeddedAsset& a, std::string_view key) { return a.key < key; });
    // lower_bound gives the first key not less than `page`, which may be a different, later one.
    if (found == assets.end() || found->key != page) return std::unexpected("page missing: " + page);
  }
  return AppContext{assets};
}

}  // namespace vorn::desktop::shell
