/*
 * Calls connect_one_tool directly, with no HTTP request, against scripted connectors and a store
 * whose load and save can be made to fail. The connector rewrites the tool's file first and the
 * receipt is filed afterwards, so a late failure has to undo a file already written. The failure
 * table compares file and manifest with copies taken just before the call. The other tests cover
 * the filed receipt, a second connect under a new key, and ids that match no tool.
 */
#include <gtest/gtest.h>

#include "daemon/api/tool_connect.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using core::CoreError;

constexpr char kUserSettings[] = "theme = dark\n";

class ConnectOneTool : public ::testing::Test {
 protected:
  ConnectOneTool() : tools(scripted_tools({"alpha", "beta"}, std::getenv("HOME"))) {
    server.state.connectors = tools.registry;
  }

  ScriptedConnector& alpha() { return tools["alpha"]; }
  // An absent file gives nullopt and an empty one an empty string, so a created file that is
  // merely emptied again, not removed, still shows as a difference.
  std::optional<std::string> file_bytes() {
    if (!fs::exists(alpha().file())) return std::nullopt;
    return testkit::read_file(alpha().file());
  }
  void set_port(std::uint16_t port) {
    server.state.proxy_config->write([&](ProxyConfig& c) { c.port = port; });
  }

  ApiServer server{"vk-first-key-0123456789"};
  ScriptedTools tools;
};

// The store operation a row breaks, separate from the connector's own scripted failure in fail_at.
enum class Break { Nothing, LoadAfterConnect, Save };

struct FailureRow {
  const char* name;
  FailAt fail_at;
  Break store_break;
  bool file_existed;
  bool wired_before;
  IpcError expected;
};

// Whatever step fails, the tool's file is as it was before the call and the
// manifest keeps what it held.
TEST_F(ConnectOneTool, AFailureAtAnyStepLeavesFilesAndManifestAsTheyWere) {
  const std::vector<FailureRow> rows = {
      {"refused before writing", FailAt::ConnectBeforeWrite, Break::Nothing, false, false,
       {IpcErrorCode::Internal, "alpha refuses"}},
      {"fails after rewriting the file", FailAt::ConnectAfterWrite, Break::Nothing, true, false,
       {IpcErrorCode::Internal, "alpha failed after writing"}},
      {"fails after creating the file", FailAt::ConnectAfterWrite, Break::Nothing, false, false,
       {IpcErrorCode::Internal, "alpha failed after writing"}},
      {"manifest unreadable after the connect", FailAt::Nothing, Break::LoadAfterConnect, true, false,
       {IpcErrorCode::ManifestCorrupt, "json: expected value at line 1 column 1"}},
      {"manifest lock busy on a first connect", FailAt::Nothing, Break::Save, false, false,
       {IpcErrorCode::Busy, "resource busy: lock"}},
      {"manifest lock busy on a second connect", FailAt::Nothing, Break::Save, true, true,
       {IpcErrorCode::Busy, "resource busy: lock"}},
      {"second connect fails after writing", FailAt::ConnectAfterWrite, Break::Nothing, true, true,
       {IpcErrorCode::Internal, "alpha failed after writing"}},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so the files, backups, manifest and armed failures of the
    // previous row are cleared first. A receipt left behind would turn a first connect into a
    // second one.
    fs::remove(alpha().file());
    fs::remove_all(server.store().backups_dir());
    server.store().manifest = {};
    server.store().fail_load.reset();
    server.store().fail_save.reset();
    alpha().fail_at = FailAt::Nothing;
    alpha().after_write = nullptr;
    set_port(7878);

    if (row.file_existed) testkit::write_file(alpha().file(), kUserSettings);
    if (row.wired_before) {
      // Runs on port 7878 with nothing armed, so it leaves a valid receipt and snapshot for the
      // failing call to preserve.
      ASSERT_TRUE(connect_one_tool(server.state, "alpha"));
    }
    const auto file_before = file_bytes();
    const manifest::Manifest manifest_before = server.store().manifest;

    set_port(7979);  // a second connect would write different bytes
    alpha().fail_at = row.fail_at;
    if (row.store_break == Break::LoadAfterConnect) {
      // Armed from inside the connector because that loads the manifest itself before it writes.
      // Set any earlier, the failure would strike there and the file would never be touched.
      alpha().after_write = [&] { server.store().fail_load = CoreError::json({"expected value", 1, 1}); };
    }
    // Set only now, since the preparing connect above has to save its receipt.
    if (row.store_break == Break::Save) server.store().fail_save = CoreError::busy("lock");

    const auto outcome = connect_one_tool(server.state, "alpha");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), row.expected);
    EXPECT_EQ(file_bytes(), file_before);
    // Reads the store's field directly, because fail_load may still be armed here.
    EXPECT_EQ(server.store().manifest.tools, manifest_before.tools);
  }
}

TEST_F(ConnectOneTool, FilesTheReceiptUnderTheRequestedId) {
  testkit::write_file(alpha().file(), kUserSettings);
  const auto receipt = connect_one_tool(server.state, "alpha");
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(testkit::read_file(alpha().file()), "route=http://127.0.0.1:7878/t/alpha/v1\n");
  ASSERT_EQ(server.store().manifest.tools.count("alpha"), 1u);
  EXPECT_EQ(server.store().manifest.tools.at("alpha"), *receipt);
  EXPECT_EQ(alpha().last_context->upstream, "https://upstream.test");
  EXPECT_EQ(alpha().last_context->api_key, "vk-first-key-0123456789");
}

TEST_F(ConnectOneTool, ASecondConnectReplacesTheReceiptKeepsTheSnapshotAndSeesTheNewKey) {
  const auto first = connect_one_tool(server.state, "alpha");
  ASSERT_TRUE(first);
  server.state.proxy_config->write([](ProxyConfig& c) { c.api_key = "vk-second-key-0123456789"; });
  const auto second = connect_one_tool(server.state, "alpha");
  ASSERT_TRUE(second);
  // The second connect finds a receipt and reuses its backup_dir. A new snapshot would capture the
  // route line instead of the state before the first connect.
  EXPECT_EQ(server.store().snapshots, 1);
  EXPECT_EQ(second->backup_dir, first->backup_dir);
  EXPECT_EQ(server.store().manifest.tools.size(), 1u);
  EXPECT_EQ(server.store().manifest.tools.at("alpha"), *second);
  EXPECT_EQ(alpha().last_context->api_key, "vk-second-key-0123456789");
}

TEST_F(ConnectOneTool, AnUnknownIdIsNotFoundAndIdsAreCaseSensitive) {
  // An unknown name, a different case and a trailing space: ids must match exactly, and the
  // message repeats them as given.
  for (const char* id : {"nope", "Alpha", "alpha "}) {
    const auto outcome = connect_one_tool(server.state, id);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), (IpcError{IpcErrorCode::ToolNotFound, std::string("no such tool: ") + id}));
  }
  EXPECT_EQ(alpha().connects, 0);
  EXPECT_EQ(server.store().saves, 0);
}

}  // namespace
}  // namespace vorn::daemon::api
