// The history's commands against the real vorn-daemon: spend by day, the
// activity's pages and filters, the CSV export through the save dialog, and
// the deletion.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/local_day.hpp"
#include "core/time_format.hpp"
#include "desktop/commands/activity_csv.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/desktop/commands/daemon_fixtures.hpp"

namespace vorn::desktop::commands::test {
namespace {

namespace fs = std::filesystem;
using testkit::FakeReply;
using Json = nlohmann::ordered_json;

// Three answers: a plain one, one whose model a CSV must quote, and a
// refusal whose model a spreadsheet would take for a formula.
class HistoryCommands : public ::testing::Test {
 protected:
  // The handler is set before the three chats are posted, and the chats go one after another, so
  // the first entry holds the plain answer, the second the quoted model and the third the refusal.
  HistoryCommands() {
    upstream.set_handler([this](const testkit::FakeRequest&) {
      switch (next_++) {
        case 0:
          // This is the one answer with a cost header, so the day's spend in the tests is exactly
          // 0.0125 although three requests are counted.
          return FakeReply::json(200, R"({"model":"plain","usage":{"prompt_tokens":3,"completion_tokens":4}})")
              .header("x-vorn-cost-usd", "0.0125")
              .header("x-vorn-tier-used", "vorn-fast");
        case 1:
          return FakeReply::json(200, R"({"model":"say \"hi\", twice"})").header("x-vorn-tier-used", "vorn-standard");
        default:
          // The raw string needs its own delimiter j because the body itself contains a closing
          // parenthesis followed by a quote, which would end a plain raw string.
          return FakeReply::json(429, R"j({"model":"=HYPERLINK(\"x\")"})j").header("x-vorn-tier-used", "vorn-auto");
      }
    });
    for (int i = 0; i < 3; ++i) daemon.post_chat();
  }

  // EXPECT is used because a function that returns a value cannot use ASSERT. A failed call is
  // recorded and its error value still goes back to the caller, so one failing call inside a
  // polling lambda fails the test even if a later attempt succeeds.
  Json ok(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    const Reply reply = desktop.call(name, args);
    EXPECT_EQ(reply.kind, Reply::Kind::Result) << name << ": " << describe(reply);
    return reply.value;
  }
  std::string day(int back = 0) const {
    return core::format_local_day(core::local_day_of(core::utc_now()) - std::chrono::days{back});
  }

  // Members are built from top to bottom: the home and the environment stand before the daemon
  // starts, the daemon needs the upstream's address, and the desktop needs the daemon's.
  testkit::ScratchHome home;
  testkit::ScopedEnv no_env_key{"VORN_API_KEY", "vk-history-commands-0000"};
  testkit::ScopedEnv no_color{"NO_COLOR", "1"};
  testkit::FakeUpstream upstream;
  // Atomic, so the count holds whichever thread the upstream runs its handler on.
  std::atomic<int> next_{0};
  RealDaemon daemon{home, upstream.base_url()};
  Harness desktop{state_for(daemon.base())};
};

TEST_F(HistoryCommands, PagesFiltersAndSpendByDay) {
  // An entry may be listed only after its chat was answered, so the test polls until all three are
  // there.
  ASSERT_TRUE(testkit::eventually([&] { return ok("list_activity", {{"limit", 10}}).size() == 3; }));
  const Json all = ok("list_activity", {{"limit", 10}});
  // The list runs from oldest to newest, so index 2 is the last chat, and asking for what came
  // before it leaves two.
  const std::string newest = all[2]["summary"]["id"];
  EXPECT_EQ(ok("list_activity", {{"limit", 10}, {"before", newest}}).size(), 2u);
  const Json errors = ok("list_activity", {{"errorsOnly", true}});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["status_code"], 429);
  EXPECT_EQ(ok("list_activity", {{"day", day()}, {"errorsOnly", false}}).size(), 3u);
  EXPECT_EQ(desktop.call("list_activity", {{"day", "yesterday"}}).kind, Reply::Kind::Error);

  const Json days = ok("get_spend_days", {{"days", 7}});
  // Days without requests still get a row: in this fresh home seven are asked for and seven come
  // back, with today last at index 6.
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(days[6]["day"], day());
  EXPECT_EQ(days[6]["count"], 3);
  EXPECT_EQ(days[6]["spend_usd"], 0.0125);
  EXPECT_EQ(ok("get_spend_days").size(), 30u);
  EXPECT_EQ(ok("get_spend")["day"], day());
}

TEST_F(HistoryCommands, ExportWritesTheChosenDaysAsCsv) {
  ASSERT_TRUE(testkit::eventually([&] { return ok("list_activity").size() == 3; }));
  const fs::path target = home.home() / "Downloads" / "mine.csv";
  fs::create_directories(target.parent_path());
  // The dialog's answer has three outcomes: a path as here, no choice, which the untouched default
  // gives, and an error.
  desktop.save_dialog->answer = std::optional<fs::path>(target);
  EXPECT_EQ(ok("export_activity_csv", {{"fromDay", day(1)}, {"toDay", day()}}), target.string());

  ASSERT_EQ(desktop.save_dialog->requests.size(), 1u);
  const platform::SaveRequest& asked = desktop.save_dialog->requests[0];
  EXPECT_EQ(asked.suggested_name, "vorn-activity-" + day(1) + "-to-" + day() + ".csv");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].patterns, std::vector<std::string>{"*.csv"});

  const Json entries = ok("list_activity");
  const auto field = [&](int i, const char* name) { return entries[i]["summary"][name].get<std::string>(); };
  // The local time beside each UTC one names the same instant (to the
  // millisecond); its form is the rows' test below.
  std::string written = testkit::read_file(target);
  // Each row starts with its id, and the local time runs from there to the next comma. It is
  // checked against the UTC time, then cut out with its comma, so "id,local,utc," becomes
  // "id,utc," and the rest can be compared as fixed text.
  for (int i = 0; i < 3; ++i) {
    const std::string row_start = field(i, "id") + ",";
    const auto at = written.find(row_start);
    ASSERT_NE(at, std::string::npos) << written;
    const auto from = at + row_start.size();
    const auto comma = written.find(',', from);
    const auto local = core::parse_rfc3339(written.substr(from, comma - from));
    const auto utc = core::parse_rfc3339(field(i, "ts"));
    ASSERT_TRUE(local && utc);
    EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(*local), std::chrono::floor<std::chrono::milliseconds>(*utc));
    written.erase(from, comma + 1 - from);
  }
  // The header keeps time_local, since the cutting touched rows alone. Missing usage and cost are
  // written as 0. The second model is quoted with its inner quotes doubled; the third also gets a
  // leading apostrophe, so that a spreadsheet reads it as text. Latency varies from run to run and
  // is taken from the list.
  const std::string expected =
      "id,time_local,time_utc,local_day,tool,model,tier,cost_usd,tokens_in,tokens_out,latency_ms,status,error,"
      "requested_model,sent_model,usage_note\r\n" +
      field(0, "id") + "," + field(0, "ts") + "," + day() + ",,plain,vorn-fast,0.0125,3,4," +
      std::to_string(entries[0]["summary"]["latency_ms"].get<int>()) + ",200,,,,\r\n" + field(1, "id") + "," +
      field(1, "ts") + "," + day() + ",,\"say \"\"hi\"\", twice\",vorn-standard,0,0,0," +
      std::to_string(entries[1]["summary"]["latency_ms"].get<int>()) + ",200,,,,\r\n" + field(2, "id") + "," +
      field(2, "ts") + "," + day() + ",,\"'=HYPERLINK(\"\"x\"\")\",vorn-auto,0,0,0," +
      std::to_string(entries[2]["summary"]["latency_ms"].get<int>()) + ",429,,,,\r\n";
  EXPECT_EQ(written, expected);
  EXPECT_EQ(testkit::file_mode(target), 0600u);
}

// A person reads the local time, with its offset, beside the UTC one.
TEST(ActivityCsv, EachTimeInLocalTimeWithItsOffsetBesideUtc) {
  ipc::ActivityEntry entry;
  entry.summary.id = "01J";
  entry.summary.ts = *core::parse_rfc3339("2025-03-09T23:30:00.123456789Z");
  struct Zone {
    const char* zone;
    const char* local;
  };
  // POSIX zone strings count hours west of UTC, so JST-9 is nine hours ahead and 23:30 becomes
  // 08:30 the next day. In the Pacific zone summer time began that same Sunday at 10:00 UTC, hence
  // -07:00 and not -08:00. A zero offset is written as Z.
  for (const Zone& z : {Zone{"JST-9", "2025-03-10T08:30:00.123+09:00"},
                        Zone{"PST8PDT,M3.2.0,M11.1.0", "2025-03-09T16:30:00.123-07:00"},
                        Zone{"IST-5:30", "2025-03-10T05:00:00.123+05:30"}, Zone{"UTC0", "2025-03-09T23:30:00.123Z"}}) {
    SCOPED_TRACE(z.zone);
    testkit::ScopedTimeZone local(z.zone);
    std::string row;
    append_activity_csv_row(row, entry, "2025-03-10");
    // The cut falls at the day passed in. A local time on the same date does not match early,
    // because a T follows its date and not a comma.
    EXPECT_EQ(row.substr(0, row.find(",2025-03-10,")),
              std::string("01J,") + z.local + ",2025-03-09T23:30:00.123456789Z");
  }
}

TEST_F(HistoryCommands, ACancelledDialogWritesNothingAndBadDaysAreRefused) {
  EXPECT_TRUE(desktop.call("export_activity_csv", {{"fromDay", day()}, {"toDay", day()}}).is_result(nullptr));
  EXPECT_EQ(desktop.save_dialog->requests.at(0).suggested_name, "vorn-activity-" + day() + ".csv");
  struct BadRange {
    std::string from;
    std::string to;
  };
  // The ranges fail for different reasons: the end lies before the start, the month and day lack
  // their zeros, and the last is well formed and in order but spans 434 days.
  for (const auto& bad : {BadRange{"2025-03-10", "2025-03-09"}, BadRange{"2025-3-1", "2025-03-09"},
                          BadRange{"2024-01-01", "2025-03-09"}}) {
    SCOPED_TRACE(bad.from + " " + bad.to);
    const Reply refused = desktop.call("export_activity_csv", {{"fromDay", bad.from}, {"toDay", bad.to}});
    EXPECT_EQ(refused.kind, Reply::Kind::Error) << describe(refused);
    EXPECT_EQ(refused.value["code"], "bad_request");
  }
  // Still the one request from the cancelled export: a bad range is refused before a dialog opens.
  EXPECT_EQ(desktop.save_dialog->requests.size(), 1u);
  desktop.save_dialog->answer = std::unexpected("no portal");
  const Reply failed = desktop.call("export_activity_csv", {{"fromDay", day()}, {"toDay", day()}});
  EXPECT_EQ(failed.value["message"], "export: no portal");
}

TEST_F(HistoryCommands, DeletingEmptiesTheListAndKeepsTheSpend) {
  ASSERT_TRUE(testkit::eventually([&] { return ok("list_activity").size() == 3; }));
  EXPECT_EQ(ok("delete_history"), Json::parse(R"({"deleted":3})"));
  EXPECT_TRUE(ok("list_activity").empty());
  // The spend does not come from the listed entries, so today's count stays at 3 after they are
  // gone.
  EXPECT_EQ(ok("get_spend")["today_count"], 3);
}

}  // namespace
}  // namespace vorn::desktop::commands::test
