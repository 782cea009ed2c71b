/*
 * Runs disconnect_by_receipt over tools wired through connect_one_tool and checks what is left in
 * the files and the manifest. Receipts whose disconnect worked go away, while failed ones stay and
 * are reported with a reason. The store's load and save failures are armed after wiring, because
 * connecting needs both.
 */
#include <gtest/gtest.h>

#include "daemon/api/tool_connect.hpp"
#include "daemon/api/tool_reset.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using core::CoreError;

class Reset : public ::testing::Test {
 protected:
  Reset() : tools(scripted_tools({"alpha", "beta", "gamma"}, std::getenv("HOME"))) {
    server.state.connectors = tools.registry;
  }

  // Writes the original text before connecting, so that the snapshot holds it and a later
  // disconnect can be checked against it.
  void wire(const std::string& id, const std::string& original) {
    testkit::write_file(tools[id].file(), original);
    ASSERT_TRUE(connect_one_tool(server.state, id));
  }

  ApiServer server;
  ScriptedTools tools;
};

TEST_F(Reset, AFailingMiddleReceiptAndAReceiptWithoutConnectorKeepTheirReceipts) {
  // Wired out of order on purpose: the answer below is expected in id order, alpha before gamma.
  wire("gamma", "g\n");
  wire("alpha", "a\n");
  wire("beta", "b\n");
  server.store().manifest.tools["old-tool"] = receipt_for("old-tool");
  // The scripted disconnect returns before it restores, which is why beta's file still holds its
  // route line at the end.
  tools["beta"].fail_at = FailAt::Disconnect;

  const auto summary = disconnect_by_receipt(server.state);
  ASSERT_TRUE(summary) << summary.error().message;
  EXPECT_EQ(write_json_answer(*summary).body(),
            R"({"disconnected":[{"tool":"alpha","restored_from_backup":true},)"
            R"({"tool":"gamma","restored_from_backup":true}],)"
            R"("failed":[{"tool":"beta","reason":"backup missing for beta"},)"
            R"({"tool":"old-tool","reason":"no connector registered for this manifest entry"}]})");
  EXPECT_EQ(wired_ids(server.state), (std::vector<std::string>{"beta", "old-tool"}));
  EXPECT_EQ(testkit::read_file(tools["alpha"].file()), "a\n");
  EXPECT_EQ(testkit::read_file(tools["gamma"].file()), "g\n");
  EXPECT_EQ(testkit::read_file(tools["beta"].file()), "route=http://127.0.0.1:7878/t/beta/v1\n");
}

TEST_F(Reset, SavesTheManifestReadAfterTheConnectorsRan) {
  wire("alpha", "a\n");
  // A receipt that appears while the connectors run is kept.
  tools["alpha"].on_disconnect = [&] { server.store().manifest.tools["beta"] = receipt_for("beta"); };
  const auto summary = disconnect_by_receipt(server.state);
  ASSERT_TRUE(summary);
  // Saving the copy loaded before the connectors ran would drop beta. Only alpha, which was
  // disconnected, may go.
  EXPECT_EQ(wired_ids(server.state), std::vector<std::string>{"beta"});
}

TEST_F(Reset, AnEmptyManifestIsSavedAnyway) {
  const auto summary = disconnect_by_receipt(server.state);
  ASSERT_TRUE(summary);
  EXPECT_TRUE(summary->disconnected.empty());
  EXPECT_TRUE(summary->failed.empty());
  EXPECT_EQ(server.store().saves, 1);
}

TEST_F(Reset, AnUnreadableManifestFailsBeforeAnyConnectorRuns) {
  wire("alpha", "a\n");
  // Armed after wire, whose connect loads the manifest itself.
  server.store().fail_load = CoreError::json({"trailing characters", 3, 7});
  const auto summary = disconnect_by_receipt(server.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error(),
            (IpcError{IpcErrorCode::ManifestCorrupt, "json: trailing characters at line 3 column 7"}));
  EXPECT_EQ(tools["alpha"].disconnects, 0);
}

TEST_F(Reset, AFailedSaveKeepsEveryReceipt) {
  wire("alpha", "a\n");
  server.store().fail_save = CoreError::busy("lock");
  const auto summary = disconnect_by_receipt(server.state);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().code, IpcErrorCode::Busy);
  // The receipt outlives the restored file. Alpha's text is "a\n" again, without a route line, so
  // a status call with this receipt would give Disconnected.
  EXPECT_EQ(wired_ids(server.state), std::vector<std::string>{"alpha"});
  EXPECT_EQ(testkit::read_file(tools["alpha"].file()), "a\n");  // the connector already ran
}

}  // namespace
}  // namespace vorn::daemon::api
