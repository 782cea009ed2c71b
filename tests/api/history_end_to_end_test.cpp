/*
 * Checks that the request history survives a clean stop, a SIGKILL and a database that can't grow.
 * The first two tests start the daemon as a process of its own, send chats through it to a fake
 * upstream, and then open the history file themselves once the process has ended. The third runs
 * the server in the test process with a capped database. Throughout, the upstream gives each
 * answer a unique model name, which ties an answer a client saw to its entry in the file.
 */
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "daemon/history/history.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using namespace std::chrono;
using http::verb;
using nlohmann::json;
using testkit::FakeReply;
using testkit::FakeUpstream;

// Each answer names a model of its own, so every entry can be told apart.
void answer_with_numbered_models(FakeUpstream& upstream) {
  // Shared with the handler, which outlives this function, and atomic because the upstream may
  // answer on several threads. The first answers are m-0, m-1 and m-2.
  auto next = std::make_shared<std::atomic<int>>(0);
  upstream.set_handler([next](const testkit::FakeRequest&) {
    const std::string model = "m-" + std::to_string((*next)++);
    // The tests' spend figure rests on the fixed cost below: 300 answers at 0.001 make 0.3 USD.
    return FakeReply::json(200, R"({"model":")" + model + R"(","usage":{"prompt_tokens":3,"completion_tokens":5}})")
        .header("x-vorn-cost-usd", "0.001")
        .header("x-vorn-tier-used", "vorn-fast");
  });
}

// One chat request through the data plane; the model its answer names, or
// nothing when no answer came.
std::optional<std::string> chat(std::uint16_t port) {
  // Client threads call this while the daemon is being killed. An exception leaving a std::thread
  // would end the whole test program, so a broken connection or unreadable answer becomes an empty
  // result.
  try {
    const Reply reply = call(port, {verb::post, "/v1/chat/completions", std::nullopt,
                                    {{"content-type", "application/json"}}, R"({"model":"vorn-auto"})"});
    if (reply.status != 200) return std::nullopt;
    return json::parse(reply.body)["model"].get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Every model the history file holds.
std::set<std::string> models_in(const std::filesystem::path& file) {
  auto history = history::History::open({.path = file, .keep = days{365}});
  std::set<std::string> out;
  history::ActivityFilter filter;
  // Walks from the newest page back to the oldest. The first entry of a page is taken to have its
  // lowest id, which becomes the bound for the next page. With 300 entries the first page holds
  // them all, and the second is empty and ends the loop.
  while (true) {
    const auto page = history->page(filter, 500);
    if (page.empty()) break;
    for (const auto& r : page) out.insert(r.model_used);
    filter.before = page.front().id;
  }
  return out;
}

// Each test gets a fresh home and its own environment before its body runs, so a daemon it starts
// sees neither the user's files nor a port set outside. no_key does put a key into the
// environment, while no_port passes no value.
class HistoryEndToEnd : public ::testing::Test {
 protected:
  // The token is read from the file for each call, so the helper works for whichever daemon is
  // running. A status other than 200 marks the test as failed but doesn't stop it, and a body that
  // isn't JSON then throws.
  json api(std::uint16_t port, verb method, const std::string& target) {
    const std::string token = testkit::read_file(home.vorn() / "socket-token");
    const Reply reply = call(port, {method, target, token});
    EXPECT_EQ(reply.status, 200u) << target << ": " << reply.body;
    return json::parse(reply.body);
  }
  std::filesystem::path file() const { return home.vorn() / "history.db"; }

  testkit::ScratchHome home;
  testkit::ScopedEnv no_key{"VORN_API_KEY", "vk-history-end-to-end-0000"};
  testkit::ScopedEnv no_port{"VORN_DAEMON_PORT", std::nullopt};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
};

// A clean stop loses nothing, and the next start answers with everything:
// entries, spend and an unread notification.
TEST_F(HistoryEndToEnd, AStopAndAStartKeepEveryEntryFigureAndUnreadNotification) {
  {
    // Seeds two unread notifications. The block destroys the store and this handle on the history
    // before the daemon starts on the same file.
    auto history = history::History::open({.path = file()});
    NotificationStore notes({}, history);
    notes.add({"kept-1", NotificationKind::BudgetWarning, "Spend at 80 %", "of today's cap", core::utc_now(), false,
               std::nullopt});
    notes.add({"kept-2", NotificationKind::Info, "Hello", "", core::utc_now(), false, std::nullopt});
  }
  FakeUpstream upstream(FakeUpstream::Options{.threads = 4});
  answer_with_numbered_models(upstream);
  const std::uint16_t port = testkit::free_port();
  const std::vector<std::string> args = {"--port", std::to_string(port), "--upstream", upstream.base_url()};
  constexpr int kRequests = 300;
  {
    testkit::DaemonProcess daemon(home.home(), "first", args);
    ASSERT_TRUE(daemon_answers(port)) << daemon.err();
    EXPECT_EQ(api(port, verb::get, "/api/notifications?unread=true").size(), 2u);
    api(port, verb::post, "/api/notifications/kept-1/ack");
    std::vector<std::thread> tools;
    std::atomic<int> answered{0};
    for (int t = 0; t < 4; ++t) {
      tools.emplace_back([&] {
        // Four threads send 75 chats each, 300 in total. kRequests has to stay divisible by 4, or
        // the division drops the rest and the count below is never reached.
        for (int i = 0; i < kRequests / 4; ++i) answered += chat(port).has_value() ? 1 : 0;
      });
    }
    for (auto& t : tools) t.join();
    ASSERT_EQ(answered, kRequests);
    // At once, before the writer's next commit.
    ::kill(daemon.pid(), SIGTERM);
    // Exit code 0 shows that SIGTERM led to an orderly end. Waiting here also keeps the file from
    // being read while the daemon still writes to it.
    EXPECT_EQ(daemon.wait_exit(), 0) << daemon.err();
  }
  // The set drops duplicates, so 300 different models mean that no entry is missing.
  EXPECT_EQ(models_in(file()).size(), static_cast<std::size_t>(kRequests));

  testkit::DaemonProcess again(home.home(), "second", args);
  ASSERT_TRUE(daemon_answers(port)) << again.err();
  const json spend = api(port, verb::get, "/api/spend");
  EXPECT_EQ(spend["today_count"], kRequests);
  EXPECT_EQ(spend["month_count"], kRequests);
  // Compared without a tolerance: the total must be the very double 0.3, which adding 0.001 up 300
  // times in floating point may miss.
  EXPECT_EQ(spend["today_usd"], 0.3);
  EXPECT_EQ(api(port, verb::get, "/api/activity?limit=500").size(), static_cast<std::size_t>(kRequests));
  const json unread = api(port, verb::get, "/api/notifications?unread=true");
  // kept-1 was acknowledged in the first run, so its absence shows that the acknowledgement was
  // saved as well.
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0]["id"], "kept-2");
  EXPECT_EQ(api(port, verb::get, "/api/menu")["unread_notifications"], 1);
}

// kill -9 under load: every answer that ended a second before the kill is
// in the file. Prints the window actually lost.
TEST_F(HistoryEndToEnd, KillNineUnderLoadLosesNothingOlderThanASecond) {
  FakeUpstream upstream(FakeUpstream::Options{.threads = 4});
  answer_with_numbered_models(upstream);
  const std::uint16_t port = testkit::free_port();
  testkit::DaemonProcess daemon(home.home(), "daemon",
                                {"--port", std::to_string(port), "--upstream", upstream.base_url()});
  ASSERT_TRUE(daemon_answers(port)) << daemon.err();

  struct Answered {
    std::string model;
    steady_clock::time_point at;
  };
  // Guards answered while the client threads run. After they are joined, the list is read without
  // it.
  std::mutex mutex;
  std::vector<Answered> answered;
  std::atomic<bool> going{true};
  std::vector<std::thread> tools;
  for (int t = 0; t < 4; ++t) {
    tools.emplace_back([&] {
      while (going) {
        auto model = chat(port);
        if (!model) continue;
        // Taken before the clock is read, so times enter the list in order and front() is the
        // earliest answer, as the wait below needs.
        std::lock_guard lock(mutex);
        answered.push_back({std::move(*model), steady_clock::now()});
      }
    });
  }
  // The traffic runs for three seconds, so the kill finds entries waiting
  // in memory, entries being written and entries long written.
  ASSERT_TRUE(testkit::eventually([&] {
    std::lock_guard lock(mutex);
    return !answered.empty() && steady_clock::now() - answered.front().at > 3s;
  }));
  // Read before the signal is sent. An answer that arrives in between counts as later than the
  // kill and is left out of the comparison.
  const auto killed_at = steady_clock::now();
  ::kill(daemon.pid(), SIGKILL);
  going = false;
  for (auto& t : tools) t.join();
  // The process must be gone before the file is opened, so that the check sees its final content.
  ASSERT_TRUE(daemon.wait_exit());

  const std::set<std::string> kept = models_in(file());
  milliseconds lost_window{0};
  std::size_t lost = 0;
  for (const auto& a : answered) {
    // Only answers from before the kill that are missing from the file go further. One that ended
    // 400 ms before it widens the reported window to 400 ms and passes; one that ended 1000 ms
    // before it fails.
    if (a.at > killed_at || kept.contains(a.model)) continue;
    ++lost;
    lost_window = std::max(lost_window, duration_cast<milliseconds>(killed_at - a.at));
    EXPECT_LT(killed_at - a.at, 1s) << a.model << " ended " << duration_cast<milliseconds>(killed_at - a.at).count()
                                    << " ms before the kill and is not in the file";
  }
  std::cout << "kill -9 after " << answered.size() << " answers: " << lost << " not in the file, the oldest of them "
            << lost_window.count() << " ms before the kill\n";
  RecordProperty("answers", static_cast<int>(answered.size()));
  RecordProperty("lost", static_cast<int>(lost));
  RecordProperty("lost_window_ms", static_cast<int>(lost_window.count()));
  // The loop accepts any loss within the last second, so this also asks for more than half as many
  // entries as there were answers.
  EXPECT_GT(kept.size(), answered.size() / 2);
}

// A disk that refuses every write never slows or refuses a request: the
// answers and the figures go on, and Diagnostics says what is wrong.
TEST(HistoryFullDisk, TheProxyStillAnswersAndDiagnosticsSaysWhy) {
  FakeUpstream upstream(FakeUpstream::Options{.threads = 2});
  answer_with_numbered_models(upstream);
  ApiServer daemon("vk-history-full-disk-0000", upstream.base_url());
  testkit::TempDir folder;
  // A limit of 16 pages makes SQLite report a full database after few entries, with the same
  // message as for a full disk.
  daemon.use_history(history::History::open({.path = folder.path() / "history.db", .max_pages = 16}));
  daemon.start();
  constexpr int kRequests = 1200;
  for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(chat(daemon.port())) << i;
  const auto api = [&](const std::string& target) { return json::parse(call(daemon.port(), {verb::get, target}).body); };
  // Polled, because the failed write is not tied to the moment a chat is answered.
  ASSERT_TRUE(testkit::eventually([&] {
    return call(daemon.port(), {verb::post, "/api/diagnostics/test"}).body.find(
               R"("history_problem":"history not saved: database or disk is full)") != std::string::npos;
  }));
  // All 1200 requests are counted although the file can't take them, so the figures can't depend
  // on what was saved. The activity list stops at the 500 asked for.
  EXPECT_EQ(api("/api/spend")["today_count"], kRequests);
  EXPECT_EQ(api("/api/activity?limit=500").size(), 500u);
  EXPECT_EQ(api("/api/metrics")["requests_ok"], kRequests);
}

}  // namespace
}  // namespace vorn::daemon::api
