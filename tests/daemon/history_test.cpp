/*
 * Exercises the daemon's saved history from outside: answers go in through the ring, notifications
 * through a NotificationStore or straight to the history, and the results are read back as pages,
 * day totals and unread counts. The fixture gives each test its own folder and database path, so a
 * restart is played by closing one History and opening another on the same path. Checks of what
 * was saved therefore follow a close and a reopen, while checks on work done in the background
 * poll until it shows. Ids are made from the record's time stamp, so the order of ids stands for
 * the order in time throughout. Other tests write or damage the SQLite file directly to see how
 * the next start deals with it.
 */
#include <sched.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "daemon/activity/ulid.hpp"
#include "daemon/history/day_totals.hpp"
#include "daemon/history/history.hpp"
#include "daemon/history/history_schema.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_clock.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::daemon::history {
namespace {

using namespace std::chrono;
using testkit::utc_at;
namespace fs = std::filesystem;

// The id is made from the same ts that the record carries, so a test sets an entry's place in the
// list by its time alone. Fields not set here keep the defaults of ActivityRecord; optional ones
// such as tool_id stay empty until a test fills them.
ActivityRecord answer(core::UtcTime ts, double cost = 0.01, std::string tier = "vorn-fast", std::uint16_t status = 200) {
  ActivityRecord r;
  r.id = new_ulid(ts);
  r.model_used = "model-x";
  r.tier_used = std::move(tier);
  r.cost_usd = cost;
  r.ts = ts;
  r.tokens_in = 10;
  r.tokens_out = 1000;
  r.status_code = status;
  return r;
}

// Every notification gets the same time and text, so only the id and the read flag tell two of
// them apart.
NotificationEntry note(std::string id, bool read = false) {
  NotificationEntry n;
  n.id = std::move(id);
  n.kind = NotificationKind::BudgetWarning;
  n.title = "Spend at 80 %";
  n.body = "of today's cap";
  n.created_at = utc_at(2025, 3, 9, 12);
  n.read = read;
  n.deep_link = "vorn://activity";
  return n;
}

// Keeps the order of the records, so comparing two results checks order as well as content.
std::vector<std::string> ids(const std::vector<ActivityRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records) out.push_back(r.id);
  return out;
}

core::LocalDay day_of(int y, unsigned m, unsigned d) { return core::LocalDay{year{y} / month{m} / day{d}}; }

// Options that keep the fixed dates of these tests from expiring.
HistoryOptions kept_for_ever() {
  HistoryOptions options;
  options.keep = days{365 * 100};
  return options;
}

// One history file in a scratch folder, opened and reopened as a daemon
// would at each start; UTC unless a test sets another zone.
class HistoryFile : public ::testing::Test {
 protected:
  // Whatever options a test passes, the path and the batch delay are replaced here. The short
  // delay lets background writes show up quickly in tests that poll for them.
  std::shared_ptr<History> open(HistoryOptions options = kept_for_ever()) {
    options.path = path();
    options.batch_delay = milliseconds{10};
    return History::open(std::move(options));
  }
  fs::path path() const { return folder.path() / "vorn" / "history.db"; }
  // Entries of the history's own clock's now, one per answer, all saved.
  void record_all(History& history, const std::vector<ActivityRecord>& answers) {
    // The order of recording does not decide the order of listing: a record with an earlier time
    // stamp may be handed in last and still be listed first.
    for (const auto& r : answers) history.ring()->record(r);
  }
  std::string file_bytes() const {
    std::string all;
    // SQLite in write-ahead mode can hold committed pages in the -wal file before they are copied
    // to the main one, so a search for saved text has to cover both.
    for (const char* suffix : {"", "-wal"}) all += testkit::read_if_present(path().string() + suffix);
    return all;
  }

  // With a zone of no offset the local day equals the UTC date, which lets the tests name days by
  // the dates in their time stamps.
  testkit::ScopedTimeZone zone{"UTC0"};
  testkit::TempDir folder;
};

TEST_F(HistoryFile, ARestartKeepsEntriesFiguresAndUnreadNotifications) {
  const auto today = utc_at(2025, 3, 9, 12);
  std::vector<ActivityRecord> answers;
  for (int i = 0; i < 5; ++i) answers.push_back(answer(today + seconds{i}, 0.0125));
  // Recorded last but dated a day earlier, so the test can tell listing by time from listing by
  // arrival.
  answers.push_back(answer(today - days{1}, 1.0, "vorn-reasoning", 500));
  answers[2].tool_id = "codex";
  answers[2].usage_note = "the answer's usage was past the decoding limit";
  answers[2].requested_model = "vorn-fast";
  answers[2].sent_model = "claude-haiku-4-5";
  answers[2].error_message = "upstream answer cut off after 2 of 10 bytes";
  {
    auto history = open();
    record_all(*history, answers);
    // The first run starts with an empty list; the store passes its changes on to the history it
    // is given, which is how they reach the file.
    NotificationStore notes({}, history);
    notes.add(note("n1"));
    notes.add(note("n2"));
    notes.add(note("n3"));
    notes.mark_read("n2");
    // Closed by hand because the store shares ownership of the history; the reopening below must
    // find everything written.
    history->close();
  }
  // The test never makes the folder itself, so both modes are those that opening the history gave
  // them: access for the owner only.
  EXPECT_EQ(testkit::file_mode(path()), 0600u);
  EXPECT_EQ(testkit::file_mode(path().parent_path()), 0700u);

  auto again = open();
  EXPECT_EQ(again->problem(), std::nullopt);
  // A page runs from oldest to newest, so front() is yesterday's entry and index 1 is the first
  // one of today.
  const auto page = again->page({}, 50);
  ASSERT_EQ(page.size(), 6u);
  EXPECT_EQ(page.front().id, answers.back().id);  // yesterday's is the oldest
  const ActivityRecord& first = page[1];
  EXPECT_EQ(first.id, answers[0].id);
  EXPECT_EQ(first.ts, answers[0].ts);
  EXPECT_EQ(first.cost_usd, 0.0125);
  EXPECT_EQ(first.tokens_out, 1000u);
  EXPECT_EQ(first.tool_id, std::nullopt);
  EXPECT_EQ(page.front().status_code, 500u);
  EXPECT_EQ(again->get(answers[3].id)->id, answers[3].id);
  // Every field of the record comes back.
  const auto full = again->get(answers[2].id);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->tool_id, "codex");
  EXPECT_EQ(full->usage_note, answers[2].usage_note);
  EXPECT_EQ(full->requested_model, "vorn-fast");
  EXPECT_EQ(full->sent_model, "claude-haiku-4-5");
  EXPECT_EQ(full->error_message, answers[2].error_message);
  EXPECT_EQ(full->latency_ms, answers[2].latency_ms);
  EXPECT_EQ(full->tokens_in, 10u);
  EXPECT_EQ(again->last_request_for_tool("codex")->id, answers[2].id);
  // The latest entry is the one with the newest time, answers[4], and not answers[5], which was
  // recorded after it.
  EXPECT_EQ(again->latest()->id, answers[4].id);

  // Per day, tier and tool.
  const auto totals = again->totals_between(day_of(2025, 3, 8), day_of(2025, 3, 9));
  // Rows come sorted by day, then tier, then tool. Yesterday gives one row; today gives two, since
  // answers[2] belongs to codex and the other four have no tool. An absent tool is an empty string
  // here, though it is nullopt in the record.
  ASSERT_EQ(totals.size(), 3u);
  EXPECT_EQ(totals[0].tier, "vorn-reasoning");
  EXPECT_EQ(totals[1].requests, 4u);
  EXPECT_EQ(totals[1].tool_id, "");
  // Costs are summed as whole billionths of a dollar: 0.0125 is 12,500,000, and four of them make
  // 50,000,000.
  EXPECT_EQ(totals[1].cost_nusd, 50'000'000);
  EXPECT_EQ(totals[2].tool_id, "codex");
  EXPECT_EQ(totals[2].requests, 1u);

  // After a restart the store is seeded with what the file held. Of three notifications n2 was
  // marked read, which leaves two unread.
  NotificationStore notes(again->kept_notifications(), again);
  EXPECT_EQ(notes.unread_count(), 2u);
  const auto listed = notes.list(false);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].id, "n2");
  EXPECT_TRUE(listed[1].read);
  EXPECT_EQ(listed[0].deep_link, "vorn://activity");
  EXPECT_EQ(listed[0].kind, NotificationKind::BudgetWarning);
  EXPECT_EQ(listed[0].created_at, utc_at(2025, 3, 9, 12));

  // What this run adds goes on after what the file held.
  record_all(*again, {answer(today + minutes{1}, 0.5)});
  // Row 0 of the 9th is the one without a tool, so its 4 requests become 5; the codex row is not
  // touched.
  EXPECT_EQ(again->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9))[0].requests, 5u);
  EXPECT_EQ(again->page({}, 50).size(), 7u);
}

// A file of the first version, as an earlier build left it, is brought
// forward at start and keeps what it held; the new fields are kept from
// then on.
TEST_F(HistoryFile, AnOlderFileIsBroughtForwardAndKeepsItsEntries) {
  fs::create_directories(path().parent_path());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    // The old layout is spelled out in SQL so that it stays fixed when the current schema changes.
    // Its one entry is consistent in itself: 1741521600 seconds is noon UTC on 9 March 2025, that
    // date is day 20156 counted from 1 January 1970, and the cost of 0.5 appears in the totals as
    // 500000000.
    const char* version_1 = R"sql(
CREATE TABLE activity (id TEXT PRIMARY KEY NOT NULL, ts_ns INTEGER NOT NULL, day INTEGER NOT NULL, tool_id TEXT,
  model_used TEXT NOT NULL, tier_used TEXT NOT NULL, cost_usd REAL NOT NULL, latency_ms INTEGER NOT NULL,
  tokens_in INTEGER NOT NULL, tokens_out INTEGER NOT NULL, status_code INTEGER NOT NULL, error_message TEXT,
  usage_note TEXT) WITHOUT ROWID;
CREATE INDEX activity_errors ON activity (id)
  WHERE status_code NOT BETWEEN 200 AND 299 OR error_message IS NOT NULL;
CREATE INDEX activity_by_tool ON activity (tool_id, id) WHERE tool_id IS NOT NULL;
CREATE TABLE day_totals (day INTEGER NOT NULL, tier TEXT NOT NULL, tool_id TEXT NOT NULL, requests INTEGER NOT NULL,
  cost_nusd INTEGER NOT NULL, savings_nusd INTEGER NOT NULL, PRIMARY KEY (day, tier, tool_id)) WITHOUT ROWID;
CREATE TABLE notifications (seq INTEGER PRIMARY KEY, id TEXT NOT NULL, kind TEXT NOT NULL, title TEXT NOT NULL,
  body TEXT NOT NULL, created_ns INTEGER NOT NULL, read INTEGER NOT NULL, deep_link TEXT);
INSERT INTO activity VALUES ('01JNVNFNG085F7YPZQPXMFV9E0', 1741521600000000000, 20156, 'codex', 'm-old', 'vorn-fast',
  0.5, 40, 1, 2, 200, NULL, 'usage not read: coding "zstd"');
INSERT INTO day_totals VALUES (20156, 'vorn-fast', 'codex', 1, 500000000, 0);
PRAGMA user_version = 1;
)sql";
    ASSERT_EQ(sqlite3_exec(db, version_1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  ActivityRecord asked = answer(utc_at(2025, 3, 9, 13));
  asked.requested_model = "vorn-auto";
  asked.sent_model = "claude-sonnet-4-6";
  {
    auto history = open();
    EXPECT_EQ(history->problem(), std::nullopt);
    const auto old = history->get("01JNVNFNG085F7YPZQPXMFV9E0");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->model_used, "m-old");
    EXPECT_EQ(old->usage_note, "usage not read: coding \"zstd\"");
    // The old table had no column for this, so an entry from before the upgrade reads back as
    // having no value rather than an empty text.
    EXPECT_EQ(old->requested_model, std::nullopt);
    EXPECT_EQ(history->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).cost_nusd, 500'000'000);
    record_all(*history, {asked});
    history->close();
  }
  auto again = open();
  const auto kept = again->get(asked.id);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->requested_model, "vorn-auto");
  EXPECT_EQ(kept->sent_model, "claude-sonnet-4-6");
  // The old entry and the one recorded after the upgrade are both listed.
  EXPECT_EQ(again->page({}, 10).size(), 2u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  // The version is read over a separate connection, which shows that the upgrade was written to
  // the file and not just applied in memory.
  EXPECT_EQ(sqlite3_column_int(version, 0), kSchemaVersion);
  sqlite3_finalize(version);
  sqlite3_close(db);
}

TEST_F(HistoryFile, NotificationsKeepTheNewestHundred) {
  {
    auto history = open();
    NotificationStore notes({}, history);
    // Of n0 to n119 the newest hundred are n20 to n119. Even numbers are added as read, so 50 of
    // those kept are unread, and that is the count mark_all_read returns.
    for (int i = 0; i < 120; ++i) notes.add(note("n" + std::to_string(i), i % 2 == 0));
    EXPECT_EQ(notes.list(false).size(), 100u);
    EXPECT_EQ(notes.mark_all_read(), 50u);
    // One more notification pushes out n20, which is why the list starts at n21 after the restart.
    // It is also the only unread one, having been added after mark_all_read.
    notes.add(note("unread-after"));
    history->close();
  }
  auto again = open();
  const auto kept = again->kept_notifications();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front().id, "n21");
  EXPECT_EQ(kept.back().id, "unread-after");
  NotificationStore notes(kept, again);
  EXPECT_EQ(notes.unread_count(), 1u);
}

// A file that cannot be trusted is renamed aside with a time stamp and a
// fresh one takes its place; the daemon starts all the same.
TEST_F(HistoryFile, DamagedFilesAreSetAsideAndAFreshOneStarted) {
  // A file with enough entries that its tables span many pages.
  const auto write_full_file = [&] {
    // Closing at the end leaves a complete file with no open connection, so the damage done next
    // is not overwritten by a writer.
    auto history = open();
    std::vector<ActivityRecord> answers;
    for (int i = 0; i < 3000; ++i) answers.push_back(answer(utc_at(2025, 3, 9) + seconds{i}));
    record_all(*history, answers);
    history->close();
  };
  struct DamageCase {
    std::string name;
    std::function<void()> damage;
  };
  const std::vector<DamageCase> cases = {
      {"garbage", [&] { testkit::write_file(path(), std::string(8192, 'x')); }},
      {"cut short",
       [&] {
         write_full_file();
         // The start of the file is still that of a valid database, so the damage shows only in
         // the pages that are missing.
         fs::resize_file(path(), fs::file_size(path()) / 2);
       }},
      {"a page overwritten",
       [&] {
         write_full_file();
         // Opening for both reading and writing keeps the existing content; opening for output
         // alone would empty the file.
         std::fstream file(path(), std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(static_cast<std::streamoff>(fs::file_size(path()) / 2));
         const std::string junk(4096, '\x5a');
         file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder, otherwise the files set aside by the case before
    // would be counted again below.
    fs::remove_all(path().parent_path());
    fs::create_directories(path().parent_path());
    c.damage();
    // Captured only after the damage is done, so the log count covers the one start that meets the
    // damaged file.
    testkit::LogCapture log;
    auto history = open();
    const auto problem = history->problem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("was damaged"), std::string::npos) << *problem;
    EXPECT_NE(problem->find("set aside as history.db.damaged-"), std::string::npos) << *problem;
    EXPECT_EQ(log.count("history file damaged"), 1u);
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(path().parent_path())) {
      if (e.path().filename().string().starts_with("history.db.damaged-")) aside.push_back(e.path());
    }
    ASSERT_GE(aside.size(), 1u);
    // The fresh file works.
    record_all(*history, {answer(utc_at(2025, 3, 10, 8))});
    history->close();
    // Exactly one entry shows that nothing of the damaged file was carried over and that the fresh
    // file survives a restart of its own.
    EXPECT_EQ(open()->page({}, 10).size(), 1u);
  }
}

// A schema version one above the known one stands for a file from a later build. The history must
// then work from memory, report the problem, and leave every byte of the file as it was.
TEST_F(HistoryFile, ANewerFileIsLeftAloneAndTheRunKeepsItInMemory) {
  fs::create_directories(path().parent_path());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
    const std::string sql = "CREATE TABLE from_the_future (x); PRAGMA user_version = " +
                            std::to_string(kSchemaVersion + 1) + ";";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string before = testkit::read_file(path());
  testkit::LogCapture log;
  auto history = open();
  ASSERT_TRUE(history->problem());
  EXPECT_NE(history->problem()->find("history not saved: "), std::string::npos);
  EXPECT_NE(history->problem()->find("newer version of Vorn"), std::string::npos) << *history->problem();
  EXPECT_EQ(log.count("history not saved"), 1u);

  const auto today = utc_at(2025, 3, 9, 12);
  record_all(*history, {answer(today, 0.25), answer(today, 0.5)});
  // 0.25 and 0.5 dollars fall in the same day, tier and tool, so they share one row of 750,000,000
  // billionths.
  EXPECT_EQ(history->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).cost_nusd, 750'000'000);
  EXPECT_EQ(history->page({}, 10).size(), 2u);
  history->close();
  EXPECT_EQ(testkit::read_file(path()), before);
  EXPECT_FALSE(fs::exists(path().string() + "-wal"));
}

// The day a person means: the local date of the machine's zone, with the
// days on which the clock changes 23 and 25 hours long.
TEST_F(HistoryFile, DaysAreLocalEastWestAndAcrossClockChanges) {
  struct DayCase {
    const char* name;
    const char* zone;
    core::UtcTime at;
    core::LocalDay day;
  };
  // In this POSIX notation the offset counts hours west of Greenwich, so PST8 is UTC-8 and JST-9
  // is UTC+9. The rules M3.2.0 and M11.1.0 put the changes on the second Sunday of March and the
  // first Sunday of November.
  const char* kPacific = "PST8PDT,M3.2.0,M11.1.0";
  // The cases sit on both sides of a midnight. For Tokyo 15:00 UTC plus 9 hours is 00:00 on the
  // 9th, while one second earlier is still the 8th.
  const std::vector<DayCase> cases = {
      {"Tokyo just after midnight", "JST-9", utc_at(2025, 3, 8, 15), day_of(2025, 3, 9)},
      {"Tokyo just before midnight", "JST-9", utc_at(2025, 3, 8, 14, 59, 59), day_of(2025, 3, 8)},
      {"California at 4 pm is still today", kPacific, utc_at(2025, 1, 16, 0), day_of(2025, 1, 15)},
      {"California's last second", kPacific, utc_at(2025, 1, 16, 7, 59, 59), day_of(2025, 1, 15)},
      {"California's next midnight", kPacific, utc_at(2025, 1, 16, 8), day_of(2025, 1, 16)},
      // 9 March 2025 has 23 hours there: midnight is 08:00 UTC, the next 07:00.
      {"spring forward, first second", kPacific, utc_at(2025, 3, 9, 8), day_of(2025, 3, 9)},
      {"spring forward, last second", kPacific, utc_at(2025, 3, 10, 6, 59, 59), day_of(2025, 3, 9)},
      {"spring forward, next day", kPacific, utc_at(2025, 3, 10, 7), day_of(2025, 3, 10)},
      // 2 November 2025 has 25 hours: midnight is 07:00 UTC, the next 08:00.
      {"fall back, last second", kPacific, utc_at(2025, 11, 3, 7, 59, 59), day_of(2025, 11, 2)},
      {"fall back, next day", kPacific, utc_at(2025, 11, 3, 8), day_of(2025, 11, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's UTC for this one case, and has to come before the record is made,
    // because the day is worked out from the zone in force.
    testkit::ScopedTimeZone local(c.zone);
    EXPECT_EQ(core::local_day_of(c.at), c.day);
    auto history = History::in_memory();
    record_all(*history, {answer(c.at, 0.5)});
    const auto totals = history->totals_between(c.day, c.day);
    ASSERT_EQ(totals.size(), 1u);
    EXPECT_EQ(totals[0].requests, 1u);
    ActivityFilter on_day;
    on_day.day = c.day;
    EXPECT_EQ(history->page(on_day, 10).size(), 1u);
    // The same entry must not appear under the following day as well, which checks the upper edge
    // of the day filter.
    on_day.day = c.day + days{1};
    EXPECT_TRUE(history->page(on_day, 10).empty());
  }
}

// The threads of this process whose scheduling policy is SCHED_BATCH.
std::vector<pid_t> batch_threads() {
  std::vector<pid_t> found;
  // Linux lists one folder per thread here, named by its thread id.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    const auto tid = static_cast<pid_t>(std::stoi(task.path().filename().string()));
    // A thread that ends between the listing and this call gives -1, which does not match, so it
    // is simply not counted.
    if (::sched_getscheduler(tid) == SCHED_BATCH) found.push_back(tid);
  }
  return found;
}

// The writer runs as batch work, alone: the threads that hand it entries
// keep their policy, and none is left once the history is closed.
TEST_F(HistoryFile, TheWriterRunsAsBatchWorkAndEndsAtClose) {
  // Taken as a baseline, so batch threads that the test process may already have do not upset the
  // counts.
  const std::size_t before = batch_threads().size();
  auto history = open();
  record_all(*history, {answer(utc_at(2025, 3, 9, 12))});
  // Polled because the writer may set its policy a moment after open has returned.
  EXPECT_TRUE(testkit::eventually([&] { return batch_threads().size() == before + 1; }));
  // Thread id 0 means the calling thread, the one that has just recorded an entry.
  EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
  history->close();
  // Checked without polling: the writer must have ended by the time close returns.
  EXPECT_EQ(batch_threads().size(), before);
}

// Records and notification changes handed in from many threads at once
// all reach the file, and each thread's changes in the order it made them:
// a notification marked read right after it was added is read.
TEST_F(HistoryFile, ParallelRecordsAllReachTheFileInEachThreadsOrder) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  constexpr int kNotesEvery = 200;  // 80 notifications in all, fewer than the 100 kept
  HistoryOptions options = kept_for_ever();
  options.queue_limit = kThreads * kEach;  // none kept only as totals
  const auto noon = utc_at(2025, 3, 9, 12);
  // Each thread appends only to its own inner list, and the outer one is sized beforehand, so no
  // lock is needed.
  std::vector<std::vector<std::string>> notes_made(kThreads);
  {
    auto history = open(options);
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // Within one thread each record is a millisecond after the last, so its ids rise with i;
          // across the threads the same milliseconds are shared and the ids interleave.
          ActivityRecord r = answer(noon + milliseconds{i});
          r.tool_id = "tool-" + std::to_string(t);
          // The token count carries the record's number, so the order of a thread's records can be
          // checked after the reopening.
          r.tokens_in = static_cast<std::uint32_t>(i);
          history->ring()->record(std::move(r));
          if (i % kNotesEvery == 0) {
            const std::string id = "note-" + std::to_string(t) + "-" + std::to_string(i);
            history->notification_added(note(id));
            history->notification_read(id);
            notes_made[static_cast<std::size_t>(t)].push_back(id);
          }
        }
      });
    }
    // Destroying a jthread joins it, so all threads have finished handing in work before the
    // history is closed.
    threads.clear();
    history->close();
  }
  auto again = open(options);
  // The limit is one above the 16,000 recorded, so a surplus entry would show in the count.
  const auto kept = again->page({}, kThreads * kEach + 1);
  ASSERT_EQ(kept.size(), std::size_t{kThreads} * kEach);
  std::map<std::string, std::vector<std::uint32_t>> per_tool;
  for (const auto& r : kept) per_tool[r.tool_id.value_or("")].push_back(r.tokens_in);
  std::vector<std::uint32_t> in_order(kEach);
  std::iota(in_order.begin(), in_order.end(), 0u);
  ASSERT_EQ(per_tool.size(), std::size_t{kThreads});
  for (const auto& [tool, tokens] : per_tool) EXPECT_EQ(tokens, in_order) << tool;

  std::vector<std::vector<std::string>> notes_kept(kThreads);
  for (const NotificationEntry& n : again->kept_notifications()) {
    EXPECT_TRUE(n.read) << n.id;
    // Takes the thread number from between the dashes: in note-3-400 the second dash is at
    // position 6, so one character from position 5 gives 3.
    const auto thread = std::stoul(n.id.substr(5, n.id.find('-', 5) - 5));
    notes_kept.at(thread).push_back(n.id);
  }
  // Only the order within each thread is compared; how the threads' notifications mix is left
  // open.
  EXPECT_EQ(notes_kept, notes_made);
}

TEST_F(HistoryFile, FiveThousandEntriesAcrossTwoDaysGiveExactDayTotals) {
  const auto first = utc_at(2025, 3, 8, 0, 0, 1);
  const auto second = utc_at(2025, 3, 9, 0, 0, 1);
  std::vector<ActivityRecord> answers;
  // The last entry comes 2499 times 30 ms, about 75 seconds, after the first, so neither series
  // leaves its day. The first day is split over two tiers, 834 requests and 1666.
  for (int i = 0; i < 2500; ++i) {
    answers.push_back(answer(first + milliseconds{i * 30}, 0.01, i % 3 == 0 ? "vorn-reasoning" : "vorn-fast"));
    answers.push_back(answer(second + milliseconds{i * 30}, 0.001));
  }
  {
    auto history = open();
    record_all(*history, answers);
    history->close();
  }
  auto again = open();
  const auto rows = again->totals_between(day_of(2025, 3, 8), day_of(2025, 3, 9));
  std::uint64_t day1 = 0;
  std::int64_t cost1 = 0;
  // The first day has one row per tier, so its figures have to be added up; the second day has a
  // single tier and is simply the last row.
  for (const auto& r : rows) {
    if (r.day != day_of(2025, 3, 8)) continue;
    day1 += r.requests;
    cost1 += r.cost_nusd;
  }
  EXPECT_EQ(day1, 2500u);
  // Exact equality holds because the sum is in integers: 2500 times 10,000,000 is 25,000,000,000
  // billionths. Adding 0.01 as a double 2500 times would gather rounding errors.
  EXPECT_EQ(usd_of(cost1), 25.0);
  ASSERT_EQ(rows.back().day, day_of(2025, 3, 9));
  EXPECT_EQ(rows.back().requests, 2500u);
  EXPECT_EQ(usd_of(rows.back().cost_nusd), 2.5);
  // Entries in the file and in memory alike.
  ActivityFilter on_first;
  on_first.day = day_of(2025, 3, 8);
  EXPECT_EQ(again->page(on_first, 500).size(), 500u);
}

TEST_F(HistoryFile, PagesGoBackThroughTheWholeHistoryWithFilters) {
  const auto start = utc_at(2025, 3, 8, 20);
  std::vector<ActivityRecord> answers;
  for (int i = 0; i < 3000; ++i) {
    answers.push_back(answer(start + seconds{i * 10}, 0.01, "vorn-fast", i % 7 == 0 ? 429 : 200));
  }
  // A cut-off answer that kept its 200 is an error too.
  answers[10].error_message = "upstream answer cut off after 2 of 10 bytes";
  {
    auto history = open();
    record_all(*history, answers);
    history->close();
  }
  auto history = open();
  // The newest entries of this run are in memory as well.
  std::vector<ActivityRecord> later;
  // The saved entries end 29,990 seconds after the start, about 8 hours 20 minutes, so these at 9
  // hours are newer than all of them.
  for (int i = 0; i < 30; ++i) later.push_back(answer(start + hours{9} + seconds{i}, 0.02, "vorn-fast", 503));
  record_all(*history, later);
  std::vector<ActivityRecord> all = answers;
  all.insert(all.end(), later.begin(), later.end());

  // Reads backwards from the newest page, putting each older page in front of what was seen. The
  // filter is a copy, so moving its bound does not affect the caller.
  const auto walk = [&](ActivityFilter filter) {
    std::vector<std::string> seen;
    while (true) {
      const auto page = history->page(filter, 500);
      if (page.empty()) break;
      const auto page_ids = ids(page);
      EXPECT_TRUE(std::is_sorted(page_ids.begin(), page_ids.end()));
      seen.insert(seen.begin(), page_ids.begin(), page_ids.end());
      // The bound leaves out the entry it names; that prevents repeats and lets the loop end,
      // since nothing lies before the oldest id. For 3030 entries that means six pages of 500, one
      // of 30 and an empty one.
      filter.before = page.front().id;
    }
    return seen;
  };
  EXPECT_EQ(walk({}), ids(all));

  std::vector<std::string> errors;
  for (const auto& r : all) {
    if (r.status_code != 200 || r.error_message) errors.push_back(r.id);
  }
  ActivityFilter only_errors;
  only_errors.errors_only = true;
  EXPECT_EQ(walk(only_errors), errors);

  // 20:00 UTC on the 8th plus 4 hours: the 9th begins with entry 1440.
  ActivityFilter ninth;
  ninth.day = day_of(2025, 3, 9);
  const auto of_ninth = walk(ninth);
  ASSERT_EQ(of_ninth.size(), 3030u - 1440u);
  EXPECT_EQ(of_ninth.front(), answers[1440].id);

  ActivityFilter newest;
  // The limit keeps the newest three, yet they are still returned oldest first.
  EXPECT_EQ(ids(history->page(newest, 3)), (std::vector<std::string>{later[27].id, later[28].id, later[29].id}));
}

TEST_F(HistoryFile, ExpiredEntriesGoAndTheirTotalsStay) {
  auto clock = std::make_shared<testkit::FakeClock>(utc_at(2025, 6, 1, 12));
  // The keep time is left at its default, unlike in the other tests, and the clock is fixed, so
  // what expires does not depend on the day the test is run.
  HistoryOptions options;
  options.clock = clock;
  const std::vector<ActivityRecord> answers = {answer(utc_at(2025, 2, 1), 1.0), answer(utc_at(2025, 3, 3, 11, 59), 2.0),
                                               answer(utc_at(2025, 3, 4), 3.0), answer(utc_at(2025, 5, 31), 4.0)};
  {
    auto history = open(options);
    record_all(*history, answers);
    history->close();
  }
  // 90 days before 1 June 12:00 is 3 March 12:00; the next start removes
  // what is older.
  auto history = open(options);
  // Polled because the removal may still be going on after open returns. The entry of 3 March
  // 11:59 misses the limit by one minute, so two of the four remain.
  ASSERT_TRUE(testkit::eventually([&] { return history->page({}, 10).size() == 2; }));
  EXPECT_EQ(ids(history->page({}, 10)), (std::vector<std::string>{answers[2].id, answers[3].id}));
  EXPECT_FALSE(history->get(answers[1].id));
  const auto totals = history->totals_between(day_of(2025, 1, 1), day_of(2025, 6, 1));
  // The four entries lie on four different days, so each has a row of its own, and the rows of the
  // two removed ones must still be there.
  ASSERT_EQ(totals.size(), 4u);
  EXPECT_EQ(usd_of(totals[0].cost_nusd), 1.0);
  history->close();
  EXPECT_EQ(open(options)->totals_between(day_of(2025, 1, 1), day_of(2025, 6, 1)).size(), 4u);
}

TEST_F(HistoryFile, DeletingLeavesNoEntryInTheFileAndKeepsTheTotals) {
  const auto today = utc_at(2025, 3, 9, 12);
  auto history = open();
  std::vector<ActivityRecord> answers;
  for (int i = 0; i < 2000; ++i) {
    answers.push_back(answer(today + milliseconds{i}, 0.01));
    // A distinct text in each entry can be searched for in the raw bytes of the file.
    answers.back().model_used = "private-model-name-" + std::to_string(i);
  }
  record_all(*history, answers);
  NotificationStore notes({}, history);
  notes.add(note("kept"));
  // Waits until the last entry has reached the disk; otherwise the search after the deletion could
  // succeed merely because nothing had been written.
  ASSERT_TRUE(testkit::eventually([&] { return file_bytes().find("private-model-name-1999") != std::string::npos; }));

  const auto deleted = history->delete_entries();
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 2000u);
  EXPECT_TRUE(history->page({}, 50).empty());
  EXPECT_FALSE(history->latest());
  // Looks at the bytes because a plain SQL DELETE can leave old content in freed pages. There is
  // no polling, so the text must be gone when delete_entries returns.
  EXPECT_EQ(file_bytes().find("private-model-name"), std::string::npos);
  EXPECT_EQ(history->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).requests, 2000u);

  // Later entries are kept again.
  record_all(*history, {answer(today + hours{1})});
  history->close();
  auto again = open();
  EXPECT_EQ(again->page({}, 50).size(), 1u);
  EXPECT_EQ(again->kept_notifications().size(), 1u);
  // The totals count the 2000 deleted entries along with the later one, while the page above lists
  // only that one.
  EXPECT_EQ(again->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).requests, 2001u);
}

TEST_F(HistoryFile, AFullDiskCountsEverythingAndWritingResumesOnceThereIsRoom) {
  HistoryOptions options = kept_for_ever();
  options.max_pages = 40;  // 160 KiB
  auto history = open(options);
  testkit::LogCapture log;
  const auto today = utc_at(2025, 3, 9, 12);
  std::vector<ActivityRecord> answers;
  // The limit leaves under 55 bytes for each of 3000 entries, and the id, model and tier texts
  // alone take 42, so the file must fill up.
  for (int i = 0; i < 3000; ++i) answers.push_back(answer(today + milliseconds{i}, 0.01));
  record_all(*history, answers);
  ASSERT_TRUE(testkit::eventually([&] { return history->problem().has_value(); }));
  EXPECT_NE(history->problem()->find("history not saved: database or disk is full"), std::string::npos)
      << *history->problem();
  // Every figure holds, and every entry is in the list.
  EXPECT_EQ(history->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).requests, 3000u);
  EXPECT_EQ(history->page({}, 500).size(), 500u);
  // The log says so once (right after the answers say so).
  EXPECT_TRUE(testkit::eventually([&] { return log.count("history not saved") == 1; }));

  // A deletion makes room; what comes after is saved again.
  ASSERT_TRUE(history->delete_entries());
  record_all(*history, {answer(today + hours{1})});
  // The problem is cleared only once writing works again, which happens in the background after
  // the new entry is handed in.
  ASSERT_TRUE(testkit::eventually([&] { return !history->problem(); }));
  EXPECT_TRUE(testkit::eventually([&] { return log.count("history saved again") == 1; }));
  EXPECT_EQ(log.count("history not saved"), 1u);
  history->close();
  auto again = open(options);
  EXPECT_EQ(again->page({}, 50).size(), 1u);
  // All 3000 earlier requests are in the saved totals although many of their entries never fitted
  // in the file, and the new one makes 3001.
  EXPECT_EQ(again->totals_between(day_of(2025, 3, 9), day_of(2025, 3, 9)).at(0).requests, 3001u);
}

}  // namespace
}  // namespace vorn::daemon::history
