#include "daemon/daemon_main.hpp"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <fmt/format.h>

#include "connectors/preflight.hpp"
#include "connectors/registry.hpp"
#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "core/platform/env.hpp"
#include "core/platform/handed_secret.hpp"
#include "core/platform/memory_return.hpp"
#include "core/platform/open_file_limit.hpp"
#include "core/platform/process.hpp"
#include "core/redactor.hpp"
#include "core/socket_token.hpp"
#include "daemon/cli.hpp"
#include "daemon/daemon_run.hpp"
#include "daemon/http/trailing_slashes.hpp"
#include "daemon/http/worker_pool.hpp"
#include "daemon/logging/logging.hpp"
#include "daemon/state/state_folder.hpp"
#include "daemon/state/store_fallback.hpp"

namespace vorn::daemon {
namespace {

int report_failure(const core::CoreError& error) {
  std::cerr << "Error: " << error.message() << std::endl;
  return 1;
}

// The settings the command line and the environment resolve to.
struct Settings {
  std::uint16_t port;
  std::string upstream;
  std::string api_key;
  bool daemonize;
  // Why the key handed over a descriptor was not read, told once logging is
  // in place.
  std::optional<std::string> handed_key_problem;
};

// A starter that holds the key (the desktop) hands it over the descriptor
// this names, so it is in place before the first request and never on the
// command line. It waits for the starter's key store, a prompt included.
constexpr char kHandedKeyVariable[] = "VORN_API_KEY_FD";
constexpr std::size_t kHandedKeyLimit = 4096;
constexpr std::chrono::seconds kHandedKeyWait{60};

// The key read from the named descriptor, white space at its ends removed;
// none when no descriptor is named or nothing was written.
core::Result<std::optional<std::string>> handed_api_key() {
  const auto named = core::platform::env_var(kHandedKeyVariable);
  if (!named) return std::nullopt;
  int fd = -1;
  const auto [end, error] = std::from_chars(named->data(), named->data() + named->size(), fd);
  if (error != std::errc() || end != named->data() + named->size() || fd < 3) {
    return core::fail(core::CoreError::io_invalid_input("not a descriptor number"));
  }
  auto taken = core::platform::take_handed_secret(fd, kHandedKeyLimit, kHandedKeyWait);
  if (!taken) return core::fail(taken.error());
  const auto first = taken->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  return taken->substr(first, taken->find_last_not_of(" \t\r\n") - first + 1);
}

Settings resolve_settings(Cli cli) {
  Settings settings{
      resolve_port(cli.port, core::platform::env_var("VORN_DAEMON_PORT")),
      strip_trailing_slashes(std::move(cli.upstream)),
      {},
      cli.daemonize,
      {},
  };
  // Read even when the flag gives the key, so the descriptor is closed.
  auto handed = handed_api_key();
  if (!handed) settings.handed_key_problem = handed.error().message();
  const bool handed_key = handed && *handed;
  settings.api_key = resolve_api_key(cli.api_key, handed_key ? *handed : core::platform::env_var("VORN_API_KEY"));
  return settings;
}

core::Status write_pid_file() {
  auto path = core::daemon_pid_path();
  if (!path) return core::fail(path.error());
  core::AtomicWriteOptions options;
  options.new_file_mode = 0600;
  options.force_mode = true;
  return core::replace_file_atomically(*path, std::to_string(core::platform::current_pid()) + "\n", options);
}

std::string socket_token_path_text() {
  auto path = core::socket_token_path();
  return path ? core::display_path(*path) : std::string{};
}

// Runs `daemon_run` on the workers; the calling thread waits.
core::Status run_runtime(WorkerPool& workers, HttpServer& server, std::uint16_t port, DaemonState state,
                         ControlApiBuilder control_api) {
  std::promise<core::Status> outcome;
  auto done = outcome.get_future();
  asio::co_spawn(workers.context(0), daemon_run(server, port, std::move(state), control_api, workers.executors()),
                 [&outcome, &workers](std::exception_ptr failure, core::Status status) {
                   if (failure) status = core::fail(core::CoreError::other("the daemon's runtime failed"));
                   outcome.set_value(std::move(status));
                   workers.stop();
                 });
  if (auto started = workers.start(); !started) return started;
  core::Status status = done.get();
  workers.join();
  return status;
}

// Preflight folders still marked are left by a batch an earlier run did not
// finish; the user can restore files from their copies by hand.
void report_orphan_batches() {
  auto orphans = connectors::scan_orphan_batches();
  if (!orphans) {
    log::warn(kLogTarget, "orphan-batch scan failed (non-fatal)", {{"error", orphans.error().message()}});
    return;
  }
  for (const auto& folder : *orphans) {
    log::warn(kLogTarget,
              "orphan batch found from a previous daemon run \u2014 inspect this dir and restore files manually if any "
              "wired tools misbehave",
              {{"preflight", core::display_path(folder)}});
  }
}

// Temporary files of writes a killed daemon did not finish, in ~/.vorn, its
// backups folder and each tool's snapshot folder. Recent ones may belong to a
// write in progress (the desktop writes its key file here) and stay.
void remove_stale_temp_files_at_start() {
  constexpr std::chrono::seconds kMinAge{60};
  std::vector<std::filesystem::path> folders;
  if (auto home = core::product_home_dir()) folders.push_back(*home);
  if (auto backups = core::backups_dir()) {
    folders.push_back(*backups);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(*backups, ec)) {
      if (entry.symlink_status(ec).type() == std::filesystem::file_type::directory) folders.push_back(entry.path());
    }
  }
  for (const auto& folder : folders) {
    if (auto removed = core::remove_stale_temp_files(folder, kMinAge); !removed) {
      log::warn(kLogTarget, "stale temporary files not removed (non-fatal)",
                {{"path", core::display_path(folder)}, {"error", removed.error().message()}});
    }
  }
}

// Each running stream holds two descriptors (the tool's connection and the
// upstream's), so the usual soft limit of 1024 is raised as far as it goes.
void raise_open_file_limit() {
  const auto before = core::platform::raise_open_file_limit();
  if (!before) {
    log::warn(kLogTarget, "open file limit not raised", {{"error", before.error().message()}});
    return;
  }
  if (before->soft == before->hard) {
    log::info(kLogTarget, fmt::format("open file limit is {}", before->soft));
  } else {
    log::info(kLogTarget, fmt::format("open file limit raised from {} to {}", before->soft, before->hard));
  }
}

// The history file in ~/.vorn; without a home folder, a history kept in
// memory for this run. Never a reason not to start.
std::shared_ptr<history::History> open_history() {
  auto path = core::history_path();
  if (!path) {
    const std::string reason = "no folder for it: " + path.error().message();
    log::warn(kLogTarget, "history not saved: " + reason + "; this run keeps it in memory only");
    return history::History::in_memory(reason);
  }
  return history::History::open(history::HistoryOptions{.path = *path});
}

}  // namespace

int daemon_main(int argc, char** argv, ControlApiBuilder control_api, StartStep at_start) {
  auto parsed = parse_cli(argc, argv, std::cout, std::cerr);
  scrub_api_key_argument(argc, argv);
  if (const auto* exit = std::get_if<CliExit>(&parsed)) return exit->status;
  const Settings settings = resolve_settings(std::get<Cli>(std::move(parsed)));
  // Whatever its shape, the key never reaches a log line.
  core::remember_own_secret(settings.api_key);
  core::platform::ignore_broken_pipe();
  core::platform::return_large_blocks_on_free();

  // Forking has to come before any thread exists.
  std::optional<core::platform::BackgroundChild> background;
  if (settings.daemonize) {
    if (auto pid_path = core::daemon_pid_path(); !pid_path) return report_failure(pid_path.error());
    auto child = core::platform::BackgroundChild::fork_into_background();
    if (!child) return report_failure(child.error());
    background.emplace(std::move(*child));
  }

  auto ring = LogRing::create();
  if (auto installed = install_logging(ring, log_settings_from_env()); !installed) {
    std::cerr << installed.error().message() << std::endl;
    return 1;
  }
  if (settings.handed_key_problem) {
    log::warn(kLogTarget, "the key handed over a descriptor was not read",
              {{"variable", kHandedKeyVariable}, {"error", *settings.handed_key_problem}});
  }
  if (settings.api_key.empty()) log::warn(kLogTarget, "VORN_API_KEY not set; upstream calls will return 401");
  raise_open_file_limit();
  if (auto home = core::product_home_dir()) keep_state_folder_private(*home);

  auto store = open_manifest_store();

  // Bound before the token is written, so a daemon that cannot bind leaves
  // the running daemon's token alone.
  WorkerPool workers(default_worker_count());
  auto server = HttpServer::bind(workers.context(0), settings.port);
  if (!server) return report_failure(server.error());

  auto token = core::write_socket_token();
  if (!token) return report_failure(token.error());
  log::info(kLogTarget, "ipc bearer token written", {{"path", socket_token_path_text()}});

  report_orphan_batches();
  remove_stale_temp_files_at_start();
  auto registry = std::make_shared<const connectors::Registry>(connectors::Registry::build());

  auto state = DaemonState::create(ProxyConfig{settings.upstream, settings.api_key, settings.port}, std::move(store),
                                   ring, std::move(*token), open_history());
  state.connectors = std::move(registry);
  if (at_start) at_start(state);

  if (background) {
    if (auto written = write_pid_file(); !written) return report_failure(written.error());
    background->report_ready();
  }

  if (auto served = run_runtime(workers, **server, settings.port, std::move(state), control_api); !served) {
    return report_failure(served.error());
  }
  return 0;
}

}  // namespace vorn::daemon
