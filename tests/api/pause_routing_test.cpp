/*
 * Checks the text of paused.json and the pause and resume steps built on it, calling the blocking
 * functions directly on server.state without starting the server. Pause reads the manifest, writes
 * the list of wired tools, and then unwires them one by one. Resume wires what is listed, then
 * deletes the list or cuts it down to the ids that failed. The list must be on disk before the
 * first tool is unwired, because afterwards the manifest no longer tells which tools to bring
 * back.
 */
#include <regex>

#include <gtest/gtest.h>

#include "daemon/api/pause_routing.hpp"
#include "daemon/api/pause_state.hpp"
#include "daemon/api/tool_connect.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;
using core::CoreError;
using Ids = std::vector<std::string>;

core::UtcTime at(std::chrono::nanoseconds since_second) {
  return core::parse_rfc3339("2024-05-01T12:00:00Z").value() + since_second;
}

TEST(PausedStateFile, RendersTheExactForm) {
  struct Row {
    Ids ids;
    core::UtcTime when;
    std::string bytes;
  };
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that hold the value: 250ms gives .250,
  // 1500us gives .001500 and 7ns gives .000000007. An empty list stays on one line, and the text
  // ends without a newline.
  const std::vector<Row> rows = {
      {{}, at(0ns), "{\n  \"tool_ids\": [],\n  \"paused_at\": \"2024-05-01T12:00:00+00:00\"\n}"},
      {{"codex", "cursor"}, at(250ms),
       "{\n  \"tool_ids\": [\n    \"codex\",\n    \"cursor\"\n  ],\n"
       "  \"paused_at\": \"2024-05-01T12:00:00.250+00:00\"\n}"},
      {{"zed"}, at(1500us), "{\n  \"tool_ids\": [\n    \"zed\"\n  ],\n  \"paused_at\": \"2024-05-01T12:00:00.001500+00:00\"\n}"},
      {{}, at(7ns), "{\n  \"tool_ids\": [],\n  \"paused_at\": \"2024-05-01T12:00:00.000000007+00:00\"\n}"},
  };
  for (const Row& row : rows) EXPECT_EQ(render_paused_state(row.ids, row.when), row.bytes);
}

TEST(PausedStateFile, ReadsAnObjectWithBothMembersInAnyOrder) {
  struct Row {
    const char* text;
    std::optional<Ids> ids;
  };
  // Rows without ids must be refused. Unknown members are ignored even when repeated, but a
  // repeated tool_ids is an error. paused_at has to be a string, though not a valid time: "x"
  // passes and null does not.
  const std::vector<Row> rows = {
      {R"({"tool_ids":["a","b"],"paused_at":"x"})", Ids{"a", "b"}},
      {R"({"other":1,"paused_at":"x","tool_ids":[],"other":2})", Ids{}},
      {R"({"tool_ids":"a","paused_at":"x"})", std::nullopt},
      {R"({"tool_ids":["a",1],"paused_at":"x"})", std::nullopt},
      {R"({"tool_ids":["a"]})", std::nullopt},
      {R"({"tool_ids":["a"],"paused_at":null})", std::nullopt},
      {R"({"tool_ids":["a"],"tool_ids":["b"],"paused_at":"x"})", std::nullopt},
      {R"([["a"],"x"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = parse_paused_state(row.text);
    ASSERT_EQ(parsed.has_value(), row.ids.has_value()) << (parsed ? "" : parsed.error());
    if (parsed) {
      EXPECT_EQ(parsed->tool_ids, *row.ids);
    }
  }
}

class PauseResume : public ::testing::Test {
 protected:
  // Tool files and paused.json both live under HOME. Each tool file gets known contents first, so
  // that a test can tell a restored file from a wired one.
  PauseResume() : tools(scripted_tools({"alpha", "beta", "gamma"}, std::getenv("HOME"))) {
    server.state.connectors = tools.registry;
    for (ScriptedConnector* tool : tools.tools) testkit::write_file(tool->file(), original(tool->id()));
  }

  static std::string original(const std::string& id) { return "original " + id + "\n"; }
  static std::string wired(const std::string& id) { return "route=http://127.0.0.1:7878/t/" + id + "/v1\n"; }
  std::string file_of(const std::string& id) { return testkit::read_file(tools[id].file()); }
  fs::path paused_file() const { return fs::path(std::getenv("HOME")) / ".vorn" / "paused.json"; }
  // A failed ASSERT leaves just this helper, not the test that called it, so the test goes on with
  // the tool unwired.
  void wire(const std::string& id) { ASSERT_TRUE(connect_one_tool(server.state, id)); }

  // paused.json with its time stamp checked (RFC 3339, "+00:00", within the
  // last minute) and masked.
  std::string paused_bytes() {
    const std::string bytes = testkit::read_file(paused_file());
    // The raw string needs its own delimiter because the pattern itself contains a parenthesis
    // followed by a quote.
    static const std::regex stamp(
        R"re("paused_at": "(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")re");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(bytes, match, stamp)) << bytes;
    // EXPECT_TRUE does not stop on a failed search, so there may be no group to read here.
    if (!match.empty()) {
      const auto when = core::parse_rfc3339(match[1].str());
      EXPECT_TRUE(when && core::utc_now() - *when < 60s);
    }
    return std::regex_replace(bytes, stamp, R"("paused_at": "<stamp>")");
  }
  static std::string listing(const Ids& ids) {
    if (ids.empty()) return "{\n  \"tool_ids\": [],\n  \"paused_at\": \"<stamp>\"\n}";
    std::string out = "{\n  \"tool_ids\": [\n";
    for (std::size_t k = 0; k < ids.size(); ++k) out += "    \"" + ids[k] + "\"" + (k + 1 < ids.size() ? ",\n" : "\n");
    return out + "  ],\n  \"paused_at\": \"<stamp>\"\n}";
  }

  ApiServer server;
  ScriptedTools tools;
  ApiLogCapture logs;
};

// Being paused is marked by the file's presence, not by its contents: with nothing wired an empty
// list is still written, and resume deletes it.
TEST_F(PauseResume, NotPausedPauseWithNothingWiredWritesAnEmptyPrivateList) {
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_TRUE(summary->disconnected.empty());
  EXPECT_TRUE(summary->failed.empty());
  EXPECT_EQ(paused_bytes(), listing({}));
  EXPECT_EQ(testkit::file_mode(paused_file()), 0600u);

  const auto resumed = resume_routing_blocking(server.state);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->connected.empty());
  EXPECT_TRUE(resumed->failed.empty());
  EXPECT_FALSE(fs::exists(paused_file()));
}

TEST_F(PauseResume, PauseUnwiresEveryWiredToolAfterListingIt) {
  wire("beta");
  wire("alpha");
  std::string listed_while_unwiring;
  // alpha is unwired first, although beta was wired first. Finding beta in the list at this moment
  // therefore shows that the whole list was written before any unwiring, so an interrupted pause
  // would still know both tools.
  tools["alpha"].on_disconnect = [&] { listed_while_unwiring = testkit::read_file(paused_file()); };
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_TRUE(summary);
  EXPECT_EQ(write_json_answer(*summary).body(),
            R"({"disconnected":[{"tool":"alpha","restored_from_backup":true},)"
            R"({"tool":"beta","restored_from_backup":true}],"failed":[]})");
  EXPECT_EQ(paused_bytes(), listing({"alpha", "beta"}));
  EXPECT_NE(listed_while_unwiring.find("\"beta\""), std::string::npos);
  EXPECT_EQ(file_of("alpha"), original("alpha"));
  EXPECT_EQ(file_of("beta"), original("beta"));
  EXPECT_TRUE(wired_ids(server.state).empty());
}

TEST_F(PauseResume, PausedPauseAddsToolsWiredMeanwhile) {
  wire("gamma");
  ASSERT_TRUE(pause_routing_blocking(server.state));
  const std::string first = testkit::read_file(paused_file());
  wire("alpha");
  std::this_thread::sleep_for(2ms);
  // gamma is already unwired and gone from the manifest, so it survives in the earlier list alone.
  // The second pause has to merge that list with the newly wired alpha, or gamma would never be
  // resumed.
  ASSERT_TRUE(pause_routing_blocking(server.state));
  EXPECT_EQ(paused_bytes(), listing({"alpha", "gamma"}));
  EXPECT_NE(testkit::read_file(paused_file()), first);  // a new paused_at
}

TEST_F(PauseResume, NotPausedResumeAnswersEmptyAndWritesNothing) {
  const auto resumed = resume_routing_blocking(server.state);
  ASSERT_TRUE(resumed);
  EXPECT_TRUE(resumed->connected.empty());
  EXPECT_FALSE(fs::exists(paused_file()));
}

TEST_F(PauseResume, ResumeWiresTheListedToolsAndDeletesTheList) {
  wire("alpha");
  wire("gamma");
  ASSERT_TRUE(pause_routing_blocking(server.state));
  const auto resumed = resume_routing_blocking(server.state);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->connected, (Ids{"alpha", "gamma"}));
  EXPECT_TRUE(resumed->failed.empty());
  EXPECT_FALSE(fs::exists(paused_file()));
  EXPECT_EQ(wired_ids(server.state), (Ids{"alpha", "gamma"}));
  EXPECT_EQ(file_of("alpha"), wired("alpha"));
}

TEST_F(PauseResume, APartialResumeKeepsOnlyTheFailedIdsInFileOrder) {
  // The ids are deliberately unsorted. Resume follows this order and goes on after a failure, so
  // alpha is wired although beta before it refused. The failed beta and gone stay in that order,
  // and "then" gives way to a current time stamp, which paused_bytes() checks.
  testkit::write_file(paused_file(), R"({"paused_at":"then","tool_ids":["gamma","beta","alpha","gone"]})");
  tools["beta"].fail_at = FailAt::ConnectBeforeWrite;
  const auto resumed = resume_routing_blocking(server.state);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(write_json_answer(*resumed).body(),
            R"({"connected":["gamma","alpha"],"failed":[{"tool":"beta","reason":"beta refuses"},)"
            R"({"tool":"gone","reason":"no connector registered for this tool"}]})");
  EXPECT_EQ(paused_bytes(), listing({"beta", "gone"}));
  EXPECT_EQ(testkit::file_mode(paused_file()), 0600u);
  EXPECT_EQ(wired_ids(server.state), (Ids{"alpha", "gamma"}));
}

TEST_F(PauseResume, AToolThatCannotBeUnwiredStaysWiredButListed) {
  wire("alpha");
  wire("beta");
  // One refusal does not stop the pause: beta is still unwired. alpha stays in the list, which was
  // written beforehand, and the later resume reports it as connected although it was never
  // unwired.
  tools["alpha"].fail_at = FailAt::Disconnect;
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->failed.size(), 1u);
  EXPECT_EQ(summary->failed[0].reason, "backup missing for alpha");
  EXPECT_EQ(paused_bytes(), listing({"alpha", "beta"}));
  EXPECT_EQ(wired_ids(server.state), Ids{"alpha"});

  tools["alpha"].fail_at = FailAt::Nothing;
  const auto resumed = resume_routing_blocking(server.state);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->connected, (Ids{"alpha", "beta"}));
  EXPECT_FALSE(fs::exists(paused_file()));
}

TEST_F(PauseResume, AReceiptWithoutConnectorKeepsRoutingPaused) {
  server.store().manifest.tools["old-tool"] = receipt_for("old-tool");
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_TRUE(summary);
  ASSERT_EQ(summary->failed.size(), 1u);
  EXPECT_EQ(summary->failed[0].reason, "no connector registered for this manifest entry");
  EXPECT_EQ(paused_bytes(), listing({"old-tool"}));
  // Resume cannot wire an id that has no connector, so the list is kept and routing stays paused.
  // The second round shows that repeating it changes nothing.
  for (int round = 0; round < 2; ++round) {
    const auto resumed = resume_routing_blocking(server.state);
    ASSERT_TRUE(resumed);
    ASSERT_EQ(resumed->failed.size(), 1u);
    EXPECT_EQ(resumed->failed[0].reason, "no connector registered for this tool");
    EXPECT_EQ(paused_bytes(), listing({"old-tool"}));
  }
}

TEST_F(PauseResume, AnUnparseableListIsClearedAndMeansNotPaused) {
  // An unreadable list is no error to the caller: resume deletes it, answers with empty lists and
  // tries no connect.
  for (const char* bad : {R"({"tool_ids":"alpha","paused_at":"x"})", "not json"}) {
    SCOPED_TRACE(bad);
    testkit::write_file(paused_file(), bad);
    const auto resumed = resume_routing_blocking(server.state);
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(resumed->connected.empty());
    EXPECT_TRUE(resumed->failed.empty());
    EXPECT_FALSE(fs::exists(paused_file()));
    EXPECT_EQ(tools["alpha"].connects, 0);
  }
  EXPECT_TRUE(logs.contains("warning paused.json is unparseable; clearing it and treating as not paused error="));
}

TEST_F(PauseResume, AnUnparseableListIsReplacedByPause) {
  wire("beta");
  // A broken list contributes no ids, so the new one holds just what the manifest says is wired.
  testkit::write_file(paused_file(), "[1,2");
  ASSERT_TRUE(pause_routing_blocking(server.state));
  EXPECT_EQ(paused_bytes(), listing({"beta"}));
}

TEST_F(PauseResume, PauseUnwiresNothingWhenTheListCannotBeWritten) {
  wire("alpha");
  // A directory with something in it stands where the file belongs, so the list can neither be
  // written there nor renamed into place. Pause must give up before touching alpha.
  fs::create_directories(paused_file() / "in-the-way");
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().code, IpcErrorCode::Internal);
  EXPECT_EQ(tools["alpha"].disconnects, 0);
  EXPECT_EQ(wired_ids(server.state), Ids{"alpha"});
}

TEST_F(PauseResume, PauseWritesNothingWhenTheManifestCannotBeRead) {
  // The manifest is read before the list is written. A file left behind here would make routing
  // count as paused though nothing was unwired.
  server.store().fail_load = CoreError::json({"eof", 1, 1});
  const auto summary = pause_routing_blocking(server.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().code, IpcErrorCode::ManifestCorrupt);
  EXPECT_FALSE(fs::exists(paused_file()));
}

}  // namespace
}  // namespace vorn::daemon::api
