/*
 * Joins the in-memory ring, the per-day totals and the SQLite file behind one set of questions. A
 * record added to the ring comes back through a callback to record, which counts it and queues it
 * for the writer. Questions about entries look in the ring first and turn to the file through
 * read, which borrows a pooled reader. The writer and the idle readers have a mutex each; close
 * takes the writer out, lets it finish, then drops the readers.
 */
#include "daemon/history/history.hpp"

#include <algorithm>
#include <ranges>
#include <unordered_set>

#include <fmt/format.h>

#include "core/log.hpp"
#include "daemon/history/history_file.hpp"
#include "daemon/history/history_reader.hpp"
#include "daemon/history/history_writer.hpp"
#include "daemon/logging/logging.hpp"

namespace vorn::daemon::history {
namespace {

// A clean stop waits this long for the disk.
constexpr std::chrono::seconds kCloseLimit{10};
// A deletion waits this long for the writer (a large file takes seconds to
// compact).
constexpr std::chrono::seconds kDeleteLimit{120};

}  // namespace

// The Private tag keeps construction to the factories while std::make_shared can still reach the
// public constructor.
History::History(Private, HistoryOptions options) : options_(std::move(options)) {
  if (!options_.clock) options_.clock = core::system_clock();
}

// After an explicit close this second call finds no writer and no readers, so it does no harm.
History::~History() { close(); }

std::shared_ptr<History> History::in_memory(std::optional<std::string> reason) {
  auto history = std::make_shared<History>(Private{}, HistoryOptions{});
  history->not_saved_ = std::move(reason);
  // The history owns the ring and the ring owns this callback, so a shared pointer here would be a
  // cycle that never frees either. If the ring outlives the history, its records are simply not
  // passed on.
  std::weak_ptr<History> weak = history;
  history->ring_ = ActivityLog::create([weak](const ActivityLog::Kept& r) {
    if (auto h = weak.lock()) h->record(r);
  });
  return history;
}

std::shared_ptr<History> History::open(HistoryOptions options) {
  OpenedFile file = open_history_file(options.path, options.max_pages);
  if (file.set_aside) log::warn(kLogTarget, "history file damaged: " + *file.set_aside);
  if (!file.db) {
    const std::string reason = file.not_saved.value_or("the history file could not be opened");
    log::warn(kLogTarget, "history not saved: " + reason + "; this run keeps it in memory only");
    auto history = in_memory(reason);
    history->set_aside_ = std::move(file.set_aside);
    return history;
  }
  auto history = in_memory();
  history->options_ = std::move(options);
  // The constructor filled in the clock of the default options, which the line above has just
  // replaced, so the default is applied again.
  if (!history->options_.clock) history->options_.clock = core::system_clock();
  history->set_aside_ = std::move(file.set_aside);
  // Must be set before the reads below: read answers nothing while this is false.
  history->has_file_ = true;

  // What the history starts from: every day's totals and the newest
  // notifications, read before the writer adds anything.
  auto totals = history->read<std::vector<DayTotal>>([](HistoryReader& r) { return r.all_totals(); });
  // When the totals cannot be read, the sums start from zero and the history still opens.
  for (const DayTotal& t : totals.value_or(std::vector<DayTotal>{})) history->totals_.add(t);
  history->kept_notifications_ =
      history->read<std::vector<NotificationEntry>>([](HistoryReader& r) { return r.notifications(NotificationStore::kKept); })
          .value_or(std::vector<NotificationEntry>{});

  HistoryWriter::Settings settings;
  settings.batch_delay = history->options_.batch_delay;
  settings.queue_limit = history->options_.queue_limit;
  settings.keep = history->options_.keep;
  settings.clock = history->options_.clock;
  // The writer takes over the database connection; questions go through separate reader
  // connections opened from the path.
  history->writer_ = std::make_unique<HistoryWriter>(std::move(*file.db), settings);
  log::info(kLogTarget, "history kept in " + core::display_path(history->options_.path));
  return history;
}

void History::record(std::shared_ptr<const ActivityRecord> record) {
  const core::LocalDay day = core::local_day_of(record->ts);
  // Counted before the record is moved into the queue entry below, and also when there is no
  // writer.
  totals_.add(*record, day);
  {
    std::lock_guard lock(writer_mutex_);
    if (writer_) writer_->append(StoredEntry{std::move(record), day});
  }
  // Called after the lock is released, so the watch may call back into the history without
  // deadlock, and after the count, so cost_of_day already includes this record.
  if (recorded_watch_) recorded_watch_(day);
}

// With no writer, in memory only or after close, the three notification calls do nothing. The lock
// keeps close from taking the writer away in the middle of a call.
void History::notification_added(const NotificationEntry& entry) {
  std::lock_guard lock(writer_mutex_);
  if (writer_) writer_->notification_added(entry);
}

void History::notification_read(std::string_view id) {
  std::lock_guard lock(writer_mutex_);
  if (writer_) writer_->notification_read(std::string(id));
}

void History::all_notifications_read() {
  std::lock_guard lock(writer_mutex_);
  if (writer_) writer_->all_notifications_read();
}

std::vector<DayTotal> History::totals_between(core::LocalDay first, core::LocalDay last) const {
  return totals_.between(first, last);
}

// One reader serves one call at a time. Parallel calls each open their own when none is idle, so
// the pool grows to the largest number in use at once and shrinks only at close.
template <class T, class F>
std::optional<T> History::read(F&& work) const {
  if (!has_file_) return std::nullopt;
  std::unique_ptr<HistoryReader> reader;
  {
    std::lock_guard lock(readers_mutex_);
    if (!idle_readers_.empty()) {
      reader = std::move(idle_readers_.back());
      idle_readers_.pop_back();
    }
  }
  if (!reader) {
    auto opened = HistoryReader::open(options_.path);
    if (!opened) {
      log::warn(kLogTarget, "history file not readable", {{"error", opened.error().text}});
      return std::nullopt;
    }
    reader = std::make_unique<HistoryReader>(std::move(*opened));
  }
  // Runs without the lock, so a slow query does not hold up other questions.
  auto answer = work(*reader);
  {
    std::lock_guard lock(readers_mutex_);
    // The reader goes back to the pool even when its query failed; only then is the answer looked
    // at.
    idle_readers_.push_back(std::move(reader));
  }
  if (!answer) {
    log::warn(kLogTarget, "history file not readable", {{"error", answer.error().text}});
    return std::nullopt;
  }
  return std::move(*answer);
}

std::vector<ActivityRecord> History::page(const ActivityFilter& filter, std::size_t n) const {
  // In memory, the newest entries of this run; the file's entries that
  // memory no longer (or never) held are older. Both are in id order, the
  // order `before` pages by: answers of parallel requests may be recorded
  // in another order than their ids were made.
  std::vector<ActivityRecord> in_memory;
  for (ActivityRecord& r : ring_->recent(ActivityLog::kCapacity)) {
    if (filter.admits(r, core::local_day_of(r.ts))) in_memory.push_back(std::move(r));
  }
  std::ranges::sort(in_memory, {}, &ActivityRecord::id);
  std::vector<ActivityRecord> out;
  // The file is asked only when memory cannot fill the page by itself.
  if (in_memory.size() < n) {
    std::vector<ActivityRecord> kept =
        read<std::vector<ActivityRecord>>([&](HistoryReader& r) { return r.page(filter, n); }).value_or(
            std::vector<ActivityRecord>{});
    // An entry already saved may still be in the ring, so ids held in memory are skipped. With n =
    // 3, d and e in memory and e, d, c from the file, only c is taken, and the page is c, d, e.
    std::unordered_set<std::string> held;
    for (const ActivityRecord& r : in_memory) held.insert(r.id);
    // The file answers newest first.
    for (ActivityRecord& r : kept | std::views::reverse) {
      if (!held.contains(r.id)) out.push_back(std::move(r));
    }
  }
  std::move(in_memory.begin(), in_memory.end(), std::back_inserter(out));
  // The oldest are at the front and go first: 2 entries from memory and 3 others from the file
  // make 5, and for n = 3 the first two are dropped.
  if (out.size() > n) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(n));
  return out;
}

std::optional<ActivityRecord> History::get(std::string_view id) const {
  if (auto found = ring_->get(id)) return found;
  // The outer optional is empty when the read failed, the inner one when the id is not in the
  // file; value_or folds both into none.
  return read<std::optional<ActivityRecord>>([&](HistoryReader& r) { return r.get(id); }).value_or(std::nullopt);
}

std::optional<ActivityRecord> History::latest() const {
  if (auto newest = ring_->latest()) return newest;
  // Reached only when the ring is empty, as after a restart; an empty filter and a page of one
  // give the newest entry in the file.
  auto kept = read<std::vector<ActivityRecord>>([](HistoryReader& r) { return r.page({}, 1); });
  if (!kept || kept->empty()) return std::nullopt;
  return std::move(kept->front());
}

std::optional<ActivityRecord> History::last_request_for_tool(std::string_view tool_id) const {
  if (auto found = ring_->last_request_for_tool(tool_id)) return found;
  return read<std::optional<ActivityRecord>>([&](HistoryReader& r) { return r.last_for_tool(tool_id); })
      .value_or(std::nullopt);
}

// The writer's current problem comes first, else the reason nothing is saved; the note on a file
// set aside is added after "; " or stands alone.
std::optional<std::string> History::problem() const {
  std::optional<std::string> now;
  {
    std::lock_guard lock(writer_mutex_);
    if (writer_) now = writer_->problem();
  }
  if (!now && not_saved_) now = "history not saved: " + *not_saved_;
  if (!set_aside_) return now;
  return now ? *now + "; " + *set_aside_ : *set_aside_;
}

std::expected<std::uint64_t, std::string> History::delete_entries() {
  // The ring is cleared before the writer is asked, so the entries in memory are gone even when
  // the file's deletion fails. Without a writer this count is the answer.
  const std::size_t in_memory = ring_->clear();
  HistoryWriter* writer = nullptr;
  {
    std::lock_guard lock(writer_mutex_);
    writer = writer_.get();
  }
  // Waits without the lock, so records go on meanwhile; the writer lives
  // until `close`, which no question races with.
  if (!writer) return in_memory;
  return writer->delete_entries(kDeleteLimit);
}

void History::close() {
  std::unique_ptr<HistoryWriter> writer;
  {
    std::lock_guard lock(writer_mutex_);
    // Taken out under the lock but stopped outside it, so a record arriving meanwhile finds no
    // writer and goes on without waiting for the disk.
    writer = std::move(writer_);
  }
  // A writer held up by a stalled disk still runs: it is left alive.
  if (writer && !writer->stop(kCloseLimit)) (void)writer.release();
  std::lock_guard lock(readers_mutex_);
  idle_readers_.clear();
  // From here read answers none instead of opening a new connection to the file.
  has_file_ = false;
}

}  // namespace vorn::daemon::history
