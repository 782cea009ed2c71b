#include "desktop/web_host/web_half_source.hpp"

#include "core/platform/executable_path.hpp"
#include "desktop/web_host/accessibility_bus.hpp"

namespace vorn::desktop::web_host {

ModuleSource::ModuleSource(std::filesystem::path module, SandboxNeeds sandbox)
    : file_(std::move(module)), sandbox_(std::move(sandbox)) {}

// A file that would not load, or would crash the loader, and web processes
// that could not start or reach the display (WebKit would end the program)
// fail here. The file stays open for the load, so the file checked is the
// one loaded.
std::expected<void, std::string> ModuleSource::check() {
  if (file_.empty()) return std::unexpected("the program's own file is unknown");
  auto checked = core::platform::ModuleFile::open(file_);
  if (!checked) return std::unexpected(checked.error());
  if (auto sandbox = check_web_sandbox(sandbox_); !sandbox) return sandbox;
  checked_.emplace(std::move(*checked));
  return {};
}

std::expected<void, std::string> ModuleSource::load() {
  auto loaded = load_web_module(std::move(*checked_));
  checked_.reset();
  if (!loaded) return std::unexpected(loaded.error());
  loaded->preload_graphics_driver();
  start_accessibility_bus();
  module_ = std::move(*loaded);
  return {};
}

windows::WebHalfMade ModuleSource::make(const windows::WebHalfNeeds& needs) {
  windows::WebHalfMade made = std::unexpected("the web half's entry made nothing");
  module_->make(needs, made);
  return made;
}

std::optional<std::filesystem::path> web_half_beside_program() {
  auto program = core::platform::current_executable();
  if (!program) return std::nullopt;
  return program->parent_path() / windows::kWebHalfModule;
}

}  // namespace vorn::desktop::web_host
