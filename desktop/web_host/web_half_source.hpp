#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/web_host/web_module.hpp"
#include "desktop/web_host/web_sandbox.hpp"
#include "desktop/windows/web_half.hpp"

namespace vorn::desktop::web_host {

// Where the web half comes from, in the order WebHalfLoader takes the
// steps: checked and then loaded on the loading thread, made on the main
// thread. Each step runs once, after the one before succeeded.
class WebHalfSource {
 public:
  virtual ~WebHalfSource() = default;

  // The module's file, as the log names it.
  virtual std::filesystem::path file() const = 0;
  // What can be known before a window is shown for the web half: an error
  // here shows none. Loading thread.
  virtual std::expected<void, std::string> check() = 0;
  // The slow part: what makes the web half, made ready. Loading thread.
  virtual std::expected<void, std::string> load() = 0;
  // The web half. Main thread.
  virtual windows::WebHalfMade make(const windows::WebHalfNeeds& needs) = 0;
};

// The web half's module file: checked whole (its file, then the web
// processes' sandbox and display), loaded through the very descriptor that
// was checked, with the graphics driver loaded and the accessibility bus
// started ahead of the web context and its first web process.
class ModuleSource final : public WebHalfSource {
 public:
  // `module` is the module's file (empty: unknown). `sandbox` is read on the
  // main thread, as it asks GTK which display is in use.
  ModuleSource(std::filesystem::path module, SandboxNeeds sandbox);

  std::filesystem::path file() const override { return file_; }
  std::expected<void, std::string> check() override;
  std::expected<void, std::string> load() override;
  windows::WebHalfMade make(const windows::WebHalfNeeds& needs) override;

 private:
  std::filesystem::path file_;
  SandboxNeeds sandbox_;
  // The file as checked, until it is loaded.
  std::optional<core::platform::ModuleFile> checked_;
  std::optional<WebModule> module_;
};

// The web half's module beside the running program; none when the kernel
// does not name the program's file.
std::optional<std::filesystem::path> web_half_beside_program();

}  // namespace vorn::desktop::web_host
