/*
 * Wires several scripted tools in one batch and checks what is left behind when a step fails. A
 * batch first copies the tools' files to a preflight folder, then installs in request order, and
 * on a failure undoes the tools it had reached, last first. Tests make a step fail through a
 * connector's fail_at and hooks or through the fake store's fail_save and fail_load, then compare
 * the result, the files, the receipts and the log. A tool that fails is reported inside a result;
 * a failed preflight is an error, since no tool was touched.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "connectors/preflight.hpp"
#include "daemon/api/batch_connect.hpp"
#include "daemon/api/tool_connect.hpp"
#include "tests/api/api_fixture.hpp"
#include "tests/api/tool_scripted_connector.hpp"

namespace vorn::daemon::api {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using core::CoreError;
using Ids = std::vector<std::string>;

TEST(BatchValidation, ChecksInOrderEmptyThenSizeThenUnknownBeforeRepeated) {
  testkit::ScratchHome home;
  Ids many;
  for (int k = 0; k < 33; ++k) many.push_back(fmt::format("tool-{:02}", k));
  // All 33 ids, tool-00 to tool-32, are registered, so the long list can only be refused for its
  // size.
  const auto tools = scripted_tools(many, home.home());
  // Leaves 32 ids, the largest size accepted; the push below makes it 33 again.
  many.pop_back();
  const Ids thirty_two = many;
  many.push_back("tool-32");

  struct Row {
    Ids ids;
    std::optional<IpcError> expected;
  };
  // Ids are judged one at a time in request order, so the first offending position decides. With
  // "tool-01", "nope", "tool-01" the unknown id is met first; with "tool-01", "tool-01", "nope"
  // the repeat is. Ids are case-sensitive, so "Tool-01" is unknown and not a repeat.
  const std::vector<Row> rows = {
      {{}, IpcError{IpcErrorCode::BadRequest, "tool_ids must contain at least one tool"}},
      {thirty_two, std::nullopt},
      {many, IpcError{IpcErrorCode::BadRequest, "tool_ids exceeds 32 (got 33)"}},
      {{"tool-01", "nope", "tool-01"}, IpcError{IpcErrorCode::ToolNotFound, "no such tool: nope"}},
      {{"tool-01", "tool-01", "nope"}, IpcError{IpcErrorCode::BadRequest, "duplicate tool_id in batch: tool-01"}},
      {{"tool-01", "Tool-01"}, IpcError{IpcErrorCode::ToolNotFound, "no such tool: Tool-01"}},
      {{"tool-03", "tool-01", "tool-02"}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ids.size());
    const auto checked = validate_batch(*tools.registry, row.ids);
    if (row.expected) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *row.expected);
    } else {
      ASSERT_TRUE(checked);
      EXPECT_EQ(*checked, row.ids);  // request order kept
    }
  }
}

// Three scripted tools, each with a file of known text under the scratch home, so a rollback can
// be checked against the exact original.
class Batch : public ::testing::Test {
 protected:
  // The server is declared before the tools because its scratch home must be in place when HOME is
  // read here.
  Batch() : tools(scripted_tools({"alpha", "beta", "gamma"}, std::getenv("HOME"))) {
    server.state.connectors = tools.registry;
    for (ScriptedConnector* tool : tools.tools) {
      testkit::write_file(tool->file(), "original " + tool->id() + "\n");
      // Records the real order of the undo calls, apart from the order the result reports.
      tool->on_disconnect = [this, tool] { disconnect_order.push_back(tool->id()); };
    }
  }

  std::string file_of(const std::string& id) { return testkit::read_file(tools[id].file()); }
  std::string original(const std::string& id) { return "original " + id + "\n"; }
  // For batches expected to yield a result, even one with a failed tool. An error is recorded as a
  // test failure and an empty result returned, so the caller goes on with empty lists.
  ipc::ConnectBatchResult run(const Ids& ids) {
    auto result = connect_batch_blocking(server.state, ids);
    EXPECT_TRUE(result) << result.error().message;
    return result ? *result : ipc::ConnectBatchResult{};
  }
  static bool marker_in(const fs::path& folder) { return fs::exists(folder / connectors::kBatchMarkerName); }

  ApiServer server;
  ScriptedTools tools;
  Ids disconnect_order;
  ApiLogCapture logs;
};

TEST_F(Batch, WiresEveryToolInRequestOrderAndClearsTheMarker) {
  // Stays empty if the hook never runs, which the check below tells apart from a hook that found
  // no marker.
  std::optional<bool> marker_during_install;
  // Runs while the second tool is being installed. The scan for orphaned batches finds exactly one
  // then, so the marker is on disk during the installs and a batch cut off there could be found
  // later.
  tools["beta"].after_write = [&] {
    auto pending = connectors::scan_orphan_batches();
    marker_during_install = pending && pending->size() == 1;
  };
  const ipc::ConnectBatchResult result = run({"gamma", "beta"});
  ASSERT_EQ(result.installed.size(), 2u);
  EXPECT_EQ(result.installed[0].tool, "gamma");
  EXPECT_EQ(result.installed[1].tool, "beta");
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(result.rolled_back.empty());
  EXPECT_TRUE(result.rollback_failures.empty());
  // The request was gamma, beta: installed keeps that order, while wired_ids gives the ids sorted.
  EXPECT_EQ(wired_ids(server.state), (Ids{"beta", "gamma"}));

  EXPECT_EQ(marker_during_install, true);
  EXPECT_FALSE(marker_in(result.preflight_path));
  // The preflight copies stay for manual recovery.
  EXPECT_EQ(testkit::read_file(result.preflight_path / "gamma" / "0-gamma.conf"), original("gamma"));
  EXPECT_EQ(testkit::read_file(result.preflight_path / "beta" / "0-beta.conf"), original("beta"));
  EXPECT_TRUE(logs.contains(fmt::format("info batch install succeeded count=2 preflight={}",
                                        result.preflight_path.string())));
}

TEST_F(Batch, TheFirstToolFailingLeavesNothingToRollBack) {
  tools["alpha"].fail_at = FailAt::ConnectBeforeWrite;
  const ipc::ConnectBatchResult result = run({"alpha", "beta"});
  EXPECT_TRUE(result.installed.empty());
  ASSERT_TRUE(result.failed);
  EXPECT_EQ(result.failed->tool, "alpha");
  EXPECT_EQ(result.failed->reason, "alpha refuses");
  EXPECT_TRUE(result.rolled_back.empty());
  EXPECT_TRUE(result.rollback_failures.empty());
  // The batch stops at the first failure, so later tools are never tried.
  EXPECT_EQ(tools["beta"].connects, 0);
  EXPECT_FALSE(marker_in(result.preflight_path));
  EXPECT_TRUE(logs.contains(fmt::format("info batch install failed — rolled back tool=alpha rolled_back=0 "
                                        "rollback_failures=0 preflight={}",
                                        result.preflight_path.string())));
}

TEST_F(Batch, AFailingThirdToolRollsTheOthersBackLastFirst) {
  tools["gamma"].fail_at = FailAt::ConnectBeforeWrite;
  const ipc::ConnectBatchResult result = run({"alpha", "beta", "gamma"});
  EXPECT_TRUE(result.installed.empty());
  EXPECT_EQ(result.failed->tool, "gamma");
  EXPECT_EQ(result.rolled_back, (Ids{"beta", "alpha"}));
  // The reported order and the order of the disconnect calls are checked separately; both must be
  // the reverse of the installs.
  EXPECT_EQ(disconnect_order, (Ids{"beta", "alpha"}));
  EXPECT_TRUE(wired_ids(server.state).empty());
  for (const char* id : {"alpha", "beta", "gamma"}) EXPECT_EQ(file_of(id), original(id)) << id;
  EXPECT_FALSE(marker_in(result.preflight_path));
  // Only the marker goes after a rollback; the folder with the copies stays.
  EXPECT_TRUE(fs::is_directory(result.preflight_path));
}

// A rollback undoes what the batch did and no more: a tool wired before it
// keeps its file (here edited by the user since), the file's mode and its
// receipt; a tool the batch wired first is unwired.
TEST_F(Batch, AToolWiredBeforeTheBatchIsLeftAsItWasAfterARollback) {
  ASSERT_TRUE(connect_one_tool(server.state, "alpha"));
  const fs::path alpha = tools["alpha"].file();
  // The file now matches neither its original text nor what wiring writes, so only a restore to
  // the moment before the batch can bring it back.
  const std::string edited = file_of("alpha") + "user=1\n";
  testkit::write_file(alpha, edited);
  ASSERT_EQ(::chmod(alpha.c_str(), 0640), 0);
  const manifest::InstallReceipt earlier = server.store().load()->tools.at("alpha");
  tools["alpha"].holds_secret = true;  // wiring again would leave the file 0600
  tools["beta"].fail_at = FailAt::ConnectBeforeWrite;

  // alpha stands in the middle, between a tool wired for the first time and the one that fails, so
  // a single rollback has to handle both kinds.
  const ipc::ConnectBatchResult result = run({"gamma", "alpha", "beta"});
  EXPECT_EQ(result.failed->tool, "beta");
  EXPECT_EQ(result.rolled_back, (Ids{"alpha", "gamma"}));
  EXPECT_TRUE(result.rollback_failures.empty());
  // One connect came from the wiring above and one from the batch. The rollback must not call
  // disconnect, which would bring back the original text and lose the user's edit.
  EXPECT_EQ(tools["alpha"].connects, 2);
  EXPECT_EQ(tools["alpha"].disconnects, 0);
  EXPECT_EQ(file_of("alpha"), edited);
  EXPECT_EQ(fs::status(alpha).permissions(), fs::perms(0640));
  EXPECT_EQ(server.store().load()->tools.at("alpha"), earlier);
  EXPECT_EQ(wired_ids(server.state), Ids{"alpha"});
  EXPECT_EQ(file_of("gamma"), original("gamma"));
}

// A batch that succeeds keeps the new wiring of a tool wired before it.
TEST_F(Batch, AToolWiredBeforeASuccessfulBatchKeepsItsNewWiring) {
  ASSERT_TRUE(connect_one_tool(server.state, "alpha"));
  // Drops the earlier wiring from the file, so the "route=" checked below can only come from the
  // batch.
  testkit::write_file(tools["alpha"].file(), "user=1\n");
  const ipc::ConnectBatchResult result = run({"alpha", "beta"});
  ASSERT_FALSE(result.failed);
  EXPECT_TRUE(file_of("alpha").starts_with("route=")) << file_of("alpha");
  EXPECT_EQ(server.store().load()->tools.at("alpha"), result.installed[0]);
}

TEST_F(Batch, AFailedSaveAfterAnInstallRollsThatToolBackToo) {
  // Saving starts to fail only once beta's file is written, so alpha's receipt is already stored
  // and beta's is not.
  tools["beta"].after_write = [&] { server.store().fail_save = CoreError::busy("lock"); };
  // This replaces the fixture's hook, so it records the order itself. It also lets saves work
  // again, since the rollback has to write the manifest to drop alpha's receipt.
  tools["beta"].on_disconnect = [&] {
    disconnect_order.push_back("beta");
    server.store().fail_save.reset();
  };
  const ipc::ConnectBatchResult result = run({"alpha", "beta", "gamma"});
  EXPECT_EQ(result.failed->tool, "beta");
  EXPECT_EQ(result.failed->reason, "manifest write after install: resource busy: lock");
  // beta is undone too: its file had been changed although its receipt never reached the manifest.
  EXPECT_EQ(result.rolled_back, (Ids{"beta", "alpha"}));
  EXPECT_EQ(tools["gamma"].connects, 0);
  EXPECT_TRUE(wired_ids(server.state).empty());
  EXPECT_EQ(file_of("alpha"), original("alpha"));
  EXPECT_EQ(file_of("beta"), original("beta"));
}

TEST_F(Batch, AFailedManifestReadAfterAnInstallIsNamedAsSuch) {
  tools["alpha"].after_write = [&] { server.store().fail_load = CoreError::json({"eof", 1, 2}); };
  tools["alpha"].on_disconnect = [&] { server.store().fail_load.reset(); };
  const ipc::ConnectBatchResult result = run({"alpha", "beta"});
  EXPECT_EQ(result.failed->reason, "manifest read after install: json: eof at line 1 column 2");
  EXPECT_EQ(result.rolled_back, Ids{"alpha"});
  EXPECT_EQ(file_of("alpha"), original("alpha"));
}

// A tool whose unwiring fails keeps its receipt: its file may still point at
// the daemon, and the receipt is what lets a later disconnect undo that.
TEST_F(Batch, AFailedUninstallKeepsTheReceiptAndIsReportedAlone) {
  // gamma's failure starts the rollback, which undoes beta and then fails on alpha. Each tool is
  // listed in one place only: rolled_back or rollback_failures.
  tools["alpha"].fail_at = FailAt::Disconnect;
  tools["gamma"].fail_at = FailAt::ConnectBeforeWrite;
  const ipc::ConnectBatchResult result = run({"alpha", "beta", "gamma"});
  EXPECT_EQ(result.rolled_back, Ids{"beta"});
  ASSERT_EQ(result.rollback_failures.size(), 1u);
  EXPECT_EQ(result.rollback_failures[0].tool, "alpha");
  EXPECT_EQ(result.rollback_failures[0].reason, "uninstall: backup missing for alpha");
  EXPECT_EQ(wired_ids(server.state), Ids{"alpha"});
  EXPECT_EQ(file_of("beta"), original("beta"));
  EXPECT_TRUE(logs.contains("warning batch rollback: uninstall failed tool=alpha error=backup missing for alpha"));
  EXPECT_TRUE(logs.contains("rolled_back=1 rollback_failures=1"));
}

TEST_F(Batch, AFailedStripIsReportedWithItsStep) {
  tools["beta"].fail_at = FailAt::ConnectBeforeWrite;
  // The disconnect itself works and puts the file back; the save that should drop the receipt then
  // fails. The file is the original again while alpha still counts as wired.
  tools["alpha"].on_disconnect = [&] { server.store().fail_save = CoreError::busy("lock"); };
  const ipc::ConnectBatchResult result = run({"alpha", "beta"});
  ASSERT_EQ(result.rollback_failures.size(), 1u);
  EXPECT_EQ(result.rollback_failures[0].reason, "manifest write during rollback: resource busy: lock");
  EXPECT_EQ(file_of("alpha"), original("alpha"));
  EXPECT_TRUE(logs.contains("warning batch rollback: manifest strip failed tool=alpha "
                            "reason=manifest write during rollback: resource busy: lock"));

  server.store().fail_save.reset();
  // Unwired again by hand, so the next batch wires it anew.
  manifest::Manifest manifest = *server.store().load();
  // With its receipt left in, alpha would count as wired before the next batch. Its rollback would
  // then restore the file without a disconnect, and the hook set below would not run.
  manifest.tools.erase("alpha");
  ASSERT_TRUE(server.store().save(manifest));
  tools["alpha"].on_disconnect = [&] { server.store().fail_load = CoreError::json({"eof", 1, 1}); };
  const ipc::ConnectBatchResult again = run({"alpha", "beta"});
  ASSERT_EQ(again.rollback_failures.size(), 1u);
  EXPECT_EQ(again.rollback_failures[0].reason, "manifest read during rollback: json: eof at line 1 column 1");
}

TEST_F(Batch, AFailedPreflightCopyIsAnErrorAndTouchesNoTool) {
  // A FIFO is no file the copy can take.
  fs::remove(tools["beta"].file());
  ASSERT_EQ(::mkfifo(tools["beta"].file().c_str(), 0600), 0);
  // Called directly, because run expects a result. alpha comes first and can be copied, yet it is
  // never connected: all copies are made before the first install.
  const auto result = connect_batch_blocking(server.state, {"alpha", "beta"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, IpcErrorCode::Internal);
  EXPECT_TRUE(result.error().message.starts_with("io: ")) << result.error().message;
  EXPECT_EQ(tools["alpha"].connects, 0);
  // The failed preflight must leave no marker, or a later scan would take it for an interrupted
  // batch.
  EXPECT_TRUE(connectors::scan_orphan_batches()->empty());
}

}  // namespace
}  // namespace vorn::daemon::api
