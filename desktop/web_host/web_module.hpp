#pragma once

#include <expected>
#include <string>

#include "core/platform/module_file.hpp"
#include "core/platform/shared_module.hpp"
#include "desktop/windows/web_half.hpp"

namespace vorn::desktop::web_host {

// The web half's module, loaded, with its entry points.
struct WebModule {
  core::platform::SharedModule module;
  windows::MakeWebHalfEntry* make = nullptr;
  windows::PreloadGraphicsDriverEntry* preload_graphics_driver = nullptr;
};

// Loads the checked file for good (its libraries register GObject types
// that outlive any unloading) and finds its entry points; or says why not.
// The slow part of a first window: meant for a thread other than the main
// one.
std::expected<WebModule, std::string> load_web_module(core::platform::ModuleFile file);

}  // namespace vorn::desktop::web_host
