/*
 * Decides at start-up whether to open the set-up window. Two environment switches can settle it at
 * once; otherwise three blocking probes run on the task runner and post their answers to the main
 * loop, where the last to arrive triggers the decision. The shared findings are written on the
 * main loop alone and so need no lock. A failed probe counts as empty, but the window opens just
 * when all three come out empty.
 */
#include "desktop/background/first_run_check.hpp"

#include <array>
#include <cstdlib>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "manifest/manifest_store.hpp"

namespace vorn::desktop::background {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

void open_first_run_shell(runtime::WindowOpener& windows) {
  if (auto opened = windows.open_window("shell"); !opened) {
    log::warn(config::kFirstRunLogTarget, "first_run: shell open failed", {{"error", opened.error()}});
  }
}

// The findings as they come back to the main loop.
struct Findings {
  std::array<bool, 3> empty{};
  // Must equal the number of probes started, or the decision comes too early or not at all.
  int pending = 3;
};

void decide(runtime::WindowOpener& windows, const Findings& findings) {
  // The names follow the order of the probe array in first_run_check, whose index picks the slot;
  // reorder both together.
  const auto [no_key, no_manifest, daemon_unconfigured] = findings.empty;
  const bool decision = no_key && no_manifest && daemon_unconfigured;
  log::info(config::kFirstRunLogTarget, "first-run check",
            {{"no_key", no_key},
             {"no_manifest", no_manifest},
             {"daemon_unconfigured", daemon_unconfigured},
             {"decision", decision}});
  if (decision) open_first_run_shell(windows);
}

}  // namespace

bool switch_on(std::optional<std::string_view> value) {
  if (!value) return false;
  return *value == "1" || core::ascii_iequals(*value, "true");
}

bool probe_stored_key(const auth::ApiKeyStore& keys) {
  auto stored = keys.read_api_key(auth::UnlockPrompt::Never);
  if (!stored) {
    log::warn(config::kFirstRunLogTarget, "keychain probe failed — treating as no key",
              {{"error", stored.error().message()}});
    return true;
  }
  // Two layers: the outer result says whether the store could be read, the inner one whether it
  // held a key.
  return !stored->has_value();
}

bool probe_manifest() {
  auto store = manifest::FileManifestStore::open_default();
  if (!store) {
    log::warn(config::kFirstRunLogTarget, "manifest path build failed — treating as empty",
              {{"error", store.error().message()}});
    return true;
  }
  auto loaded = store->load();
  if (!loaded) {
    log::warn(config::kFirstRunLogTarget, "manifest read failed — treating as empty",
              {{"error", loaded.error().message()}});
    return true;
  }
  return loaded->tools.empty();
}

bool probe_daemon(const client::IpcClient& ipc) {
  auto status = ipc.status();
  if (!status) {
    log::debug(config::kFirstRunLogTarget, "daemon status unreachable — counts as unconfigured",
               {{"error", status.error().message}});
    return true;
  }
  return !status->api_key_configured;
}

FirstRunProbes first_run_probes(client::IpcClient ipc, std::shared_ptr<const auth::ApiKeyStore> keys) {
  return {
      .no_key = [keys] { return probe_stored_key(*keys); },
      .no_manifest = [] { return probe_manifest(); },
      .daemon_unconfigured = [ipc = std::move(ipc)] { return probe_daemon(ipc); },
  };
}

void first_run_check(runtime::WindowOpener& windows, runtime::TaskRunner& runner, FirstRunProbes probes) {
  if (switch_on(env("VORN_DEV"))) {
    log::info(config::kFirstRunLogTarget, "VORN_DEV=1 — skipping wizard auto-open (dev escape hatch)");
    return;
  }
  // Tested after VORN_DEV, so with both switches on no window opens.
  if (switch_on(env("VORN_FORCE_WIZARD"))) {
    log::info(config::kFirstRunLogTarget, "VORN_FORCE_WIZARD=1 — opening wizard unconditionally");
    open_first_run_shell(windows);
    return;
  }
  auto findings = std::make_shared<Findings>();
  const std::array<std::function<bool()>, 3> all{std::move(probes.no_key), std::move(probes.no_manifest),
                                                 std::move(probes.daemon_unconfigured)};
  for (std::size_t i = 0; i < all.size(); ++i) {
    // The task may run after this function has returned, so it takes its own copy of the probe and
    // a share of the findings.
    runner.spawn([windows = &windows, findings, i, probe = all[i]] {
      bool empty = true;  // a probe that throws counts as empty
      // An exception must not skip the post below: pending would stay above 0 and the decision
      // would never be made.
      try {
        empty = probe();
      } catch (...) {
      }
      glib::post_to(nullptr, [windows, findings, i, empty] {
        findings->empty[i] = empty;
        // The probes may finish in any order; the callback that takes pending from 1 to 0 sees all
        // three answers.
        if (--findings->pending == 0) decide(*windows, *findings);
      });
    });
  }
}

}  // namespace vorn::desktop::background
