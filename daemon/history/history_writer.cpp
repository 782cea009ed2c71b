#include "daemon/history/history_writer.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform/local_clock.hpp"
#include "core/platform/thread_priority.hpp"
#include "daemon/activity/ulid.hpp"
#include "daemon/history/history_rows.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon::history {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A queue this long wakes the writer before its batch delay is over.
constexpr std::size_t kBatchLimit = 1000;
// Jobs per transaction: short commits keep each burst of the writer short.
constexpr std::size_t kJobsPerCommit = 250;
// A buffer grown past this (while the disk refused writes) is given back
// once it is emptied.
constexpr std::size_t kKeptCapacity = 4 * kBatchLimit;
// A commit that has not come for this long is a stalled disk.
constexpr std::chrono::seconds kStallLimit{10};
// Waits between attempts while the disk refuses writes.
constexpr std::chrono::seconds kFirstRetry{1};
constexpr std::chrono::seconds kLongestRetry{30};
// Chores: the time zone read again, expired entries removed.
constexpr std::chrono::seconds kChoresEvery{60};
constexpr std::chrono::hours kExpiryEvery{1};
constexpr int kExpiryStep = 2000;
constexpr std::size_t kNotificationsKept = 100;

// Totals of one commit, summed per day, tier and tool before they are added
// to the file's rows.
class BatchTotals {
 public:
  void add(const DayTotal& t) {
    auto [it, fresh] = rows_.try_emplace({t.day.time_since_epoch().count(), t.tier, t.tool_id}, t);
    if (fresh) return;
    it->second.requests += t.requests;
    it->second.cost_nusd += t.cost_nusd;
    it->second.savings_nusd += t.savings_nusd;
  }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }

 private:
  std::map<std::tuple<int, std::string, std::string>, DayTotal> rows_;
};

template <class T>
bool is(const auto& job) {
  return std::holds_alternative<T>(job);
}

std::string not_kept_text(std::uint64_t count) {
  return fmt::format("{} {} kept only in the spend totals", count, count == 1 ? "entry" : "entries");
}

}  // namespace

struct HistoryWriter::Statements {
  Statement insert_entry;
  Statement add_total;
  Statement insert_notification;
  Statement trim_notifications;
  Statement mark_read;
  Statement mark_all_read;
  Statement expire;

  static SqlResult<std::unique_ptr<Statements>> prepare(Database& db) {
    auto out = std::make_unique<Statements>();
    const std::array<std::pair<Statement*, std::string>, 7> texts = {{
        {&out->insert_entry, fmt::format("INSERT OR IGNORE INTO activity ({}) VALUES ({})", kEntryColumns,
                                         kEntryValues)},
        {&out->add_total, fmt::format("INSERT INTO day_totals ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                                      "ON CONFLICT (day, tier, tool_id) DO UPDATE SET "
                                      "requests = requests + excluded.requests, "
                                      "cost_nusd = cost_nusd + excluded.cost_nusd, "
                                      "savings_nusd = savings_nusd + excluded.savings_nusd",
                                      kTotalColumns)},
        {&out->insert_notification,
         fmt::format("INSERT INTO notifications ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", kNotificationColumns)},
        {&out->trim_notifications,
         "DELETE FROM notifications WHERE seq NOT IN (SELECT seq FROM notifications ORDER BY seq DESC LIMIT ?1)"},
        {&out->mark_read,
         "UPDATE notifications SET read = 1 WHERE seq = (SELECT seq FROM notifications WHERE id = ?1 ORDER BY seq "
         "LIMIT 1)"},
        {&out->mark_all_read, "UPDATE notifications SET read = 1 WHERE read = 0"},
        {&out->expire, "DELETE FROM activity WHERE id IN (SELECT id FROM activity WHERE id < ?1 LIMIT ?2)"},
    }};
    for (const auto& [slot, text] : texts) {
      auto prepared = db.prepare(text);
      if (!prepared) return std::unexpected(prepared.error());
      *slot = std::move(*prepared);
    }
    return out;
  }
};

HistoryWriter::HistoryWriter(Database db, Settings settings) : db_(std::move(db)), settings_(std::move(settings)) {
  if (!settings_.clock) settings_.clock = core::system_clock();
  queue_.reserve(kBatchLimit);
  pending_.reserve(kBatchLimit);
  finished_future_ = finished_.get_future();
  thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
  if (thread_.joinable()) stop(std::chrono::seconds{10});
}

void HistoryWriter::append(StoredEntry entry) {
  bool report_full = false;
  bool report_stall = false;
  // The writer is woken only when it has something to do: the first entry
  // starts its wait for more, a full batch ends it. Waking it for every
  // entry would cost each request a thread switch.
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    wake = queue_.empty();
    if (wake) first_waiting_since_ = now;
    if (!stall_reported_ && !queue_.empty() && now - first_waiting_since_ > kStallLimit) {
      stall_reported_ = report_stall = true;
    }
    if (waiting_entries_ < settings_.queue_limit) {
      queue_.emplace_back(std::move(entry));
      ++waiting_entries_;
      if (queue_.size() == kBatchLimit) wake = true;
    } else {
      if (queue_.empty() || !is<TotalsOnly>(queue_.back())) queue_.emplace_back(TotalsOnly{});
      std::get<TotalsOnly>(queue_.back()).totals.push_back(total_of(entry));
      ++not_kept_;
      if (!full_reported_) full_reported_ = report_full = true;
    }
  }
  if (wake) wake_.notify_one();
  if (report_stall) {
    log::warn(kLogTarget, fmt::format("history not saved: the disk has taken no write for {} s; entries wait in memory",
                                      kStallLimit.count()));
  }
  if (report_full) {
    log::warn(kLogTarget, fmt::format("history writer's queue is full ({} entries): further entries are kept only in "
                                      "the spend totals until the disk takes writes again",
                                      settings_.queue_limit));
  }
}

void HistoryWriter::push(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) first_waiting_since_ = SteadyClock::now();
    const bool deletion = is<DeleteEntries>(job);
    queue_.push_back(std::move(job));
    if (deletion) {
      urgent_ = true;
      waiting_entries_ -= entries_to_totals(queue_, 0);
    }
  }
  wake_.notify_one();
}

std::size_t HistoryWriter::entries_to_totals(Jobs& jobs, std::size_t from) {
  const auto begin = jobs.begin() + static_cast<std::ptrdiff_t>(from);
  const auto deletion = std::find_if(begin, jobs.end(), [](const Job& j) { return is<DeleteEntries>(j); });
  if (deletion == jobs.end()) return 0;
  TotalsOnly totals;
  for (auto it = begin; it != deletion; ++it) {
    if (const auto* entry = std::get_if<StoredEntry>(&*it)) {
      totals.totals.push_back(total_of(*entry));
      *it = TotalsOnly{};
    }
  }
  const std::size_t turned = totals.totals.size();
  if (turned == 0) return 0;
  std::get<DeleteEntries>(*deletion).waiting += turned;
  // The totals take the place of the first of the entries; the places of
  // the others go.
  const auto emptied = [](const Job& j) { return is<TotalsOnly>(j) && std::get<TotalsOnly>(j).totals.empty(); };
  *std::find_if(begin, deletion, emptied) = std::move(totals);
  jobs.erase(std::remove_if(begin, deletion, emptied), deletion);
  return turned;
}

void HistoryWriter::notification_added(ipc::NotificationEntry entry) {
  push(NotificationAdded{std::make_unique<ipc::NotificationEntry>(std::move(entry))});
}
void HistoryWriter::notification_read(std::string id) { push(NotificationRead{std::move(id)}); }
void HistoryWriter::all_notifications_read() { push(AllNotificationsRead{}); }

std::expected<std::uint64_t, std::string> HistoryWriter::delete_entries(std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<std::expected<std::uint64_t, std::string>>>();
  auto answer = done->get_future();
  push(DeleteEntries{done});
  if (answer.wait_for(limit) != std::future_status::ready) {
    return std::unexpected("the history file did not answer in time; the entries are deleted once it does");
  }
  return answer.get();
}

std::optional<std::string> HistoryWriter::problem() const {
  std::lock_guard lock(mutex_);
  std::string text;
  if (refusal_) {
    text = "history not saved: " + *refusal_;
  } else if (!queue_.empty() && SteadyClock::now() - first_waiting_since_ > kStallLimit) {
    text = fmt::format("history not saved: the disk has taken no write for {} s", kStallLimit.count());
  }
  if (not_kept_ > 0) text += (text.empty() ? "history not saved: " : "; ") + not_kept_text(not_kept_);
  if (text.empty()) return std::nullopt;
  return text;
}

bool HistoryWriter::stop(std::chrono::seconds limit) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (finished_future_.wait_for(limit) != std::future_status::ready) {
    log::error(kLogTarget, fmt::format("history writer still waits for the disk after {} s; what it holds is not "
                                       "saved",
                                       limit.count()));
    thread_.detach();
    return false;
  }
  thread_.join();
  return true;
}

void HistoryWriter::take_waiting() {
  if (pending_.empty()) {
    pending_.swap(queue_);
  } else {
    // Jobs the disk refused are written first, in the order they came.
    std::move(queue_.begin(), queue_.end(), std::back_inserter(pending_));
    queue_.clear();
  }
  urgent_ = false;
}

void HistoryWriter::run() {
  // Its bursts wait for the threads that answer requests, which it never
  // preempts, without giving up its share of the CPU: a stop on a busy
  // machine still writes everything in time. A policy that refuses it
  // changes nothing else.
  if (auto batch = core::platform::run_this_thread_as_batch(); !batch) {
    log::debug(kLogTarget, "history writer runs as the other threads do", {{"error", batch.error().message()}});
  }
  auto next_chores = SteadyClock::now();
  auto next_expiry = next_chores;
  auto retry_wait = std::chrono::seconds{kFirstRetry};
  bool last_try = false;
  std::unique_lock lock(mutex_);
  while (true) {
    const bool refused_before = !pending_.empty();
    if (!refused_before) wake_.wait_until(lock, next_chores, [this] { return stopping_ || !queue_.empty(); });
    if (refused_before || !queue_.empty()) {
      if (!refused_before && !stopping_ && !urgent_) {
        // Entries arriving meanwhile share the batch.
        wake_.wait_until(lock, first_waiting_since_ + settings_.batch_delay,
                         [this] { return stopping_ || urgent_ || queue_.size() >= kBatchLimit; });
      }
      take_waiting();
      lock.unlock();
      const SqlStatus written = write_pending();
      // The lock is taken once per batch, not per transaction.
      lock.lock();
      waiting_entries_ -= std::exchange(entries_done_, 0);
      if (written) {
        saved(lock);
        retry_wait = kFirstRetry;
        continue;
      }
      refused(written.error(), lock);
      // A deletion asked meanwhile runs at once, the entries before it
      // turned into totals.
      if (urgent_) continue;
      if (stopping_) {
        if (last_try) {
          const std::size_t lost = waiting_entries_;
          lock.unlock();
          log::error(kLogTarget, fmt::format("history: {} entries not saved at stop: {}", lost, written.error().text));
          lock.lock();
          break;
        }
        last_try = true;
        continue;
      }
      wake_.wait_for(lock, retry_wait, [this] { return stopping_ || urgent_; });
      retry_wait = std::min(retry_wait * 2, std::chrono::seconds{kLongestRetry});
      continue;
    }
    if (stopping_) break;
    if (SteadyClock::now() < next_chores) continue;
    lock.unlock();
    core::platform::reload_time_zone();
    bool more = SteadyClock::now() >= next_expiry;
    while (more) {
      more = remove_expired_step();
      std::lock_guard peek(mutex_);
      if (!queue_.empty() || stopping_) break;
    }
    lock.lock();
    const auto now = SteadyClock::now();
    // Steps left over continue at the next quiet moment.
    next_expiry = more ? now : now + kExpiryEvery;
    next_chores = more ? now + settings_.batch_delay : now + kChoresEvery;
  }
  lock.unlock();
  finished_.set_value();
}

SqlStatus HistoryWriter::write_pending() {
  // A deletion runs first, on its own: the entries before it are turned
  // into totals (it would remove them), so it need not wait for a disk that
  // refuses their rows, and the space it frees lets writing resume.
  for (;;) {
    entries_done_ += entries_to_totals(pending_, written_);
    const auto deletion = std::find_if(pending_.begin() + static_cast<std::ptrdiff_t>(written_), pending_.end(),
                                       [](const Job& j) { return is<DeleteEntries>(j); });
    if (deletion == pending_.end()) break;
    delete_all(std::get<DeleteEntries>(*deletion));
    pending_.erase(deletion);
  }
  while (written_ < pending_.size()) {
    const std::size_t end = std::min(pending_.size(), written_ + kJobsPerCommit);
    const std::span<const Job> jobs(pending_.data() + written_, end - written_);
    if (auto done = write_jobs(jobs); !done) return done;
    entries_done_ +=
        static_cast<std::size_t>(std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return is<StoredEntry>(j); }));
    written_ = end;
  }
  // Emptied here, without the lock: the records are freed on this thread.
  pending_.clear();
  written_ = 0;
  if (pending_.capacity() > kKeptCapacity) {
    pending_ = Jobs{};
    pending_.reserve(kBatchLimit);
  }
  return {};
}

SqlStatus HistoryWriter::write_jobs(std::span<const Job> jobs) {
  if (!statements_) {
    auto prepared = Statements::prepare(db_);
    if (!prepared) return std::unexpected(prepared.error());
    statements_ = std::move(*prepared);
  }
  Statements& s = *statements_;
  auto tx = Transaction::begin(db_, Transaction::Kind::Write);
  if (!tx) return std::unexpected(tx.error());
  BatchTotals totals;
  for (const Job& job : jobs) {
    SqlStatus done;
    if (const auto* entry = std::get_if<StoredEntry>(&job)) {
      done = write_entry(s.insert_entry, *entry);
      // An id already kept (written by an earlier attempt) adds nothing.
      if (done && db_.changes() == 1) totals.add(total_of(*entry));
    } else if (const auto* only = std::get_if<TotalsOnly>(&job)) {
      for (const DayTotal& t : only->totals) totals.add(t);
    } else if (const auto* added = std::get_if<NotificationAdded>(&job)) {
      done = bind_notification(s.insert_notification, *added->entry);
      if (done) done = s.insert_notification.run();
      if (done) done = s.trim_notifications.bind(kNotificationsKept);
      if (done) done = s.trim_notifications.run();
    } else if (const auto* read = std::get_if<NotificationRead>(&job)) {
      done = s.mark_read.bind(read->id);
      if (done) done = s.mark_read.run();
    } else if (std::holds_alternative<AllNotificationsRead>(job)) {
      done = s.mark_all_read.run();
    }
    if (!done) return done;
  }
  for (const auto& [key, total] : totals) {
    SqlStatus done = bind_total(s.add_total, total);
    if (done) done = s.add_total.run();
    if (!done) return done;
  }
  return tx->commit();
}

void HistoryWriter::delete_all(const DeleteEntries& job) {
  auto deleted = [this]() -> SqlResult<std::uint64_t> {
    auto tx = Transaction::begin(db_, Transaction::Kind::Write);
    if (!tx) return std::unexpected(tx.error());
    auto count = db_.query_int("SELECT count(*) FROM activity");
    if (!count) return std::unexpected(count.error());
    if (auto done = db_.exec("DELETE FROM activity"); !done) return std::unexpected(done.error());
    if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    return static_cast<std::uint64_t>(*count);
  }();
  if (!deleted) {
    job.done->set_value(std::unexpected(deleted.error().text));
    return;
  }
  // Deleted rows leave their bytes in free pages and in the WAL until these
  // rewrite the file and empty the WAL.
  if (auto vacuumed = db_.exec("VACUUM"); !vacuumed) {
    log::warn(kLogTarget, "history: the file was not compacted after the deletion", {{"error", vacuumed.error().text}});
  }
  if (auto emptied = db_.exec("PRAGMA wal_checkpoint(TRUNCATE)"); !emptied) {
    log::warn(kLogTarget, "history: the WAL was not emptied after the deletion", {{"error", emptied.error().text}});
  }
  log::info(kLogTarget, fmt::format("history: {} entries deleted", *deleted + job.waiting));
  job.done->set_value(*deleted + job.waiting);
}

bool HistoryWriter::remove_expired_step() {
  if (!statements_) {
    auto prepared = Statements::prepare(db_);
    if (!prepared) return false;
    statements_ = std::move(*prepared);
  }
  const core::UtcTime cutoff = settings_.clock->utc_now() - settings_.keep;
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(cutoff.time_since_epoch()).count();
  // The smallest id of the cutoff's millisecond: every older id sorts below.
  const std::array<unsigned char, 10> zeros{};
  const std::string bound = format_ulid(static_cast<std::uint64_t>(millis < 0 ? 0 : millis), zeros);
  Statement& expire = statements_->expire;
  SqlStatus done = expire.bind(bound, kExpiryStep);
  if (done) done = expire.run();
  if (!done) {
    log::debug(kLogTarget, "history: expired entries not removed", {{"error", done.error().text}});
    return false;
  }
  return db_.changes() == kExpiryStep;
}

void HistoryWriter::saved(std::unique_lock<std::mutex>& lock) {
  if (!refusal_ && !stall_reported_ && not_kept_ == 0) return;
  const std::uint64_t not_kept = std::exchange(not_kept_, 0);
  refusal_.reset();
  stall_reported_ = full_reported_ = false;
  lock.unlock();
  std::string text = "history saved again";
  if (not_kept > 0) text += "; " + not_kept_text(not_kept);
  log::info(kLogTarget, text);
  lock.lock();
}

void HistoryWriter::refused(const SqlError& error, std::unique_lock<std::mutex>& lock) {
  const bool first = !refusal_;
  refusal_ = error.text;
  if (!first) return;
  lock.unlock();
  log::warn(kLogTarget, "history not saved: " + error.text + "; entries wait in memory and are written once it can");
  lock.lock();
}

}  // namespace vorn::daemon::history
