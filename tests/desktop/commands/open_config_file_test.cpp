// open_config_file against a stand-in daemon serving the tool list, with a
// recording file manager: which path is chosen and when nothing is shown.
#include <gtest/gtest.h>

#include "ipc/tool_records.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::commands {
namespace {

using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

class OpenConfigFile : public ::testing::Test {
 protected:
  // Members are already built here, so the paths are set. The file for "spaced" is left to the
  // test that needs it, and gone.json is never written.
  OpenConfigFile() {
    testkit::write_file(descriptor_file, "{}");
    testkit::write_file(receipt_file, "{}");
    fs::create_directories(folder);
    daemon.reply_always(testkit::FakeReply::json(200, ipc::to_json(tools())));
  }

  // The rows cover the sources of a path: a descriptor and a receipt that name different files, a
  // receipt alone, and neither. The other three have a descriptor whose path is missing, is a
  // folder, or has spaces and quotes in its name.
  std::vector<ipc::ToolWiring> tools() const {
    return {
        {descriptor("both", descriptor_file), "both", ipc::ToolStatus::Routed, receipt("both", receipt_file)},
        {std::nullopt, "receipt-only", ipc::ToolStatus::Orphaned, receipt("receipt-only", receipt_file)},
        {std::nullopt, "neither", ipc::ToolStatus::Unconfigured, std::nullopt},
        {descriptor("deleted", files.path() / "gone.json"), "deleted", ipc::ToolStatus::Unconfigured, std::nullopt},
        {descriptor("folder", folder), "folder", ipc::ToolStatus::Unconfigured, std::nullopt},
        {descriptor("spaced", spaced_file), "spaced", ipc::ToolStatus::Unconfigured, std::nullopt},
    };
  }

  static ipc::ToolDescriptor descriptor(std::string id, fs::path path) {
    return {std::move(id), "Tool", std::nullopt, std::move(path), {}};
  }
  static manifest::InstallReceipt receipt(std::string id, fs::path path) {
    return {std::move(id), "hash", std::move(path), "/backups", "http://127.0.0.1:7878", core::UtcTime{}};
  }

  Reply call(const nlohmann::json& payload) { return harness.call("open_config_file", payload); }

  // Order matters: the paths are made from the temporary folder, and the harness needs the address
  // of a running daemon.
  testkit::ScratchHome home;
  testkit::TempDir files;
  fs::path descriptor_file = files.path() / "descriptor.json";
  fs::path receipt_file = files.path() / "receipt.toml";
  fs::path folder = files.path() / "a folder";
  fs::path spaced_file = files.path() / "my \"tool\" config.json";
  testkit::FakeUpstream daemon;
  Harness harness{{client::IpcClient({daemon.base_url()})}};
};

TEST_F(OpenConfigFile, ChoosesThePathAndChecksItIsAFile) {
  testkit::write_file(spaced_file, "{}");
  struct Row {
    const char* tool;
    Json error;                 // null when the file is shown
    std::optional<fs::path> shown;
  };
  // The descriptor's path wins when a receipt names another. A folder exists on disk but is not a
  // file, so it gets the same message as a deleted one. Ids are matched with their case, so "Both"
  // is unknown although "both" is listed.
  const Row rows[] = {
      {"both", nullptr, descriptor_file},
      {"receipt-only", nullptr, receipt_file},
      {"spaced", nullptr, spaced_file},
      {"neither", {{"code", "internal"}, {"message", "no config path for this tool"}}, std::nullopt},
      {"deleted", {{"code", "internal"}, {"message", "config file not found on disk"}}, std::nullopt},
      {"folder", {{"code", "internal"}, {"message", "config file not found on disk"}}, std::nullopt},
      {"Both", {{"code", "tool_not_found"}, {"message", "unknown tool Both"}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    // The recorder keeps adding to its list, so a path from an earlier row would otherwise count
    // against this one.
    harness.files->revealed.clear();
    const Reply reply = call({{"toolId", row.tool}});
    if (row.shown) {
      EXPECT_TRUE(reply.is_result(nullptr)) << test::describe(reply);
      EXPECT_EQ(harness.files->revealed, std::vector<fs::path>{*row.shown});
    } else {
      EXPECT_EQ(reply.kind, Reply::Kind::Error);
      EXPECT_EQ(reply.value, row.error);
      EXPECT_TRUE(harness.files->revealed.empty());
    }
  }
  // Finding the path is a read: the tool list was fetched and nothing else was asked of the
  // daemon.
  for (const auto& request : daemon.requests()) EXPECT_EQ(request.method + " " + request.target, "GET /api/tools");
}

TEST_F(OpenConfigFile, ARevealFailureIsReported) {
  // The file exists and the path is chosen as usual, so this failure comes from the last step, and
  // its text is passed on behind a fixed prefix.
  harness.files->failure = "file manager: no owner; folder: no handler";
  const Reply reply = call({{"toolId", "both"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.value,
            Json({{"code", "internal"},
                  {"message", "could not reveal config file: file manager: no owner; folder: no handler"}}));
}

TEST_F(OpenConfigFile, TheDaemonsErrorPassesUnchanged) {
  // This replaces the tool list set by the constructor, so the command fails at its first step and
  // has no path to show.
  daemon.reply_always(testkit::FakeReply::json(401, R"({"code":"unauthorized","message":"missing token"})"));
  const Reply reply = call({{"toolId", "both"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.value, Json({{"code", "unauthorized"}, {"message", "missing token"}}));
  EXPECT_TRUE(harness.files->revealed.empty());
}

TEST_F(OpenConfigFile, ABadArgumentReachesNeitherDaemonNorFileManager) {
  // A key in the wrong spelling, a null where an id is needed, and a binary payload that is no
  // object at all.
  const nlohmann::json payloads[] = {{{"tool_id", "both"}}, {{"toolId", nullptr}}, nlohmann::json::binary({1, 2})};
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(call(payload).kind, Reply::Kind::Rejected);
  }
  EXPECT_EQ(call({{"tool_id", "both"}}).value,
            "invalid args 'toolId' for command 'open_config_file': missing required key");
  // Arguments are checked before anything is fetched, so the count covers all four calls above.
  EXPECT_EQ(daemon.request_count(), 0u);
  EXPECT_TRUE(harness.files->revealed.empty());
}

}  // namespace
}  // namespace vorn::desktop::commands
