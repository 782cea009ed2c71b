#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "connectors/registry.hpp"
#include "core/clock.hpp"
#include "daemon/activity/activity_log.hpp"
#include "daemon/activity/request_counters.hpp"
#include "daemon/cap/daily_cap.hpp"
#include "daemon/history/history.hpp"
#include "daemon/logging/log_ring.hpp"
#include "daemon/notifications/notification_store.hpp"
#include "daemon/settings/settings_snapshot.hpp"
#include "daemon/state/guarded.hpp"
#include "daemon/state/proxy_config.hpp"
#include "daemon/state/proxy_state_cell.hpp"
#include "manifest/manifest_store.hpp"

namespace vorn::daemon {

// The daemon's one shared state. Copies are cheap and share every handle, so
// all copies see the same configuration, stores, counters and locks.
//
// Lock order: `manifest_store` before the manifest's lock file; no lock here
// is held while calling out, except the store mutex around store work.
struct DaemonState {
  std::string_view version;
  // The socket token written at start-up; the control API checks bearers
  // against it.
  std::shared_ptr<const std::string> ipc_token;
  std::shared_ptr<RwGuarded<ProxyConfig>> proxy_config;
  // The connectors, read-only and shared; set by the start-up.
  std::shared_ptr<const connectors::Registry> connectors;
  std::shared_ptr<Guarded<std::unique_ptr<manifest::ManifestStore>>> manifest_store;
  // The settings of the manifest, read at start and published again after
  // each change the control API saves.
  std::shared_ptr<SettingsSnapshot> settings;
  std::shared_ptr<RequestCounters> counters;
  std::shared_ptr<LogRing> log_ring;
  std::shared_ptr<ProxyStateCell> proxy_state;
  // Always present in a state built by `create`; nothing is recorded without it.
  std::shared_ptr<ActivityLog> activity;
  std::shared_ptr<NotificationStore> notifications;
  // The whole history: `activity` is its newest entries, `notifications`
  // hands it their changes. Always present in a state built by `create`.
  std::shared_ptr<history::History> history;
  // The settings' daily cost cap against the history's spend of the day.
  std::shared_ptr<DailyCap> daily_cap;
  // The time of day and elapsed time as the control API reads them: the
  // system's clocks, unless a test sets its own.
  std::shared_ptr<const core::Clock> clock;
  std::chrono::steady_clock::time_point started_at;

  // Without a history, one kept in memory only.
  static DaemonState create(ProxyConfig config, std::unique_ptr<manifest::ManifestStore> store,
                            std::shared_ptr<LogRing> log_ring, std::string ipc_token,
                            std::shared_ptr<history::History> history = nullptr);

  // The key's last four bytes (the whole key when shorter), none when no key
  // is set. Never splits a UTF-8 character: a tail that would start inside
  // one is shortened to the next character.
  std::optional<std::string> api_key_tail() const;

  // Whole seconds since `started_at` on `clock`; 0 if that clock went back.
  std::uint64_t uptime_secs() const;

  // The manifest as the store reads it now, under the store's lock.
  core::Result<manifest::Manifest> load_manifest() const;
};

}  // namespace vorn::daemon
