#include "daemon/api/config_diff.hpp"

#include "core/api_key.hpp"
#include "core/line_diff.hpp"
#include "core/utf8.hpp"
#include "daemon/api/record_writer.hpp"
#include "daemon/api/run_blocking.hpp"
#include "daemon/api/tool_connect.hpp"

namespace vorn::daemon::api {
namespace {

// The line as a person may see it: no key, and valid UTF-8 on the wire.
std::string shown(char op, std::string_view line) {
  return op + core::redact_escaped_api_keys(core::utf8_lossy(line), core::key_redaction_text());
}

ipc::ConfigFileDiff file_diff(const connectors::FileChange& change) {
  const core::LineDiff diff = core::diff_lines(change.before.value_or(""), change.after);
  ipc::ConfigFileDiff out{change.path,
                          !change.before.has_value(),
                          std::string(core::line_breaks_name(diff.breaks_before)),
                          std::string(core::line_breaks_name(diff.breaks_after)),
                          diff.final_break_before,
                          diff.final_break_after,
                          {}};
  for (const core::DiffHunk& hunk : diff.hunks) {
    ipc::ConfigDiffHunk h{hunk.old_start, hunk.old_lines, hunk.new_start, hunk.new_lines, {}};
    for (const core::DiffLine& line : hunk.lines) h.lines.push_back(shown(line.op, line.text));
    out.hunks.push_back(std::move(h));
  }
  return out;
}

}  // namespace

ipc::ConfigDiff config_diff_of(const std::string& tool, const std::vector<connectors::FileChange>& changes) {
  ipc::ConfigDiff out{tool, {}};
  for (const connectors::FileChange& change : changes) out.files.push_back(file_diff(change));
  return out;
}

std::expected<ipc::ConfigDiff, IpcError> config_diff_blocking(const DaemonState& state, const std::string& id) {
  const connectors::Connector& connector = *state.connectors->find(id);
  const connectors::ConnectContext ctx = connect_context(state);
  auto changes = state.manifest_store->with([&](std::unique_ptr<manifest::ManifestStore>& store) {
    return connectors::preview_connect(connector, ctx, *store);
  });
  if (!changes) return std::unexpected(core_error_to_ipc_error(changes.error()));
  return config_diff_of(id, *changes);
}

asio::awaitable<Response> api_config_diff(DaemonState state, std::string id) {
  if (state.connectors->find(id) == nullptr) co_return into_response(no_such_tool(id));
  auto work = [state, id] { return config_diff_blocking(state, id); };
  auto outcome = co_await run_blocking(std::move(work));
  if (!outcome) co_return into_response(outcome.error());
  if (!*outcome) co_return into_response(outcome->error());
  co_return write_json_answer(**outcome);
}

}  // namespace vorn::daemon::api
