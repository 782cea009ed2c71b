#pragma once

#include <functional>
#include <memory>
#include <string>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/auth/sign_in_waits.hpp"
#include "desktop/auth/url_opener.hpp"
#include "desktop/platform/file_revealer.hpp"
#include "desktop/platform/save_dialog.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"
#include "desktop/runtime/daemon_service.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "desktop/update/updater.hpp"

namespace vorn::desktop::commands {

// Everything a command body may use besides its payload arguments. The shell
// builds it once, from the very objects the tray and the sign-in use; the
// first four live as long as the process. A body names what it needs by
// parameter type (see `row` in command.hpp): `AppHandle&`, `WindowOpener&`,
// `const AppState&`, `AuthFlow&`, or this whole struct for the rest. Tests
// build it with fakes.
struct Services {
  runtime::AppHandle& app;
  runtime::WindowOpener& windows;
  const runtime::AppState& state;
  auth::AuthFlow& flow;
  std::shared_ptr<auth::UrlOpener> urls;
  std::shared_ptr<platform::FileRevealer> files;
  // The account's key: the Secret Service, ~/.vorn/key while it is away.
  std::shared_ptr<const auth::ApiKeyStore> keys;
  // The daemon as the desktop keeps it running. Main thread only: its
  // commands run inline.
  runtime::DaemonService& daemon;
  // The vendor's site, where the browser sign-in signs in and trades its code.
  std::string web_base;
  // Settings for each updater the update commands build; the restart goes
  // through the application.
  std::function<update::UpdaterSettings(runtime::AppHandle& app)> updater_settings;
  // Where the user chooses to save a file (an export).
  std::shared_ptr<platform::SaveDialog> save_dialog;
  // The browser sign-ins under way, which their pages may stop.
  std::shared_ptr<auth::SignInWaits> sign_ins = std::make_shared<auth::SignInWaits>();
};

}  // namespace vorn::desktop::commands
