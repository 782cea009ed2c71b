/*
 * Pins down a connector that declines both connect and disconnect with a fixed message, while its
 * path, detection and status calls still answer.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

constexpr const char* kPending =
    "gemini connector pending \u2014 OpenAI-compat path not yet documented; see "
    "questions/q-gemini-cli-openai-compat-config";

class Gemini : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_gemini_connector();
  // The base class is constructed before this member, so the scratch home is ready when the path
  // is built.
  fs::path settings = scratch.home() / ".gemini/settings.json";
};

TEST_F(Gemini, RefusesToWireOrUnwireAndTouchesNothing) {
  write_file(settings, "{\"theme\": \"dark\"}");
  // With the program installed, the empty result from detect() below cannot be put down to an
  // absent tool.
  install_program(scratch, "gemini");

  auto connected = tool->connect(ctx(), store);
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().kind(), core::CoreError::Kind::Other);
  EXPECT_EQ(connected.error().message(), kPending);

  // Built by hand, since the refused connect yields no receipt to pass on.
  const manifest::InstallReceipt receipt{"gemini", "h", settings, backups / "gemini", "b", core::utc_now()};
  auto disconnected = tool->disconnect(receipt, store);
  ASSERT_FALSE(disconnected);
  EXPECT_EQ(disconnected.error().message(), kPending);

  EXPECT_EQ(read_file(settings), "{\"theme\": \"dark\"}");
  EXPECT_EQ(store.snapshots + store.restores + store.saves, 0);
  EXPECT_FALSE(fs::exists(backups));

  auto found = tool->detect();
  ASSERT_TRUE(found);
  // The call succeeds but holds no tool.
  EXPECT_FALSE(*found);
  EXPECT_EQ(tool->status(nullptr), ToolStatus::Orphaned);
  EXPECT_EQ(tool->status(&receipt), ToolStatus::Disconnected);
}

// The variable replaces the home folder, not the `.gemini` folder: /srv/gemini gives
// /srv/gemini/.gemini/settings.json. An empty value counts as unset.
TEST_F(Gemini, SettingsPathFollowsTheHomeVariable) {
  EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{settings});
  {
    ScopedEnv empty("GEMINI_CLI_HOME", "");
    EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{settings});
  }
  ScopedEnv custom("GEMINI_CLI_HOME", "/srv/gemini");
  EXPECT_EQ(tool->config_paths(), std::vector<fs::path>{"/srv/gemini/.gemini/settings.json"});
}

}  // namespace
}  // namespace vorn::testkit
