// The notification poll and display on a manual clock, against a stand-in
// daemon and a stand-in notification server. Run on a private bus by
// tests/desktop/secret-service-session empty-bus, where nothing else can
// own org.freedesktop.Notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>

#include "desktop/background/notification_display.hpp"
#include "desktop/background/notification_poll.hpp"
#include "tests/desktop/background/manual_scheduler.hpp"
#include "tests/desktop/kit/notification_host.hpp"
#include "tests/desktop/kit/fake_app.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::background {
namespace {

using testkit::FakeReply;
using testkit::FakeRequest;
using testkit::NotificationHost;

// Pastes its arguments into the JSON unescaped, so they must not hold quotes or backslashes. The
// tail goes in raw after the last member and brings its own comma; an empty tail leaves deep_link
// out, while the default sets it to null.
std::string entry(const std::string& id, const std::string& title, const std::string& body = "b",
                  const std::string& tail = R"(,"deep_link":null)") {
  return R"({"id":")" + id + R"(","kind":"info","title":")" + title + R"(","body":")" + body +
         R"(","created_at":"2026-12-15T00:00:00Z","read":false)" + tail + "}";
}

std::string list(const std::vector<std::string>& entries) {
  std::string out = "[";
  // The size is 1 while only the bracket is there, so the first entry gets no comma: two entries
  // give [a,b], none give [].
  for (const auto& e : entries) out += (out.size() > 1 ? "," : "") + e;
  return out + "]";
}

// The one stand-in server of the process. ctest runs the failed-show test a
// second time with VORN_NO_NOTIFICATION_SERVER set, and no server at all.
bool server_on_bus() { return std::getenv("VORN_NO_NOTIFICATION_SERVER") == nullptr; }

// libnotify hears the server on the loop of the thread that first showed a
// notification: the display's, one per process, as in the program.
NotificationDisplay& display() {
  static NotificationDisplay display{std::make_shared<LibnotifyShower>()};
  return display;
}

// The static is built on the first call, so a run that must have no server may not call this at
// all. The constructor's markup counts only that once; the reset applies both settings on every
// call.
NotificationHost& host_for(bool markup, std::string refuse = {}) {
  static NotificationHost host(markup);
  host.reset(markup, std::move(refuse));
  return host;
}

// Joins the whole path: a scheduler tick makes the poll fetch the list from the fake upstream, the
// poll emits through the fake app, the listener shows the entry on the shared display, and its ack
// comes back to the upstream's handler. Tests enter either at the poll, with start() and
// run_pass(), or directly at the listener.
class Notifications : public ::testing::Test {
 protected:
  Notifications() {
    // Any GET is answered with the list whatever its path, and any other method is taken for an
    // ack.
    upstream.set_handler([this](const FakeRequest& request) {
      std::lock_guard lock(mutex);
      if (request.method == "GET") {
        gets.push_back(scheduler.now());
        // The exchange empties the hook before running it, so it fires on one GET only. It runs
        // with the mutex held and so must not call set_list() or acked(), which lock the same
        // mutex.
        if (during_get) std::exchange(during_get, nullptr)();
        return FakeReply::json(200, listed);
      }
      // Recorded before the status is chosen, so acked() counts attempts, including those answered
      // with an error.
      acks.push_back(request.target);
      return ack_status == 200 ? FakeReply::json(200, entry("x", "t")) : FakeReply::json(ack_status, "oops");
    });
    // The event name is ignored: whatever the app emits reaches the listener as notification text.
    app.on_emit = [this](std::string_view, const nlohmann::json& payload) {
      listener.on_notification_pushed(payload.dump());
    };
  }
  ~Notifications() override {
    // The scheduler is declared before the client, runner and app and so outlives them. Clearing
    // it here destroys the pending callbacks, and what they hold, while those members still exist.
    scheduler.clear();
    poll.reset();
  }

  void set_list(std::string json) {
    std::lock_guard lock(mutex);
    listed = std::move(json);
  }
  // Each ack is a task of its own, so they may arrive in any order.
  std::vector<std::string> acked() {
    std::lock_guard lock(mutex);
    std::vector<std::string> sorted = acks;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  // The poll is made here and not with the fixture, so a test can set the list and note the clock
  // before the first tick is scheduled.
  void start() {
    poll = std::make_shared<NotificationPoll>(ipc, app, scheduler, runner);
    poll->start();
  }
  // Runs the next tick's pass up to its emits.
  void run_pass() {
    // run_next() takes the pending call out before running it, so a due time showing up again
    // means the pass has scheduled its successor. The main context has to be pumped meanwhile.
    // Acks may still be on their way when this returns.
    scheduler.run_next();
    ASSERT_TRUE(pump_until([&] { return scheduler.next_due().has_value(); }));
  }
  static bool wait_for(const std::function<bool()>& done) { return testkit::eventually(done); }

  testkit::ScratchHome home;
  // What the stand-in server's handler reads and writes, declared before it
  // so that the server, and a request still arriving at its end, goes first.
  std::mutex mutex;
  std::string listed = "[]";
  // Manual clock time at each GET, taken before the during_get hook can move the clock.
  std::vector<ManualScheduler::Time> gets;
  std::vector<std::string> acks;
  unsigned ack_status = 200;
  std::function<void()> during_get;
  ManualScheduler scheduler;

  testkit::FakeUpstream upstream;
  client::IpcClient ipc{{upstream.base_url()}};
  runtime::TaskRunner runner;
  testkit::FakeApp app;
  testkit::LogCapture logs;
  // Members are built in declaration order, so this must stay below the client and runner it is
  // given.
  NotificationListener listener{ipc, runner, display()};
  std::shared_ptr<NotificationPoll> poll;
};

TEST_F(Notifications, UnreadAtStartIsShownAfterThirtySecondsAsTheAppAlone) {
  NotificationHost& host = host_for(false);
  set_list(list({entry("n1", "Budget", "Half the cap")}));
  const auto t0 = scheduler.now();
  start();
  // Starting only schedules: the first pass is due 30 seconds later and no request has gone out
  // yet.
  EXPECT_EQ(scheduler.next_due(), t0 + std::chrono::seconds(30));
  EXPECT_EQ(upstream.request_count(), 0u);
  run_pass();
  // The ack serves as the sign that the show attempt is over, so the server's records are read
  // only after it.
  ASSERT_TRUE(wait_for([&] { return acked().size() == 1; }));
  const auto shown = host.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app_name, "Vorn Router");
  EXPECT_EQ(shown[0].app_icon, "");
  EXPECT_EQ(shown[0].summary, "Budget");
  EXPECT_EQ(shown[0].body, "Half the cap");
  EXPECT_TRUE(shown[0].actions.empty());
  // Hints that could carry a picture or a sound, with the older underscore spellings beside the
  // hyphenated ones.
  for (const char* image : {"image-data", "image-path", "image_data", "image_path", "icon_data", "sound-file"}) {
    EXPECT_EQ(std::ranges::count(shown[0].hints, std::string(image)), 0) << image;
  }
  EXPECT_EQ(acked(), std::vector<std::string>{"/api/notifications/n1/ack"});
  EXPECT_EQ(logs.count("info vorn_desktop::notifications: OS notification shown id=n1 kind=Info"), 1u);
  // The pass ran at t0 + 30 s, and the next follows one 30 second interval after it.
  EXPECT_EQ(scheduler.next_due(), t0 + std::chrono::seconds(60));
}

// The id alone decides what is a repeat. Within the first list the second "a" is dropped although
// its title differs, and in the second pass the renamed "a" is dropped while "b" gets through,
// leaving A and B.
TEST_F(Notifications, EachIdIsEmittedOncePerRun) {
  NotificationHost& host = host_for(false);
  set_list(list({entry("a", "A"), entry("a", "A twice")}));
  start();
  run_pass();
  set_list(list({entry("a", "A renamed"), entry("b", "B")}));
  run_pass();
  ASSERT_TRUE(wait_for([&] { return acked().size() == 2; }));
  const auto shown = host.shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].summary, "A");
  EXPECT_EQ(shown[1].summary, "B");
}

TEST_F(Notifications, BadPayloadsAreLoggedWithTheirText) {
  NotificationHost& host = host_for(false);
  struct Row {
    const char* name;
    std::string payload;
  };
  // The first two rows are well-formed JSON that breaks the entry's schema, and the third is not
  // JSON at all. The last repeats a member, which a JSON parser may quietly accept, but the
  // listener has to reject it.
  const Row rows[] = {
      {"unknown kind", R"({"id":"k","kind":"party","title":"t","body":"b","created_at":"2026-12-15T00:00:00Z","read":false})"},
      {"no title", R"({"id":"k","kind":"info","body":"b","created_at":"2026-12-15T00:00:00Z","read":false})"},
      {"not JSON", "not json"},
      {"duplicate member", R"({"id":"k","id":"j","kind":"info","title":"t","body":"b","created_at":"2026-12-15T00:00:00Z","read":false})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The log gathers lines over all rows, so the warning is counted relative to this value. The
    // raw text differs from row to row and can be expected exactly once.
    const std::size_t before = logs.count("warning vorn_desktop::notifications: notification-pushed: bad payload error=");
    listener.on_notification_pushed(row.payload);
    EXPECT_EQ(logs.count("warning vorn_desktop::notifications: notification-pushed: bad payload error="), before + 1);
    EXPECT_EQ(logs.count("raw=" + row.payload), 1u);
  }
  EXPECT_TRUE(host.shown().empty());
  // Three of the rows carry an id, yet a payload that fails to parse is not acknowledged.
  EXPECT_EQ(upstream.request_count(), 0u);
}

// A server that refuses, or (run a second time, without a server) none.
TEST_F(Notifications, AFailedShowIsStillAcknowledged) {
  // The refusal matches on the summary, which is the title of the entry pushed below. Without a
  // server host_for() must be skipped, since calling it would create one.
  if (server_on_bus()) host_for(false, "Nope");
  listener.on_notification_pushed(entry("refused", "Nope"));
  ASSERT_TRUE(wait_for([&] { return acked().size() == 1; }));
  EXPECT_EQ(acked().back(), "/api/notifications/refused/ack");
  // The expected text stops at the error, so the same check serves a refusing server and an absent
  // one.
  EXPECT_EQ(logs.count("warning vorn_desktop::notifications: OS notification show failed id=refused error="), 1u)
      << testing::PrintToString(logs.lines());
}

TEST_F(Notifications, AFailedAckWarnsOnceAndIsNotRetried) {
  host_for(false);
  ack_status = 500;
  set_list(list({entry("n1", "one")}));
  start();
  run_pass();
  // Waits for the failure to be logged, so the first ack is finished before the second pass. The
  // list still holds n1 then, and a retry would appear as a second entry in acked().
  ASSERT_TRUE(wait_for([&] { return logs.contains("ack_notification failed"); }));
  run_pass();
  EXPECT_EQ(acked().size(), 1u);
  EXPECT_EQ(logs.count("warning vorn_desktop::notifications: ack_notification failed id=n1 "
                       "error=daemon returned HTTP 500 Internal Server Error"),
            1u)
      << testing::PrintToString(logs.lines());
}

TEST_F(Notifications, TextsAndLinksAreShownAsGiven) {
  NotificationHost& host = host_for(false);
  std::string read = entry("e6", "already read", "w");
  // entry() writes only unread entries, so the flag is swapped afterwards; 12 is the length of
  // "read":false with its quotes. An entry already read is still expected to be shown.
  read.replace(read.find(R"("read":false)"), 12, R"("read":true)");
  set_list(list({entry("e1", "", "body only"), entry("e2", "title only", ""),
                 entry("e3", "linked", "x", R"(,"deep_link":"vorn://x")"), entry("e4", "null link", "y"),
                 entry("e5", "no link", "z", ""), read}));
  start();
  run_pass();
  ASSERT_TRUE(wait_for([&] { return acked().size() == 6; }));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : host.shown()) got.emplace_back(s.summary, s.body);
  // Compared in order: the server receives the entries as they were listed. Empty titles and
  // bodies pass through unchanged, and a link set, null or left out makes no difference to the
  // text.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"", "body only"}, {"title only", ""}, {"linked", "x"}, {"null link", "y"}, {"no link", "z"},
                     {"already read", "w"}}));
}

// The desktop's own notices offer actions; the one the user chooses runs on
// the main loop, once.
TEST_F(Notifications, AChosenActionRunsOnTheMainLoop) {
  NotificationHost& host = host_for(false);
  // Atomic because the outcome may be reported from another thread: 0 is still open, 1 shown, -1
  // failed. The two counters below are plain, as the actions run on the main loop, which this
  // thread iterates.
  std::atomic<int> shown{0};
  int again = 0, other = 0;
  display().show(Notice{"Stopped", "It keeps stopping",
                      {{"start-again", "Start again", [&] { ++again; }}, {"other", "Other", [&] { ++other; }}}},
               [&](const ShowOutcome& outcome) { shown += outcome ? 1 : -1; });
  ASSERT_TRUE(wait_for([&] { return shown != 0; }));
  ASSERT_EQ(shown, 1);
  ASSERT_EQ(host.shown().size(), 1u);
  const auto notice = host.shown()[0];
  EXPECT_EQ(notice.summary, "Stopped");
  // Actions travel as one flat list in which each id is followed by its label.
  EXPECT_EQ(notice.actions, (std::vector<std::string>{"start-again", "Start again", "other", "Other"}));
  ASSERT_TRUE(host.choose(notice.id, "start-again"));
  // Nothing else iterates the default main context here, so the action cannot run until this
  // thread pumps it.
  ASSERT_TRUE(pump_until([&] { return again == 1; }));
  // Gives a wrongly repeated or second action the chance to run before the counts are checked.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(again, 1);
  EXPECT_EQ(other, 0);
}

// The daemon's three kinds come with their buttons over the bus, each also
// as the "default" action a click on the body runs; choosing either runs
// what it names on the main loop and marks the entry read.
TEST_F(Notifications, TheCapDriftAndUpdateNotificationsOfferTheirActions) {
  NotificationHost& host = host_for(false);
  std::vector<std::string> ran;
  // A second listener on the same display, because the fixture's own was given no actions.
  // Payloads are pushed straight into it and the poll is never started.
  NotificationListener acting{ipc, runner, display(),
                              NotificationActions{
                                  .open_settings = [&] { ran.push_back("settings"); },
                                  .review_drift = [&](const std::string& tool) { ran.push_back("review " + tool); },
                                  .install_update = [&] { ran.push_back("install"); },
                              }};
  const auto of_kind = [](std::string id, std::string kind, std::string link) {
    std::string e = entry(id, "t " + id, "b", R"(,"deep_link":")" + link + R"(")");
    // Swaps the fixed kind that entry() writes; 13 is the length of "kind":"info" with its quotes.
    e.replace(e.find(R"("kind":"info")"), 13, R"("kind":")" + kind + R"(")");
    return e;
  };
  struct Row {
    std::string id, kind, link, button, label, runs;
  };
  // The last column is what the callbacks above record. The drift link ends in codex, which
  // reaches review_drift as the tool; the version in the update link is not passed on, as
  // install_update takes no argument.
  const Row rows[] = {
      {"cap", "budget_warning", "vorn://settings/cost-cap", "open-settings", "Open Settings", "settings"},
      {"drift", "drift_detected", "vorn://drift/codex", "review", "Review", "review codex"},
      {"update", "update_available", "vorn://update/1.4.0", "install", "Install", "install"},
  };
  // Each kind twice: its button is chosen on the first, its body clicked on
  // the second.
  for (const Row& row : rows) {
    acting.on_notification_pushed(of_kind(row.id + "-button", row.kind, row.link));
    acting.on_notification_pushed(of_kind(row.id + "-body", row.kind, row.link));
  }
  acting.on_notification_pushed(of_kind("odd", "drift_detected", "vorn://elsewhere"));
  ASSERT_TRUE(host.wait_shown(7));
  // All acks for showing must be in before the loop below counts, or a late one would be mistaken
  // for the ack of a choice.
  ASSERT_TRUE(wait_for([&] { return acked().size() == 7; }));
  const auto shown = host.shown();
  EXPECT_TRUE(shown[6].actions.empty());  // a drift without its tool offers nothing

  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    // Row i was pushed as the pair 2i and 2i + 1, so drift, row 1, sits at 2 and 3; the odd one
    // comes last at 6.
    for (const std::size_t at : {2 * i, 2 * i + 1}) {
      EXPECT_EQ(shown[at].actions, (std::vector<std::string>{row.button, row.label, "default", row.label}));
    }
    const std::size_t acks_before = acked().size();
    ASSERT_TRUE(host.choose(shown[2 * i].id, row.button));
    // The count tells which choice has run: for row 1 it reaches 3 after the button and 4 after
    // the click on the body.
    ASSERT_TRUE(pump_until([&] { return ran.size() == 2 * i + 1; }));
    ASSERT_TRUE(host.choose(shown[2 * i + 1].id, "default"));
    ASSERT_TRUE(pump_until([&] { return ran.size() == 2 * i + 2; }));
    EXPECT_EQ(ran[2 * i], row.runs);
    EXPECT_EQ(ran[2 * i + 1], row.runs);
    ASSERT_TRUE(wait_for([&] { return acked().size() == acks_before + 2; }));
    // One ack from being shown and one from being chosen.
    EXPECT_EQ(std::ranges::count(acked(), "/api/notifications/" + row.id + "-button/ack"), 2);
    EXPECT_EQ(std::ranges::count(acked(), "/api/notifications/" + row.id + "-body/ack"), 2);
  }
  EXPECT_EQ(ran.size(), 6u);
}

// A notification whose cause ended leaves the screen and is marked read:
// a tool's edited file once the tool is connected again or disconnected
// (another tool's stays), an update once installed, the desktop's own notice
// of the service once it runs again. The daemon's unread ones of that cause,
// never shown, are marked read too; one the user closed is not closed again.
TEST_F(Notifications, ANotificationWhoseCauseEndedIsWithdrawnAndMarkedRead) {
  NotificationHost& host = host_for(false);
  const auto of_kind = [](std::string id, std::string kind, std::string link) {
    std::string e = entry(id, "t " + id, "b", R"(,"deep_link":")" + link + R"(")");
    e.replace(e.find(R"("kind":"info")"), 13, R"("kind":")" + kind + R"(")");
    return e;
  };
  using Kind = NoticeCondition::Kind;
  // Pushed in this order so that shown[0] is codex, [1] cline, [2] the update and [3] the cap.
  listener.on_notification_pushed(of_kind("codex-1", "drift_detected", "vorn://drift/codex"));
  listener.on_notification_pushed(of_kind("cline-1", "drift_detected", "vorn://drift/cline"));
  listener.on_notification_pushed(of_kind("update-1", "update_available", "vorn://update/1.4.0"));
  listener.on_notification_pushed(of_kind("cap-1", "budget_warning", "vorn://settings/cost-cap"));
  ASSERT_TRUE(host.wait_shown(4));
  ASSERT_TRUE(wait_for([&] { return acked().size() == 4; }));
  const auto shown = host.shown();
  // The user closed the update's notice themselves.
  ASSERT_TRUE(host.choose(shown[2].id, "close"));

  // These two were never pushed and the poll is not running, so the listener can learn of codex-2
  // only by reading the list when the condition ends.
  set_list(list({of_kind("codex-2", "drift_detected", "vorn://drift/codex"),
                 of_kind("cline-2", "drift_detected", "vorn://drift/cline")}));
  listener.condition_ended({Kind::ToolFileEdited, "codex"});
  // Four acks from showing plus one for codex-2. cline-2 is of the same kind but names another
  // tool, so it stays unread.
  ASSERT_TRUE(wait_for([&] { return acked().size() == 5; }));
  EXPECT_EQ(std::ranges::count(acked(), "/api/notifications/codex-2/ack"), 1);
  EXPECT_EQ(std::ranges::count(acked(), "/api/notifications/cline-2/ack"), 0);
  EXPECT_TRUE(wait_for([&] { return host.closed().size() == 1; }));
  EXPECT_EQ(host.closed(), std::vector<std::uint32_t>{shown[0].id});

  // With an empty list the next ended condition finds no unread entry to mark.
  set_list("[]");
  listener.condition_ended({Kind::UpdateAvailable, {}});
  // The desktop's own notice has no entry at the daemon, so it is shown and withdrawn through the
  // display directly. It offers no actions and passes no outcome callback.
  display().show(Notice{"The Vorn service keeps stopping", "It ended 5 times.", {},
                        NoticeCondition{Kind::ServiceKeepsStopping, {}}},
                 {});
  ASSERT_TRUE(host.wait_shown(5));
  display().withdraw({Kind::ServiceKeepsStopping, {}});
  EXPECT_TRUE(wait_for([&] { return host.closed().size() == 2; }));
  // The update's withdrawal should close nothing and so gives nothing to wait for. The service
  // notice, withdrawn after it, takes that part: had the update been closed too, its id would be
  // in this list. The server is asked again because the earlier copy holds only four notices.
  EXPECT_EQ(host.closed(), (std::vector<std::uint32_t>{shown[0].id, host.shown()[4].id}))
      << "the cap's, cline's and the update's closed by the user stay";
}

// Both rounds go through the one display of the process, so the second passes only if the display
// does not hold on to the first answer about markup.
TEST_F(Notifications, MarkupIsEscapedOnlyWhereTheServerReadsIt) {
  for (bool markup : {true, false}) {
    SCOPED_TRACE(markup);
    NotificationHost& host = host_for(markup);
    // Acks add up over both rounds, while host_for() resets the server, so the acks are counted
    // relatively and the notices absolutely.
    const std::size_t acks_before = acked().size();
    listener.on_notification_pushed(entry(markup ? "m1" : "m2", "t", "<b>&"));
    ASSERT_TRUE(wait_for([&] { return acked().size() == acks_before + 1; }));
    ASSERT_EQ(host.shown().size(), 1u);
    EXPECT_EQ(host.shown()[0].body, markup ? "&lt;b&gt;&amp;" : "<b>&");
  }
}

// Passes are due every 30 seconds from the start. The first GET is noted at 30 and then moves the
// clock to 95, past the passes due at 60 and 90. run_next() never turns the clock back, so both
// run at 95, and the fourth runs on time at 120.
TEST_F(Notifications, AnOverrunPassIsFollowedByTheMissedPassesBackToBack) {
  const auto t0 = scheduler.now();
  during_get = [&] { scheduler.advance(std::chrono::seconds(65)); };
  start();
  for (int i = 0; i < 4; ++i) run_pass();
  std::vector<long> at;
  for (const auto& t : gets) at.push_back(std::chrono::duration_cast<std::chrono::seconds>(t - t0).count());
  EXPECT_EQ(at, (std::vector<long>{30, 95, 95, 120}));
}

// The real daemon, which never creates a notification.
TEST_F(Notifications, TheRealDaemonListsNothingAndRefusesAnUnknownAck) {
  NotificationHost& host = host_for(false);
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  const std::uint16_t port = testkit::free_port();
  testkit::DaemonProcess daemon(home.home(), "daemon", {"--port", std::to_string(port), "--upstream", upstream.base_url()});
  ASSERT_TRUE(daemon.wait_listening());
  const client::IpcClient real({"http://127.0.0.1:" + std::to_string(port)});
  // Made by hand because start() would tie the poll to the fake upstream's client.
  poll = std::make_shared<NotificationPoll>(real, app, scheduler, runner);
  poll->start();
  run_pass();
  EXPECT_TRUE(std::ranges::none_of(app.calls(), [](const auto& c) { return c.starts_with("emit"); }));
  // Has to be checked before the push below, which goes to the display as well.
  EXPECT_TRUE(host.shown().empty());

  // The fixture's listener acknowledges to the fake upstream; this one sends its ack to the real
  // daemon.
  NotificationListener direct(real, runner, display());
  direct.on_notification_pushed(entry("nope", "t"));
  ASSERT_TRUE(wait_for([&] { return logs.contains("ack_notification failed"); }));
  // The daemon's own message is logged here, whereas the fake upstream's plain "oops" body leaves
  // only the HTTP status to report.
  EXPECT_EQ(logs.count("warning vorn_desktop::notifications: ack_notification failed id=nope "
                       "error=no notification with id=nope"),
            1u)
      << testing::PrintToString(logs.lines());
}

}  // namespace
}  // namespace vorn::desktop::background
