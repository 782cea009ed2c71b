#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "desktop/auth/api_key_store.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/runtime/task_runner.hpp"
#include "desktop/runtime/window_opener.hpp"

namespace vorn::desktop::background {

// An environment switch: on for exactly "1", or "true" in any ASCII case.
// Nothing is trimmed; unset is off.
bool switch_on(std::optional<std::string_view> value);

// The three findings, each true when its probe comes out empty or fails.
// Each blocks; they run at once on the runner.
struct FirstRunProbes {
  std::function<bool()> no_key;
  std::function<bool()> no_manifest;
  std::function<bool()> daemon_unconfigured;
};

// No stored key, read without an unlock prompt (a key-store failure counts
// as none).
bool probe_stored_key(const auth::ApiKeyStore& keys);
// No install receipt in the manifest, read with the daemon's own store
// (which creates ~/.vorn and its backups folder, 0700); a manifest that
// cannot be located or read counts as empty.
bool probe_manifest();
// The daemon has no key, or does not answer.
bool probe_daemon(const client::IpcClient& ipc);

FirstRunProbes first_run_probes(client::IpcClient ipc, std::shared_ptr<const auth::ApiKeyStore> keys);

// Once per start, on the main thread: opens the shell window for set-up
// when no key is stored, no tool is wired and the daemon has no key.
// VORN_DEV skips the check; VORN_FORCE_WIZARD opens without probing.
// `windows` and `runner` must outlive the check.
void first_run_check(runtime::WindowOpener& windows, runtime::TaskRunner& runner, FirstRunProbes probes);

}  // namespace vorn::desktop::background
