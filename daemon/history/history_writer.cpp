#include "daemon/history/history_writer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform/local_clock.hpp"
#include "daemon/activity/ulid.hpp"
#include "daemon/history/history_rows.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon::history {
namespace {

using SteadyClock = std::chrono::steady_clock;

// At most this many entries share one commit.
constexpr std::size_t kBatchLimit = 1000;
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
      queue_.push_back(std::move(entry));
      ++waiting_entries_;
      if (waiting_entries_ == kBatchLimit) wake = true;
    } else {
      if (queue_.empty() || !std::holds_alternative<TotalsOnly>(queue_.back())) queue_.push_back(TotalsOnly{});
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
    const bool deletion = std::holds_alternative<DeleteEntries>(job);
    queue_.push_back(std::move(job));
    if (deletion) {
      urgent_ = true;
      entries_to_totals();
    }
  }
  wake_.notify_one();
}

void HistoryWriter::entries_to_totals() {
  // Entries a deletion would remove need no row: their totals are enough.
  // Those recorded after it was asked stay entries.
  TotalsOnly totals;
  DeleteEntries* deletion = nullptr;
  for (Job& job : queue_) {
    if ((deletion = std::get_if<DeleteEntries>(&job))) break;
    if (const auto* entry = std::get_if<StoredEntry>(&job)) {
      totals.totals.push_back(total_of(*entry));
      job = TotalsOnly{};
      --waiting_entries_;
    }
  }
  if (deletion) deletion->waiting += totals.totals.size();
  std::erase_if(queue_, [](const Job& j) {
    const auto* only = std::get_if<TotalsOnly>(&j);
    return only != nullptr && only->totals.empty();
  });
  if (!totals.totals.empty()) queue_.push_front(std::move(totals));
}

void HistoryWriter::notification_added(ipc::NotificationEntry entry) { push(NotificationAdded{std::move(entry)}); }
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

std::vector<HistoryWriter::Job> HistoryWriter::take_batch(std::unique_lock<std::mutex>&) {
  std::vector<Job> batch;
  // A deletion runs first, on its own: what waits before it holds no entry
  // rows any more (see entries_to_totals), so it need not wait for a disk
  // that refuses them, and the space it frees lets writing resume.
  const auto deletion =
      std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return std::holds_alternative<DeleteEntries>(j); });
  if (deletion != queue_.end()) {
    batch.push_back(std::move(*deletion));
    queue_.erase(deletion);
  } else {
    while (!queue_.empty() && batch.size() < kBatchLimit && !std::holds_alternative<DeleteEntries>(queue_.front())) {
      if (std::holds_alternative<StoredEntry>(queue_.front())) --waiting_entries_;
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
  }
  urgent_ = std::any_of(queue_.begin(), queue_.end(), [](const Job& j) { return std::holds_alternative<DeleteEntries>(j); });
  if (!queue_.empty()) first_waiting_since_ = SteadyClock::now();
  return batch;
}

void HistoryWriter::run() {
  auto next_chores = SteadyClock::now();
  auto next_expiry = next_chores;
  auto retry_wait = std::chrono::seconds{kFirstRetry};
  bool last_try = false;
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait_until(lock, next_chores, [this] { return stopping_ || !queue_.empty(); });
    if (!queue_.empty()) {
      if (!stopping_ && !urgent_) {
        // Entries arriving meanwhile share the commit.
        wake_.wait_until(lock, first_waiting_since_ + settings_.batch_delay,
                         [this] { return stopping_ || urgent_ || waiting_entries_ >= kBatchLimit; });
      }
      std::vector<Job> batch = take_batch(lock);
      lock.unlock();
      SqlStatus written;
      if (auto* deletion = std::get_if<DeleteEntries>(&batch.front())) {
        delete_all(*deletion);
      } else {
        written = write_batch(batch);
      }
      if (written) {
        saved();
        lock.lock();
        retry_wait = kFirstRetry;
        continue;
      }
      refused(written.error());
      lock.lock();
      for (auto it = batch.rbegin(); it != batch.rend(); ++it) {
        if (std::holds_alternative<StoredEntry>(*it)) ++waiting_entries_;
        queue_.push_front(std::move(*it));
      }
      if (urgent_) {
        entries_to_totals();
        continue;
      }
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

SqlStatus HistoryWriter::write_batch(std::vector<Job>& batch) {
  if (!statements_) {
    auto prepared = Statements::prepare(db_);
    if (!prepared) return std::unexpected(prepared.error());
    statements_ = std::move(*prepared);
  }
  Statements& s = *statements_;
  auto tx = Transaction::begin(db_, Transaction::Kind::Write);
  if (!tx) return std::unexpected(tx.error());
  BatchTotals totals;
  for (Job& job : batch) {
    SqlStatus done;
    if (const auto* entry = std::get_if<StoredEntry>(&job)) {
      done = bind_entry(s.insert_entry, *entry);
      if (done) done = s.insert_entry.run();
      // An id already kept (written by an earlier attempt) adds nothing.
      if (done && db_.changes() == 1) totals.add(total_of(*entry));
    } else if (const auto* only = std::get_if<TotalsOnly>(&job)) {
      for (const DayTotal& t : only->totals) totals.add(t);
    } else if (const auto* added = std::get_if<NotificationAdded>(&job)) {
      done = bind_notification(s.insert_notification, added->entry);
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

void HistoryWriter::saved() {
  std::optional<std::string> was;
  std::uint64_t not_kept = 0;
  {
    std::lock_guard lock(mutex_);
    if (!refusal_ && !stall_reported_ && not_kept_ == 0) return;
    was = refusal_;
    not_kept = not_kept_;
    refusal_.reset();
    stall_reported_ = full_reported_ = false;
    not_kept_ = 0;
  }
  std::string text = "history saved again";
  if (not_kept > 0) text += "; " + not_kept_text(not_kept);
  log::info(kLogTarget, text);
}

void HistoryWriter::refused(const SqlError& error) {
  {
    std::lock_guard lock(mutex_);
    const bool first = !refusal_;
    refusal_ = error.text;
    if (!first) return;
  }
  log::warn(kLogTarget, "history not saved: " + error.text + "; entries wait in memory and are written once it can");
}

}  // namespace vorn::daemon::history
