/*
 * Builds the daemon's shared state and answers a few questions from it. `create` wires the parts
 * in dependency order: settings are read from the store before the store goes behind its lock, and
 * the history exists before the activity ring, notifications and daily cap that are made from it.
 * The const methods then read through the shared handles, taking the lock of the part they need.
 */
#include "daemon/state/daemon_state.hpp"

#include "core/build_config.hpp"
#include "core/log.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon {
namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A manifest that cannot be read leaves the defaults; the control API says
// why at the first call that needs it.
manifest::Settings settings_at_start(manifest::ManifestStore& store) {
  auto loaded = store.load();
  if (!loaded) {
    log::warn(kLogTarget, "manifest unreadable at start; settings take their defaults",
              {{"error", loaded.error().message()}});
    return {};
  }
  return std::move(loaded->settings);
}

}  // namespace

DaemonState DaemonState::create(ProxyConfig config, std::unique_ptr<manifest::ManifestStore> store,
                                std::shared_ptr<LogRing> log_ring, std::string ipc_token,
                                std::shared_ptr<history::History> history) {
  DaemonState state;
  state.clock = core::system_clock();
  state.started_at = state.clock->steady_now();
  state.ipc_token = std::make_shared<const std::string>(std::move(ipc_token));
  state.proxy_config = std::make_shared<RwGuarded<ProxyConfig>>(std::move(config));
  // Read while this function still owns the store alone, so no lock is needed; the next line moves
  // the store away. A null store gives default settings.
  state.settings = std::make_shared<SettingsSnapshot>(store ? settings_at_start(*store) : manifest::Settings{});
  state.manifest_store = std::make_shared<Guarded<std::unique_ptr<manifest::ManifestStore>>>(std::move(store));
  state.counters = std::make_shared<RequestCounters>();
  state.proxy_state = std::make_shared<ProxyStateCell>(ProxyState::Running);
  state.history = history ? std::move(history) : history::History::in_memory();
  state.activity = state.history->ring();
  state.notifications = std::make_shared<NotificationStore>(state.history->kept_notifications(), state.history);
  state.daily_cap = std::make_shared<DailyCap>(state.settings, state.history, state.notifications);
  // The history keeps this callback, and the cap was itself given the history, so a strong pointer
  // here could keep both alive for good. Once the cap is gone the callback does nothing.
  state.history->on_recorded([weak = std::weak_ptr<DailyCap>(state.daily_cap)](core::LocalDay day) {
    if (auto cap = weak.lock()) cap->recorded(day, core::utc_now());
  });
  state.version = core::build::kVersion;
  state.log_ring = std::move(log_ring);
  return state;
}

std::optional<std::string> DaemonState::api_key_tail() const {
  return proxy_config->read([](const ProxyConfig& config) -> std::optional<std::string> {
    const std::string& key = config.api_key;
    if (key.empty()) return std::nullopt;
    // For the six bytes of "aébcd", start is 2, the second byte of "é"; the loop moves it to 3 and
    // the tail is "bcd".
    std::size_t start = key.size() > 4 ? key.size() - 4 : 0;
    while (start < key.size() && is_utf8_continuation(key[start])) ++start;
    return key.substr(start);
  });
}

std::uint64_t DaemonState::uptime_secs() const {
  const auto elapsed = clock->steady_now() - started_at;
  // A negative count cast to unsigned would become a huge uptime.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

core::Result<manifest::Manifest> DaemonState::load_manifest() const {
  return manifest_store->with([](std::unique_ptr<manifest::ManifestStore>& store) { return store->load(); });
}

}  // namespace vorn::daemon
