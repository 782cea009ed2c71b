#include "daemon/daemon_run.hpp"

#include <csignal>
#include <filesystem>
#include <string>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/platform/signal_name.hpp"
#include "daemon/logging/logging.hpp"
#include "daemon/proxy/data_plane_router.hpp"
#include "daemon/proxy/upstream_client.hpp"

namespace vorn::daemon {

void remove_pid_file() {
  auto path = core::daemon_pid_path();
  if (!path) return;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(*path, ec))) return;
  if (!std::filesystem::remove(*path, ec) && ec) {
    log::error(kLogTarget, fmt::format("failed to remove pid file {}: {}", core::display_path(*path), ec.message()));
  }
}

namespace {

// Completes at SIGINT or SIGTERM, or at once when they cannot be watched.
asio::awaitable<void> shutdown_signal(asio::signal_set& signals, bool watching) {
  if (!watching) {
    log::warn(kLogTarget, "SIGINT and SIGTERM cannot be watched; shutting down");
    co_return;
  }
  beast::error_code ec;
  const int sig = co_await signals.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    log::info(kLogTarget, "shutting down", {{"error", ec.message()}});
  } else {
    log::info(kLogTarget, core::platform::signal_name(sig) + " received, shutting down");
  }
}

}  // namespace

asio::awaitable<core::Status> daemon_run(HttpServer& server, std::uint16_t port, DaemonState state,
                                         ControlApiBuilder control_api, std::vector<asio::any_io_executor> workers) {
  asio::signal_set signals(co_await asio::this_coro::executor);
  beast::error_code ec;
  signals.add(SIGINT, ec);
  if (!ec) signals.add(SIGTERM, ec);
  const bool watching = !ec;

  // The forwarding client is built here, before anything is served; a
  // failure to build it ends the run.
  auto client = UpstreamClient::create_per_worker(workers);
  if (!client) co_return core::fail(client.error());
  const std::shared_ptr<history::History> history = state.history;
  DataPlaneState plane = DataPlaneState::create(std::move(*client), std::move(state));
  const std::shared_ptr<ConcurrencyLimit> line = plane.limit;
  server.start(build_router(std::move(plane), control_api), std::move(workers));
  log::info(kLogTarget, fmt::format("vorn-daemon listening on http://127.0.0.1:{}", port));

  co_await shutdown_signal(signals, watching);
  // Requests still waiting for a slot would be sent upstream one by one
  // as slots free; they are answered at once instead. Those already sent
  // finish.
  if (const std::size_t turned_away = line->close(ConcurrencyLimit::Refusal::Closing)) {
    log::info(kLogTarget, fmt::format("{} requests waiting for a slot were answered that Vorn is stopping", turned_away));
  }
  server.stop();
  co_await server.wait_closed();
  // Every answer has been recorded by now; the history writes what waits.
  if (history) history->close();
  remove_pid_file();
  co_return core::Status{};
}

}  // namespace vorn::daemon
