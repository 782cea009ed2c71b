// Start at log-in through the pages' commands: the autostart entry in the
// folders the environment names.
#include <gtest/gtest.h>

#include "core/platform/executable_path.hpp"
#include "desktop/config/app_config.hpp"
#include "tests/desktop/commands/command_harness.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::commands {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::Reply;
using Json = nlohmann::ordered_json;

class LaunchAgentCommands : public ::testing::Test {
 protected:
  fs::path user_entry() const { return config.path() / "autostart" / (std::string(config::kAppId) + ".desktop"); }
  Json status() { return harness.call("launch_agent_status", Json::object()).value; }

  // The folders must exist before the variables that name them are set, and the variables are set
  // before the harness is built. With both folders empty, the first status is NotRegistered
  // whatever the machine itself has set up.
  testkit::TempDir config;
  testkit::TempDir system;
  testkit::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().string()};
  testkit::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", system.path().string()};
  Harness harness;
};

TEST_F(LaunchAgentCommands, RegisterAndUnregisterAnswerTheStatusAfter) {
  EXPECT_EQ(status(), "NotRegistered");
  // The repeated register shows that a second one changes nothing and is no error. The last row
  // leaves the entry in place for the file check after the loop.
  for (const auto& [command, payload, answer] : std::vector<std::tuple<const char*, Json, const char*>>{
           {"launch_agent_register", Json::object(), "Registered"},
           {"launch_agent_register", Json::object(), "Registered"},
           {"launch_agent_unregister", Json::object(), "NotRegistered"},
           {"set_launch_at_login", {{"enabled", true}}, "Registered"},
           {"set_launch_at_login", {{"enabled", false}}, "NotRegistered"},
           {"set_launch_at_login", {{"enabled", true}}, "Registered"}}) {
    SCOPED_TRACE(std::string(command) + " " + payload.dump());
    const Reply reply = harness.call(command, payload);
    ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
    EXPECT_EQ(reply.value, answer);
    EXPECT_EQ(status(), answer);
  }
  // The entry starts this very program in the background.
  const std::string entry = testkit::read_file(user_entry());
  // The leading and trailing newlines make this match a whole line, and the quotes keep a path
  // with spaces in one piece.
  EXPECT_NE(entry.find("\nExec=\"" + core::platform::current_executable()->string() + "\" --background\n"),
            std::string::npos)
      << entry;
  EXPECT_EQ(harness.call("launch_agent_open_settings", Json::object()).value, nullptr);
  // The number 1 is not taken for true: the argument is rejected before the command runs, which is
  // a different outcome from an error.
  EXPECT_EQ(harness.call("set_launch_at_login", {{"enabled", 1}}).kind, Reply::Kind::Rejected);
}

TEST_F(LaunchAgentCommands, TheSystemsEntryCountsAndIsTurnedOffByTheUsers) {
  testkit::write_file(system.path() / "autostart" / (std::string(config::kAppId) + ".desktop"),
                      "[Desktop Entry]\nType=Application\nExec=/usr/bin/vorn-desktop --background\n");
  EXPECT_EQ(status(), "Registered");
  EXPECT_EQ(harness.call("launch_agent_unregister", Json::object()).value, "NotRegistered");
  // The user cannot remove the system's file, so turning it off writes an entry of the same name
  // in the user's folder. That one takes precedence, and Hidden=true makes the session treat it as
  // absent.
  EXPECT_NE(testkit::read_file(user_entry()).find("\nHidden=true\n"), std::string::npos);
}

TEST_F(LaunchAgentCommands, WithoutAWritableFolderTheyAreUnsupported) {
  // A plain file stands where the folder should be, so no autostart folder can be created beneath
  // it, whatever rights the test runs with.
  testkit::write_file(config.path() / "not-a-folder", "");
  // The harness was built under the earlier value, so this takes effect because the commands read
  // the environment when they are called.
  testkit::ScopedEnv blocked{"XDG_CONFIG_HOME", (config.path() / "not-a-folder").string()};
  EXPECT_EQ(status(), "Unsupported");
  const Json unavailable = {{"code", "internal"},
                            {"message", "launch_agent: no autostart folder can be written on this system"}};
  for (const char* command : {"launch_agent_register", "launch_agent_unregister"}) {
    const Reply reply = harness.call(command, Json::object());
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << command;
    EXPECT_EQ(reply.value, unavailable) << command;
  }
}

}  // namespace
}  // namespace vorn::desktop::commands
