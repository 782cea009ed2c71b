#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/build_config.hpp"
#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/auth_flow.hpp"
#include "desktop/auth/secret_service_store.hpp"
#include "desktop/auth/url_opener.hpp"
#include "desktop/platform/file_revealer.hpp"
#include "desktop/runtime/app_handle.hpp"
#include "desktop/runtime/app_state.hpp"
#include "desktop/runtime/window_opener.hpp"
#include "desktop/update/updater.hpp"

namespace vorn::desktop::commands {

// Everything a command body may use besides its payload arguments. The shell
// builds it once; the first four live as long as the process. A body names
// what it needs by parameter type (see `row` in command.hpp): `AppHandle&`,
// `WindowOpener&`, `const AppState&`, `AuthFlow&`, or this whole struct for
// the rest.
//
// A new member gets a default (the production object), so every place that
// builds the struct keeps compiling; tests replace it with a fake.
struct Services {
  runtime::AppHandle& app;
  runtime::WindowOpener& windows;
  const runtime::AppState& state;
  auth::AuthFlow& flow;
  std::shared_ptr<auth::UrlOpener> urls = std::make_shared<auth::GioUrlOpener>();
  std::shared_ptr<platform::FileRevealer> files = platform::desktop_file_revealer();
  // The account's key: the Secret Service, ~/.vorn/key while it is away.
  std::shared_ptr<const auth::ApiKeyStore> keys =
      std::make_shared<auth::ApiKeyStore>(std::make_shared<auth::SecretServiceStore>(core::build::kAppId));
  // The vendor's site, where the browser sign-in signs in and trades its code.
  std::string web_base = core::build::kWebBase;
  // Settings for each updater the update commands build; the restart goes
  // through the application. Tests point it at a local feed and folder.
  std::function<update::UpdaterSettings(runtime::AppHandle& app)> updater_settings = [](runtime::AppHandle& app) {
    return update::built_in_updater_settings([&app](const std::filesystem::path& program) { app.restart(program); });
  };
};

}  // namespace vorn::desktop::commands
