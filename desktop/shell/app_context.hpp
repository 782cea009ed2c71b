#pragma once

#include <expected>
#include <span>
#include <string>

#include "desktop/assets/embedded_asset.hpp"

namespace vorn::desktop::shell {

// What the built program hands the shell: the page files, checked once.
struct AppContext {
  std::span<const assets::EmbeddedAsset> assets;
};

// Checks that the table is sorted by path, names each path once and holds
// the page of every window; its text says what is wrong.
std::expected<AppContext, std::string> build_app_context(std::span<const assets::EmbeddedAsset> assets);

}  // namespace vorn::desktop::shell
