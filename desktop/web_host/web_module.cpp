/*
 * Opens a module file as a shared module and looks up its two entry points by name, returning all
 * three together or the first error met.
 */
#include "desktop/web_host/web_module.hpp"

namespace vorn::desktop::web_host {

std::expected<WebModule, std::string> load_web_module(core::platform::ModuleFile file) {
  auto module = core::platform::SharedModule::open(std::move(file), core::platform::SharedModule::Unload::Never);
  if (!module) return std::unexpected(module.error());
  auto make = module->symbol(windows::kMakeWebHalfEntry);
  if (!make) return std::unexpected(make.error());
  auto preload = module->symbol(windows::kPreloadGraphicsDriverEntry);
  if (!preload) return std::unexpected(preload.error());
  // The casts check nothing: each entry's real signature must match its alias in web_half.hpp.
  return WebModule{.module = std::move(*module),
                   .make = reinterpret_cast<windows::MakeWebHalfEntry*>(*make),
                   .preload_graphics_driver = reinterpret_cast<windows::PreloadGraphicsDriverEntry*>(*preload)};
}

}  // namespace vorn::desktop::web_host
