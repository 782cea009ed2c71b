#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/local_day.hpp"
#include "daemon/activity/activity_log.hpp"
#include "daemon/history/day_totals.hpp"
#include "daemon/history/stored_entry.hpp"
#include "daemon/notifications/notification_store.hpp"

namespace vorn::daemon::history {

class HistoryReader;
class HistoryWriter;

struct HistoryOptions {
  // The file (~/.vorn/history.db); its folder is made 0700, the file 0600.
  std::filesystem::path path;
  // Entries older than this are deleted, a step at a time, off the request
  // path; the per-day totals stay for ever.
  std::chrono::days keep{90};
  // The longest an answered request waits before it is in the file.
  std::chrono::milliseconds batch_delay{250};
  // Entries that may wait for the disk; beyond, only their totals are kept.
  std::size_t queue_limit = 20000;
  // The file's size limit in pages of 4 KiB (0: none). Tests make a full
  // disk with it.
  std::int64_t max_pages = 0;
  // Where the time of day comes from (expiry); the system's by default.
  std::shared_ptr<const core::Clock> clock;
};

// Every answer and notification, kept in one SQLite file so that they, and
// the spend figures drawn from them, outlive the daemon; the newest entries
// are also held in memory (`ring`). The control API asks its questions here
// in its own words; this folder is the one place that speaks SQL.
//
// The request path never waits for the disk: `ring` hands each record here,
// which counts it in the day's totals at once and queues it for the writer.
// When the file cannot be used, everything is kept in memory for the run
// and `problem` says why.
class History final : public NotificationKeeper, public std::enable_shared_from_this<History> {
 public:
  // Opens (or creates, or sets aside and replaces) the file. Never fails.
  static std::shared_ptr<History> open(HistoryOptions options);
  // A history kept in memory only (tests, and no home folder).
  static std::shared_ptr<History> in_memory(std::optional<std::string> reason = std::nullopt);
  ~History() override;

  // The newest entries in memory; its records come here.
  std::shared_ptr<ActivityLog> ring() const { return ring_; }
  // The notifications found in the file at start, oldest first.
  std::vector<NotificationEntry> kept_notifications() const { return kept_notifications_; }

  // Counts the record in its day's totals and queues it for the file: the
  // record itself, shared with the ring, not a copy.
  void record(std::shared_ptr<const ActivityRecord> record);
  void record(ActivityRecord record) { this->record(std::make_shared<const ActivityRecord>(std::move(record))); }

  void notification_added(const NotificationEntry& entry) override;
  void notification_read(std::string_view id) override;
  void all_notifications_read() override;

  // What the local day's requests cost, in billionths of a dollar, from
  // memory: no question to the file.
  std::int64_t cost_of_day(core::LocalDay day) const { return totals_.cost_of(day); }
  // Called after each record is counted, with its local day, on the
  // recording thread. Set once, before the first record.
  void on_recorded(std::function<void(core::LocalDay)> watch) { recorded_watch_ = std::move(watch); }

  // The per-day totals of the days first to last (local days), in order of
  // day, tier and tool.
  std::vector<DayTotal> totals_between(core::LocalDay first, core::LocalDay last) const;
  // The newest `n` entries the filter admits, oldest first: those in memory
  // and those in the file.
  std::vector<ActivityRecord> page(const ActivityFilter& filter, std::size_t n) const;
  std::optional<ActivityRecord> get(std::string_view id) const;
  std::optional<ActivityRecord> latest() const;
  std::optional<ActivityRecord> last_request_for_tool(std::string_view tool_id) const;

  // "history not saved: <reason>", and a damaged file set aside at start;
  // none while all is well.
  std::optional<std::string> problem() const;

  // Deletes every entry, in memory and in the file (the per-day totals and
  // the notifications stay), and waits for it; how many entries the file
  // held.
  std::expected<std::uint64_t, std::string> delete_entries();

  // Writes everything that waits and closes the file (a clean stop loses
  // nothing). Later records are kept in memory only. Called once the
  // control API has stopped: no question may race with it.
  void close();

 private:
  struct Private {};

 public:
  History(Private, HistoryOptions options);

 private:
  // Runs `work` on a read connection of the file: an idle one, or a new one.
  // None when there is no file or it failed (logged).
  template <class T, class F>
  std::optional<T> read(F&& work) const;

  HistoryOptions options_;
  std::shared_ptr<ActivityLog> ring_;
  DayTotals totals_;
  std::function<void(core::LocalDay)> recorded_watch_;
  std::vector<NotificationEntry> kept_notifications_;
  std::optional<std::string> not_saved_;
  std::optional<std::string> set_aside_;

  mutable std::mutex writer_mutex_;
  std::unique_ptr<HistoryWriter> writer_;
  std::atomic<bool> has_file_ = false;

  mutable std::mutex readers_mutex_;
  mutable std::vector<std::unique_ptr<HistoryReader>> idle_readers_;
};

}  // namespace vorn::daemon::history
