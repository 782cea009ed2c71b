/*
 * Gathers the package's descriptive texts in one compile-time constant, taking name and version
 * from app_config.hpp.
 */
#pragma once

#include <string_view>

#include "desktop/config/app_config.hpp"

namespace vorn::desktop::config {

// Holds views only, so the text behind each field must outlive the struct.
struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view package_name;
  std::string_view description;
  std::string_view authors;
};

inline constexpr PackageInfo kPackageInfo{
    .name = kProductName,
    .version = kVersionText,
    .package_name = "vorn-desktop",
    .description = "Tray application that routes AI tools through vorn-daemon, which it reaches over loopback HTTP",
    .authors = "The Vorn Router developers",
};

}  // namespace vorn::desktop::config
