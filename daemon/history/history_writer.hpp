#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/clock.hpp"
#include "daemon/history/day_totals.hpp"
#include "daemon/history/sql_database.hpp"
#include "daemon/history/stored_entry.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::daemon::history {

// The one thread that writes the history file. Callers hand it work and
// never wait for the disk: entries wait in a bounded queue and are
// committed together, a few times a second at most. While the disk refuses
// (full) or stalls, entries keep arriving in memory; once the queue is
// full, further entries are kept only as per-day totals. Writing resumes
// by itself.
//
// A caller's share is a move into the queue under a short lock. The thread
// takes the whole queue at once by swapping it with its own emptied buffer
// (both keep their capacity, so neither allocates per batch), works without
// the lock, in transactions of a few hundred rows. It runs as batch work,
// which never preempts the threads that answer, at its full share of the
// CPU: a higher nice value would let a busy machine starve the writes a
// stop must finish within its limit.
class HistoryWriter {
 public:
  struct Settings {
    // How long the first waiting entry waits for others to share its commit:
    // the longest time an answered request is in no file.
    std::chrono::milliseconds batch_delay{250};
    // Entries waiting at most; beyond, only their totals are kept.
    std::size_t queue_limit = 20000;
    // Entries older than this are deleted, a step at a time.
    std::chrono::days keep{90};
    std::shared_ptr<const core::Clock> clock;
  };

  // Starts the thread, which owns the connection from now on.
  HistoryWriter(Database db, Settings settings);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  void append(StoredEntry entry);
  void notification_added(ipc::NotificationEntry entry);
  void notification_read(std::string id);
  void all_notifications_read();

  // Deletes every entry (the per-day totals and notifications stay) after
  // what is already waiting has been written, then shrinks the file and
  // empties its WAL, so nothing deleted stays on the disk. Waits up to
  // `limit` for that; the count deleted, or why not.
  std::expected<std::uint64_t, std::string> delete_entries(std::chrono::seconds limit);

  // Why entries are not being saved; none while they are.
  std::optional<std::string> problem() const;

  // Writes what waits and ends the thread, waiting up to `limit`. False
  // when the disk stalled it past the limit (an ERROR line says so): the
  // thread then still runs, and this object must be left alive.
  bool stop(std::chrono::seconds limit);

 private:
  // Held apart, so that a job stays small: every job of a batch has the
  // size of the largest kind.
  struct NotificationAdded {
    std::unique_ptr<ipc::NotificationEntry> entry;
  };
  struct NotificationRead {
    std::string id;
  };
  struct AllNotificationsRead {};
  // Totals of entries that found the queue full.
  struct TotalsOnly {
    std::vector<DayTotal> totals;
  };
  struct DeleteEntries {
    std::shared_ptr<std::promise<std::expected<std::uint64_t, std::string>>> done;
    std::uint64_t waiting = 0;  // entries deleted before they reached the file
  };
  using Job = std::variant<StoredEntry, TotalsOnly, NotificationAdded, NotificationRead, AllNotificationsRead,
                           DeleteEntries>;
  using Jobs = std::vector<Job>;
  struct Statements;

  void push(Job job);
  // Turns the entries of jobs[from, the first deletion) into totals only,
  // counted for that deletion: entries it would remove need no row. Those
  // recorded after it stay entries. How many were turned.
  static std::size_t entries_to_totals(Jobs& jobs, std::size_t from);
  void run();
  // Moves what waits to the thread's own jobs; under the lock. O(1) unless
  // jobs the disk refused are still held.
  void take_waiting();
  // Writes the thread's jobs: the deletions first, then the rest a
  // transaction at a time. Stops at the first refusal, keeping what is
  // not written.
  SqlStatus write_pending();
  SqlStatus write_jobs(std::span<const Job> jobs);
  void delete_all(const DeleteEntries& job);
  // Deletes one step of entries past their time; true when more are left.
  bool remove_expired_step();
  // Under the lock, which they let go of to log.
  void saved(std::unique_lock<std::mutex>& lock);
  void refused(const SqlError& error, std::unique_lock<std::mutex>& lock);

  Database db_;
  Settings settings_;
  std::unique_ptr<Statements> statements_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Handed in, not taken yet.
  Jobs queue_;
  // Entries in `queue_` and in `pending_` not written yet.
  std::size_t waiting_entries_ = 0;
  std::chrono::steady_clock::time_point first_waiting_since_{};
  bool stopping_ = false;
  bool urgent_ = false;  // a deletion waits: no gathering
  std::optional<std::string> refusal_;
  std::uint64_t not_kept_ = 0;  // entries kept only as totals since the last save
  bool stall_reported_ = false;
  bool full_reported_ = false;
  // The thread's own: taken from the queue, written up to `written_`, and
  // emptied once all is written. Only a refused write leaves jobs here.
  Jobs pending_;
  std::size_t written_ = 0;
  // Entries written or turned into totals since the thread last held the
  // lock, to be taken off `waiting_entries_` then.
  std::size_t entries_done_ = 0;
  std::promise<void> finished_;
  std::future<void> finished_future_;
  std::thread thread_;
};

}  // namespace vorn::daemon::history
