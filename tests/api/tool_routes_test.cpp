/*
 * Sends real HTTP requests to a started server and checks status codes, exact bodies and log
 * lines. The requests reach the same scripted connectors that the tests arrange through tools, so
 * a test sets a failure, makes a call and then looks at files, receipts or counters. Single
 * connects, listing, detection, reset, batches and pause with resume are covered. Log text is
 * collected from before the server starts.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using core::CoreError;
using http::verb;
using nlohmann::json;

class ToolRoutes : public ::testing::Test {
 protected:
  // The ids are given out of order, so a list in id order cannot come from the order of
  // registration.
  ToolRoutes() : tools(scripted_tools({"zeta", "alpha", "beta"}, std::getenv("HOME"))) {
    // Has to precede start, and the registry has to be in the state before requests can arrive.
    // The log capture is a member, so its sink is attached before this body runs.
    set_up_openssl_before_the_pool();
    server.state.connectors = tools.registry;
    server.start();
  }

  // Sends a Content-Type only when asked, which lets a test post valid JSON without the header.
  Reply post(const std::string& target, std::string body = {}, bool json_body = false) {
    Call request{verb::post, target};
    request.body = std::move(body);
    if (json_body) request.headers.emplace_back("Content-Type", "application/json");
    return call(server.port(), request);
  }
  Reply get(const std::string& target) { return call(server.port(), {verb::get, target}); }

  ApiServer server;
  ScriptedTools tools;
  ApiLogCapture logs;
};

TEST_F(ToolRoutes, ConnectAnswersTheReceiptAndLogsTheWiring) {
  const Reply reply = post("/api/tools/alpha/connect");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  EXPECT_EQ(reply.content_type, "application/json");
  const json receipt = json::parse(reply.body);
  EXPECT_EQ(receipt["tool"], "alpha");
  EXPECT_EQ(receipt["proxy_base"], "http://127.0.0.1:7878/t/alpha/v1");
  EXPECT_TRUE(logs.contains("info tool wired via /api/tools/alpha/connect tool=alpha\n")) << logs.text();
}

TEST_F(ToolRoutes, ConnectOfAnUnknownToolIs404AndLogsNothing) {
  const Reply reply = post("/api/tools/Alpha/connect");
  EXPECT_EQ(reply.status, 404u);
  // The registered id is alpha, so the capital letter alone makes it unknown.
  EXPECT_EQ(reply.body, R"({"code":"tool_not_found","message":"no such tool: Alpha"})");
  EXPECT_EQ(logs.text(), "");
}

TEST_F(ToolRoutes, AConnectorThatThrowsLeavesItsFileAndTheStoreUsable) {
  testkit::write_file(tools["alpha"].file(), "mine\n");
  // This script writes the file and then throws, so finding "mine" afterwards means the write was
  // undone.
  tools["alpha"].fail_at = FailAt::ConnectThrows;
  const Reply reply = post("/api/tools/alpha/connect");
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body, R"({"code":"internal","message":"worker task failed: alpha blew up"})");
  EXPECT_EQ(testkit::read_file(tools["alpha"].file()), "mine\n");
  EXPECT_TRUE(wired_ids(server.state).empty());
  // A second connect needs the store again, so it would not succeed if the exception had left the
  // store locked or broken.
  EXPECT_EQ(post("/api/tools/beta/connect").status, 200u);
}

TEST_F(ToolRoutes, ListShowsDetectedToolsInIdOrderWithTheirReceipts) {
  ASSERT_EQ(post("/api/tools/zeta/connect").status, 200u);
  ASSERT_EQ(post("/api/tools/beta/connect").status, 200u);
  // Still begins with "route=" but hashes differently from the receipt, which makes it drifted.
  // Text without that prefix would count as disconnected.
  testkit::write_file(tools["zeta"].file(), "route=elsewhere\n");
  tools["beta"].installed = false;  // wired, but no longer found: no row

  const Reply reply = get("/api/tools");
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json rows = json::parse(reply.body);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "alpha");
  EXPECT_EQ(rows[0]["status"], "unconfigured");
  // Alpha was never connected, so its receipt is an explicit null and its status comes from the
  // connector alone.
  EXPECT_EQ(rows[0]["receipt"], nullptr);
  EXPECT_EQ(rows[0]["descriptor"]["config_path"], tools["alpha"].file().string());
  EXPECT_EQ(rows[1]["id"], "zeta");
  EXPECT_EQ(rows[1]["status"], "drifted");
  EXPECT_EQ(rows[1]["receipt"]["tool"], "zeta");
}

// Each row arms one failure, then calls both routes while it is still in force.
TEST_F(ToolRoutes, ListFailsWholeOnTheFirstFailureWhileDetectCarriesOn) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    unsigned status;
    std::string body;
  };
  // The parse error names the file, whose path depends on HOME, so the expected body is built at
  // run time.
  const std::string beta_file = tools["beta"].file().string();
  const std::vector<Row> rows = {
      {"corrupt manifest", [&] { server.store().fail_load = CoreError::json({"eof", 1, 1}); }, 500,
       R"({"code":"manifest_corrupt","message":"json: eof at line 1 column 1"})"},
      {"a tool file that no longer parses", [&] { tools["beta"].fail_at = FailAt::Status; }, 500,
       R"({"code":"manifest_corrupt","message":"config parse error in )" + beta_file + R"(: expected a line"})"},
      {"a detect that fails", [&] { tools["beta"].fail_at = FailAt::Detect; }, 500,
       R"({"code":"internal","message":"io: cannot look for beta"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.arrange();
    const Reply listed = get("/api/tools");
    EXPECT_EQ(listed.status, row.status);
    EXPECT_EQ(listed.body, row.body);
    const Reply detected = post("/api/tools/detect");
    EXPECT_EQ(detected.status, 200u);
    // With beta's detect failing, alpha and zeta remain, which gives the lower bound of two. The
    // other rows leave detection untouched and can return all three.
    EXPECT_GE(json::parse(detected.body).size(), 2u);
    // Disarms both kinds of failure, since a row does not know what the one before it set.
    server.store().fail_load.reset();
    tools["beta"].fail_at = FailAt::Nothing;
  }
  EXPECT_TRUE(logs.contains("warning detect failed tool=beta error=io: cannot look for beta\n")) << logs.text();
}

TEST_F(ToolRoutes, DetectListsDescriptorsInIdOrder) {
  tools["beta"].installed = false;
  const Reply reply = post("/api/tools/detect");
  ASSERT_EQ(reply.status, 200u);
  const json rows = json::parse(reply.body);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["id"], "alpha");
  EXPECT_EQ(rows[1]["id"], "zeta");
  // No extra paths must come out as an empty array, not as null or a missing key.
  EXPECT_EQ(rows[1]["extra_paths"], json::array());
}

TEST_F(ToolRoutes, ResetAnswersItsSummary) {
  ASSERT_EQ(post("/api/tools/alpha/connect").status, 200u);
  const Reply reply = post("/api/tools/reset");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"disconnected":[{"tool":"alpha","restored_from_backup":true}],"failed":[]})");
}

// The last two rows show that ids are checked in the order given. In alpha, nope, alpha the
// unknown id comes before the repeat and gives 404; in alpha, alpha, nope the repeat comes first
// and gives 400.
TEST_F(ToolRoutes, BatchRefusesBadRequestsBeforeTouchingAnything) {
  struct Row {
    std::string body;
    bool json_type;
    unsigned status;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {R"({"tool_ids":["alpha"]})", false, 400,
       R"({"code":"bad_request","message":"invalid request body: Expected request with `Content-Type: application/json`"})"},
      {R"({"tool_ids":"alpha"})", true, 400,
       R"({"code":"bad_request","message":"invalid request body: Failed to deserialize the JSON body into the target type"})"},
      {R"({"tool_ids":[]})", true, 400,
       R"({"code":"bad_request","message":"tool_ids must contain at least one tool"})"},
      {R"({"tool_ids":["alpha","nope","alpha"]})", true, 404,
       R"({"code":"tool_not_found","message":"no such tool: nope"})"},
      {R"({"tool_ids":["alpha","alpha","nope"]})", true, 400,
       R"({"code":"bad_request","message":"duplicate tool_id in batch: alpha"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const Reply reply = post("/api/tools/connect-batch", row.body, row.json_type);
    EXPECT_EQ(reply.status, row.status);
    EXPECT_EQ(reply.body, row.answer);
  }
  // Even the ids that are valid in these bodies must not have reached their connector.
  EXPECT_EQ(tools["alpha"].connects, 0);
  // A refused batch must not leave a preflight entry behind. The folder itself may be absent, and
  // directory_iterator would throw on that.
  const fs::path vorn = fs::path(std::getenv("HOME")) / ".vorn";
  if (fs::exists(vorn)) {
    for (const auto& entry : fs::directory_iterator(vorn)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("preflight-"));
    }
  }
}

TEST_F(ToolRoutes, ARolledBackBatchIsStill200) {
  // Beta refuses only after alpha was connected, so there is something to roll back.
  tools["beta"].fail_at = FailAt::ConnectBeforeWrite;
  const Reply reply = post("/api/tools/connect-batch", R"({"tool_ids":["alpha","beta"]})", true);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  const json result = json::parse(reply.body);
  EXPECT_EQ(result["installed"], json::array());
  // One object rather than a list: it names the tool that stopped the batch.
  EXPECT_EQ(result["failed"], (json{{"tool", "beta"}, {"reason", "beta refuses"}}));
  EXPECT_EQ(result["rolled_back"], json::array({"alpha"}));
  EXPECT_EQ(result["rollback_failures"], json::array());
  // The preflight folder stays on disk after the rollback, and the answer says where it is.
  EXPECT_TRUE(fs::is_directory(result["preflight_path"].get<std::string>()));
}

TEST_F(ToolRoutes, PauseAndResumeLogTheirCountsAndStatusFollowsTheFile) {
  ASSERT_EQ(post("/api/tools/alpha/connect").status, 200u);
  const Reply paused = post("/api/proxy/pause");
  EXPECT_EQ(paused.status, 200u);
  EXPECT_EQ(json::parse(get("/api/status").body)["paused"], true);
  const Reply resumed = post("/api/proxy/resume");
  EXPECT_EQ(resumed.status, 200u);
  EXPECT_EQ(resumed.body, R"({"connected":["alpha"],"failed":[]})");
  EXPECT_EQ(json::parse(get("/api/status").body)["paused"], false);
  // The counts are numbers of tools: one was connected, so one is disconnected and later connected
  // again.
  EXPECT_TRUE(logs.contains("info routing paused via /api/proxy/pause disconnected=1 failed=0\n")) << logs.text();
  EXPECT_TRUE(logs.contains("info routing resumed via /api/proxy/resume connected=1 failed=0\n"));
  // Resume wires through connect_one_tool, which logs nothing itself.
  EXPECT_EQ(logs.text().find("tool wired via"), logs.text().rfind("tool wired via"));
}

}  // namespace
}  // namespace vorn::daemon::api
