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

// The folders are made first, then the variables that name them, then the harness, so the commands
// never see the real user's folders. Destruction runs the other way round and restores the
// environment before the folders are removed.
class AutostartCommands : public ::testing::Test {
 protected:
  fs::path user_entry() const { return config.path() / "autostart" / (std::string(config::kAppId) + ".desktop"); }
  Json status() { return harness.call("autostart_status", Json::object()).value; }

  testkit::TempDir config;
  testkit::TempDir system;
  testkit::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().string()};
  // Points at an empty folder, so an entry installed on the machine itself cannot make the status
  // "Registered".
  testkit::ScopedEnv config_dirs{"XDG_CONFIG_DIRS", system.path().string()};
  Harness harness;
};

TEST_F(AutostartCommands, TurningOnAndOffAnswersTheStatusAfter) {
  EXPECT_EQ(status(), "NotRegistered");
  // Each direction is asked for twice in a row: repeating a request must succeed and answer the
  // same status. The last step turns it on again, which leaves an entry to read below.
  for (const auto& [enabled, answer] : std::vector<std::pair<bool, const char*>>{
           {true, "Registered"}, {true, "Registered"}, {false, "NotRegistered"}, {false, "NotRegistered"},
           {true, "Registered"}}) {
    SCOPED_TRACE(enabled);
    const Reply reply = harness.call("set_autostart", {{"enabled", enabled}});
    ASSERT_EQ(reply.kind, Reply::Kind::Result) << describe(reply);
    EXPECT_EQ(reply.value, answer);
    EXPECT_EQ(status(), answer);
  }
  // The entry starts this very program in the background.
  const std::string entry = testkit::read_file(user_entry());
  // The line feeds at both ends demand the complete Exec line, with the program's path in quotes
  // so that a space in it does not split it.
  EXPECT_NE(entry.find("\nExec=\"" + core::platform::current_executable()->string() + "\" --background\n"),
            std::string::npos)
      << entry;
  // The number 1 is not taken for true.
  EXPECT_EQ(harness.call("set_autostart", {{"enabled", 1}}).kind, Reply::Kind::Rejected);
}

TEST_F(AutostartCommands, TheSystemsEntryCountsAndIsTurnedOffByTheUsers) {
  testkit::write_file(system.path() / "autostart" / (std::string(config::kAppId) + ".desktop"),
                      "[Desktop Entry]\nType=Application\nExec=/usr/bin/vorn-desktop --background\n");
  EXPECT_EQ(status(), "Registered");
  EXPECT_EQ(harness.call("set_autostart", {{"enabled", false}}).value, "NotRegistered");
  // With an entry in the system folder, removing the user's file would not turn it off. By the XDG
  // autostart rules a user entry of the same name takes precedence, and Hidden=true makes it count
  // as absent.
  EXPECT_NE(testkit::read_file(user_entry()).find("\nHidden=true\n"), std::string::npos);
}

TEST_F(AutostartCommands, WithoutAWritableFolderTheyAreUnsupported) {
  // A plain file stands where the folder should be, so nothing can be created beneath it, whatever
  // the permissions of the user running the test.
  testkit::write_file(config.path() / "not-a-folder", "");
  testkit::ScopedEnv blocked{"XDG_CONFIG_HOME", (config.path() / "not-a-folder").string()};
  EXPECT_EQ(status(), "Unsupported");
  const Json unavailable = {{"code", "internal"},
                            {"message", "autostart: no autostart folder can be written on this system"}};
  // Turning off fails as well, although nothing is registered, so a page is not told that a
  // setting took effect.
  for (const bool enabled : {true, false}) {
    const Reply reply = harness.call("set_autostart", {{"enabled", enabled}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << enabled;
    EXPECT_EQ(reply.value, unavailable) << enabled;
  }
}

}  // namespace
}  // namespace vorn::desktop::commands
