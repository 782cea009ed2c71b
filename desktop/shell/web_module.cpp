/*
 * Opens the web half's module and looks up both entry points, so the caller gets either a complete
 * WebModule or the text of the first failure.
 */
#include "desktop/shell/web_module.hpp"

namespace vorn::desktop::shell {

std::expected<WebModule, std::string> load_web_module(core::platform::ModuleFile file) {
  auto module = core::platform::SharedModule::open(std::move(file), core::platform::SharedModule::Unload::Never);
  if (!module) return std::unexpected(module.error());
  auto make = module->symbol(kWebHalfEntry);
  if (!make) return std::unexpected(make.error());
  auto warm_up = module->symbol(kWebHalfWarmUp);
  if (!warm_up) return std::unexpected(warm_up.error());
  // Nothing here checks these casts: the module must define both entries with the signatures
  // declared in web_half.hpp.
  return WebModule{.module = std::move(*module),
                   .make = reinterpret_cast<WebHalfEntry*>(*make),
                   .warm_up = reinterpret_cast<WebHalfWarmUp*>(*warm_up)};
}

}  // namespace vorn::desktop::shell
