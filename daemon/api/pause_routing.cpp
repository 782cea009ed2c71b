/*
 * Pauses routing by saving the wired tools' ids in paused.json and disconnecting them, and resumes
 * it by connecting the saved ids again. The file is the link between the two: pause adds to it
 * before touching a tool, and resume shrinks or deletes it after trying each one. The blocking
 * functions do the work under one mutex, and the two request handlers run them through
 * run_blocking.
 */
#include "daemon/api/pause_routing.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "core/log.hpp"
#include "daemon/api/log_target.hpp"
#include "daemon/api/pause_state.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/tool_connect.hpp"
#include "daemon/api/tool_reset.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;

// A function-local static is created once, on first use, even when threads race for it. The mutex
// is not recursive, so pause and resume must not call each other while holding it.
std::mutex& pause_resume_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The ids already listed in a readable paused.json; none otherwise.
std::vector<std::string> listed_ids(const fs::path& path) {
  auto text = read_paused_text(path);
  // The first test is a failed read, the second a file that does not exist. Either way pause
  // carries on with the manifest's tools alone.
  if (!text || !*text) return {};
  auto listed = parse_paused_state(**text);
  if (!listed) return {};
  return std::move(listed->tool_ids);
}

std::string errno_text(int err) { return core::IoError::from_errno(err).text; }

void forget_failed_ids(const fs::path& path, const ipc::ResumeSummary& summary) {
  if (summary.failed.empty()) {
    // ENOENT means the file is already gone, which is the wanted result. Other failures are only
    // logged, because the tools are connected by now.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      log::warn(kApiLogTarget, "could not delete paused.json after full resume", {{"error", errno_text(errno)}});
    }
    return;
  }
  // If a, b and c were listed and only b failed, the file is replaced by one listing b, stamped
  // with the time of this resume.
  std::vector<std::string> still_paused;
  for (const ipc::ResetFailure& failure : summary.failed) still_paused.push_back(failure.tool);
  if (auto written = write_paused_state(path, still_paused, core::utc_now()); !written) {
    log::warn(kApiLogTarget, "could not rewrite paused.json with failed ids", {{"error", written.error().message()}});
  }
}

// One tool's failure does not stop the rest; each listed id ends up in either connected or failed.
ipc::ResumeSummary wire_again(const DaemonState& state, const std::vector<std::string>& tool_ids) {
  ipc::ResumeSummary summary;
  for (const std::string& id : tool_ids) {
    if (state.connectors->find(id) == nullptr) {
      // Counting an unknown id as failed keeps it in paused.json, so a later resume tries it
      // again.
      summary.failed.push_back({id, "no connector registered for this tool"});
      continue;
    }
    if (auto receipt = connect_one_tool(state, id); !receipt) {
      summary.failed.push_back({id, receipt.error().message});
      continue;
    }
    summary.connected.push_back(id);
  }
  return summary;
}

}  // namespace

std::expected<ipc::ResetSummary, IpcError> pause_routing_blocking(const DaemonState& state) {
  std::lock_guard serialised(pause_resume_mutex());
  auto manifest = state.load_manifest();
  if (!manifest) return std::unexpected(core_error_to_ipc_error(manifest.error()));
  // A set, so an id found in both the manifest and the file is written once, and the ids are
  // written in sorted order.
  std::set<std::string> to_pause;
  for (const auto& entry : manifest->tools) to_pause.insert(entry.first);
  auto path = paused_state_path();
  if (!path) return std::unexpected(core_error_to_ipc_error(path.error()));
  // Tools disconnected by an earlier pause may be missing from the manifest. With b in the
  // manifest and a in the file, both are written; without this step a second pause would drop a,
  // and resume would never reconnect it.
  for (std::string& id : listed_ids(*path)) to_pause.insert(std::move(id));
  const std::vector<std::string> ids(to_pause.begin(), to_pause.end());
  if (auto written = write_paused_state(*path, ids, core::utc_now()); !written) {
    // Returning here leaves the tools connected, since nothing could bring them back without the
    // list.
    return std::unexpected(core_error_to_ipc_error(written.error()));
  }
  return disconnect_by_receipt(state);
}

std::expected<ipc::ResumeSummary, IpcError> resume_routing_blocking(const DaemonState& state) {
  std::lock_guard serialised(pause_resume_mutex());
  auto path = paused_state_path();
  if (!path) return std::unexpected(core_error_to_ipc_error(path.error()));
  auto text = read_paused_text(*path);
  if (!text) return std::unexpected(core_error_to_ipc_error(text.error()));
  // No file means nothing is paused, so resume succeeds with an empty summary.
  if (!*text) return ipc::ResumeSummary{};
  auto listed = parse_paused_state(**text);
  if (!listed) {
    log::warn(kApiLogTarget, "paused.json is unparseable; clearing it and treating as not paused",
              {{"error", listed.error()}});
    ::unlink(path->c_str());
    return ipc::ResumeSummary{};
  }
  // The tools are connected before the file changes. If the process stops in between, the file
  // still lists every id and the resume can be repeated.
  ipc::ResumeSummary summary = wire_again(state, listed->tool_ids);
  forget_failed_ids(*path, summary);
  return summary;
}

asio::awaitable<Response> api_proxy_pause(DaemonState state) {
  auto work = [state] { return pause_routing_blocking(state); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  // The outer result says whether the work could be run at all; the inner one carries the pause's
  // own error.
  if (!*outcome) co_return into_response(outcome->error());
  const ipc::ResetSummary& summary = **outcome;
  log::info(kApiLogTarget, "routing paused via /api/proxy/pause",
            {{"disconnected", summary.disconnected.size()}, {"failed", summary.failed.size()}});
  co_return write_json_answer(summary);
}

asio::awaitable<Response> api_proxy_resume(DaemonState state) {
  auto work = [state] { return resume_routing_blocking(state); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  const ipc::ResumeSummary& summary = **outcome;
  log::info(kApiLogTarget, "routing resumed via /api/proxy/resume",
            {{"connected", summary.connected.size()}, {"failed", summary.failed.size()}});
  co_return write_json_answer(summary);
}

}  // namespace vorn::daemon::api
