/*
 * Serves the pages' spend and activity history. Two commands pass a daemon call straight through;
 * the export checks the day range, asks for a target, gathers the daemon's entries day by day and
 * writes them as one CSV file. The text is complete in memory before the target is touched, so a
 * daemon error midway leaves an existing file as it was.
 */
#include "desktop/commands/history_commands.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/atomic_file.hpp"
#include "core/local_day.hpp"
#include "core/utf8.hpp"
#include "desktop/commands/activity_csv.hpp"
#include "desktop/commands/daemon_answer.hpp"
#include "ipc/activity_records.hpp"

namespace vorn::desktop::commands {
namespace {

constexpr std::uint64_t kDefaultDays = 30;
constexpr std::uint64_t kPage = ipc::kMostActivityPerPage;

std::string export_name(const std::string& from, const std::string& to) {
  if (from == to) return fmt::format("vorn-activity-{}.csv", from);
  return fmt::format("vorn-activity-{}-to-{}.csv", from, to);
}

// Every entry of the day, oldest first, paging back from the newest.
client::IpcResult<std::vector<ipc::ActivityEntry>> entries_of(const client::IpcClient& ipc, const std::string& day) {
  std::vector<ipc::ActivityEntry> all;
  // Each page comes oldest first, so its front entry is the cursor for the next older page, and
  // that page goes in front of what is already held. With 2 full pages and a part page, the third
  // call ends the loop; with exactly 2 full pages, the third call returns an empty page and ends
  // it.
  client::ActivityPageQuery query{.limit = kPage, .day = day};
  while (true) {
    auto page = ipc.list_activity(query);
    if (!page) return std::unexpected(page.error());
    if (page->empty()) break;
    query.before = page->front().summary.id;
    all.insert(all.begin(), std::make_move_iterator(page->begin()), std::make_move_iterator(page->end()));
    if (page->size() < kPage) break;
  }
  return all;
}

}  // namespace

Answer get_spend_days(const runtime::AppState& state, std::optional<std::uint64_t> days) {
  return daemon_answer(state.ipc.spend_days(days.value_or(kDefaultDays)));
}

Answer export_activity_csv(const Services& services, std::string from_day, std::string to_day) {
  const auto first = core::parse_local_day(from_day);
  const auto last = core::parse_local_day(to_day);
  if (!first || !last) return std::unexpected(ipc::IpcError::bad_request("export: days are written YYYY-MM-DD"));
  if (*first > *last) return std::unexpected(ipc::IpcError::bad_request("export: the first day is after the last"));
  // Both ends count, so the difference is one less than the days covered: 366 days differ by 365
  // and pass, 367 differ by 366 and are refused.
  if (*last - *first >= std::chrono::days{kMostExportDays}) {
    return std::unexpected(ipc::IpcError::bad_request(fmt::format("export: at most {} days at once", kMostExportDays)));
  }
  if (!services.save_dialog) return fail_internal("export: no save dialog in this build");
  const auto chosen = services.save_dialog->choose(
      {.title = "Export activity", .suggested_name = export_name(from_day, to_day), .filters = {{"CSV files", {"*.csv"}}}});
  // Two layers: the outer one is a dialog that failed, the inner one a user who cancelled, which
  // is no error.
  if (!chosen) return fail_internal("export: " + chosen.error());
  if (!*chosen) return answer_null();
  const std::filesystem::path& target = **chosen;

  std::string csv = activity_csv_header();
  for (core::LocalDay day = *first; day <= *last; day += std::chrono::days{1}) {
    const std::string name = core::format_local_day(day);
    auto entries = entries_of(services.state.ipc, name);
    if (!entries) return std::unexpected(entries.error());
    for (const ipc::ActivityEntry& entry : *entries) append_activity_csv_row(csv, entry, name);
  }
  // Whole or not at all; private, as the activity is.
  core::AtomicWriteOptions options{.new_file_mode = 0600, .force_mode = true, .flush_data = true, .flush_folder = true};
  // The I/O cause's own text is preferred when there is one; otherwise the general message is
  // used.
  if (auto written = core::replace_file_atomically(target, csv, options); !written) {
    const core::IoError* io = written.error().io_cause();
    return fail_internal(fmt::format("export: {}: {}", core::display_path(target),
                                     io ? io->text : written.error().message()));
  }
  return answer(core::utf8_lossy(target.string()));
}

Answer delete_history(const runtime::AppState& state) { return daemon_answer(state.ipc.delete_history()); }

}  // namespace vorn::desktop::commands
