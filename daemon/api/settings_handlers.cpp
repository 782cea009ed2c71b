/*
 * Reads, changes and resets the stored settings over HTTP. All three handlers run store_settings
 * and differ only in the function they hand it: one returns the settings untouched, one applies
 * the request's changes, one returns fresh defaults. The handlers are coroutines that give this
 * blocking work to run_blocking and await it. Each then turns the nested outcome into a response
 * through answer_settings.
 */
#include "daemon/api/settings_handlers.hpp"

#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/settings_change_reader.hpp"
#include "daemon/settings/settings_change.hpp"

namespace vorn::daemon::api {
namespace {

using manifest::Settings;

// The blocking pool's outcome: its own failure, the store's, or the settings.
Response answer_settings(const std::expected<std::expected<Settings, IpcError>, IpcError>& outcome) {
  if (!outcome) return into_response(outcome.error());
  if (!*outcome) return into_response(outcome->error());
  return write_json_answer(**outcome);
}

}  // namespace

std::expected<Settings, IpcError> store_settings(const DaemonState& state,
                                                 const std::function<Settings(Settings)>& change) {
  return state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store)
                                        -> std::expected<Settings, IpcError> {
    auto manifest = store->load();
    if (!manifest) return std::unexpected(core_error_to_ipc_error(manifest.error()));
    Settings changed = change(manifest->settings);
    // A read hands the settings back equal, so it does not write the manifest; neither does a
    // reset of settings that are already the defaults.
    if (changed != manifest->settings) {
      manifest->settings = changed;
      if (auto saved = store->save(*manifest); !saved) return std::unexpected(core_error_to_ipc_error(saved.error()));
    }
    // Comes after the save, so a failed save leaves the published settings as they were. It also
    // runs when nothing differed, so a plain read publishes what the disk holds.
    state.settings->publish(changed);
    return changed;
  });
}

asio::awaitable<Response> api_get_settings(DaemonState state) {
  auto work = [state] { return store_settings(state, [](Settings unchanged) { return unchanged; }); };
  co_return answer_settings(co_await run_blocking(std::move(work)));
}

asio::awaitable<Response> api_change_settings(DaemonState state, std::expected<nlohmann::json, BodyRefusal> body) {
  if (!body) co_return into_response(body_refusal_error(body.error()));
  auto change = read_settings_change(*body, *state.connectors);
  if (!change) co_return into_response(change.error());
  auto work = [state, change = std::move(*change)] {
    // Capturing by reference is enough here: store_settings calls the function before it returns,
    // while the outer closure still owns the change.
    return store_settings(state, [&](Settings settings) { return apply_settings_change(std::move(settings), change); });
  };
  auto outcome = co_await run_blocking(std::move(work));
  // The outer result must be tested first, as the inner one exists only when the pool itself
  // succeeded.
  if (outcome && *outcome) log::info(kApiLogTarget, "settings changed via PATCH /api/settings");
  co_return answer_settings(outcome);
}

asio::awaitable<Response> api_reset_settings(DaemonState state) {
  auto work = [state] { return store_settings(state, [](Settings) { return Settings{}; }); };
  auto outcome = co_await run_blocking(std::move(work));
  if (outcome && *outcome) log::info(kApiLogTarget, "settings reset via DELETE /api/settings");
  co_return answer_settings(outcome);
}

}  // namespace vorn::daemon::api
