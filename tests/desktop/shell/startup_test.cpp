/*
 * Checks steps of the program's start: finding a link among the launch arguments, blanking its
 * tokens, carrying events from a thread to listeners, building the context from the asset table,
 * and ending when that build fails. The two link tests run tables of cases and trace each by name.
 * The event test drives the default main context itself, and the last test swaps in a failing
 * context builder through the options and reads back the exit status and the error text.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <gtest/gtest.h>

#include "desktop/assets/embedded_asset.hpp"
#include "desktop/shell/app_context.hpp"
#include "desktop/shell/deep_link.hpp"
#include "desktop/shell/desktop_main.hpp"
#include "desktop/shell/event_hub.hpp"
#include "desktop/shell/link_token_scrub.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/desktop_process.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::shell {
namespace {

TEST(LinkOfLaunch, OnlyOneArgumentOfOurSchemeIsALink) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> link;
  };
  const std::string key_link = "vorn://auth?token=vk-abc&state=x";
  const std::vector<Case> cases{
      {"our link", {"vorn-desktop", key_link}, key_link},
      {"scheme in capitals", {"vorn-desktop", "VORN://auth?token=vk-abc&state=x"}, key_link},
      {"mixed case keeps the rest", {"vorn-desktop", "Vorn://Auth?State=X"}, "vorn://Auth?State=X"},
      {"no argument", {"vorn-desktop"}, std::nullopt},
      {"an extra argument", {"vorn-desktop", key_link, "--extra"}, std::nullopt},
      {"another scheme", {"vorn-desktop", "https://vorn.dev/auth?token=x"}, std::nullopt},
      {"scheme with a suffix", {"vorn-desktop", "vornx://auth"}, std::nullopt},
      {"plain text", {"vorn-desktop", "hello world"}, std::nullopt},
      {"relative reference", {"vorn-desktop", "auth?token=x"}, std::nullopt},
      {"empty", {"vorn-desktop", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link_of_launch(c.argv), c.link);
  }
}

TEST(ScrubLinkTokens, EveryTokenOfOurLinksIsOverwrittenInPlace) {
  struct Case {
    const char* name;
    std::string argument;
    std::string after;
  };
  // Each byte of a token's value becomes one x, so the length stays: "vk-abc" gives six, "vk-d"
  // four. The value ends at "&" or "#", and what follows is kept. The name is compared after
  // percent-decoding, as %65 is "e" and "tok%65n" therefore means token.
  const std::vector<Case> cases{
      {"our link", "vorn://auth?token=vk-abc&state=x", "vorn://auth?token=xxxxxx&state=x"},
      {"scheme in capitals", "VORN://auth?state=x&token=vk-abc#f", "VORN://auth?state=x&token=xxxxxx#f"},
      {"a name the parser decodes", "vorn:auth?tok%65n=vk-abc&token=vk-d", "vorn:auth?tok%65n=xxxxxx&token=xxxx"},
      {"no token", "vorn://auth?state=x", "vorn://auth?state=x"},
      {"another scheme", "https://vorn.dev/auth?token=vk-abc", "https://vorn.dev/auth?token=vk-abc"},
      {"no link", "--token=vk-abc", "--token=vk-abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The program's own entry holds a link too, to prove that the scrub starts after it; `more`
    // proves that it goes on past the first argument.
    std::string program = "vorn://auth?token=program";
    std::string argument = c.argument;
    std::string more = "vorn://auth?token=vk-second";
    // These pointers lead into the strings' own buffers, so the checks below see what was
    // overwritten in place.
    char* argv[] = {program.data(), argument.data(), more.data(), nullptr};
    scrub_link_tokens(3, argv);
    EXPECT_EQ(std::string(argv[0]), "vorn://auth?token=program");
    EXPECT_EQ(std::string(argv[1]), c.after);
    EXPECT_EQ(std::string(argv[2]), "vorn://auth?token=xxxxxxxxx");
  }
}

// Runs the loop of the default main context until `done` or the wait limit.
void pump_until(const std::function<bool()>& done) {
  // Running out of time is no failure here: the caller's check afterwards reports it. The loop is
  // polled without blocking, because a blocking turn with no event due could sleep past the
  // deadline.
  const auto deadline = std::chrono::steady_clock::now() + testkit::kWaitLimit;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(EventHub, ListenersGetEventsInOrderFromAnyThread) {
  EventHub hub;
  std::vector<std::string> seen;
  hub.listen("deep-link://new-url", [&](const nlohmann::json& payload) { seen.push_back(payload.dump()); });
  hub.listen("other", [&](const nlohmann::json&) { seen.push_back("other"); });
  std::thread worker([&] {
    hub.emit("deep-link://new-url", nlohmann::json::array({"vorn://a"}));
    hub.emit("other", nlohmann::json(nullptr));
    hub.emit("deep-link://new-url", nlohmann::json::array({"vorn://b"}));
  });
  // The listeners fill `seen` without a lock, so the worker has to end before this thread pumps
  // the loop and reads it.
  worker.join();
  pump_until([&] { return seen.size() >= 3; });
  EXPECT_EQ(seen, (std::vector<std::string>{R"(["vorn://a"])", "other", R"(["vorn://b"])"}));
}

TEST(AppContext, RefusesATableThatCannotServeTheWindows) {
  const auto assets = assets::ui_assets();
  ASSERT_TRUE(build_app_context(assets));
  // The same entries in reverse, so only their order can be the reason for the refusal.
  std::vector<assets::EmbeddedAsset> reversed(assets.begin(), assets.end());
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_FALSE(build_app_context(reversed));
  // Leaving out one page keeps the order of the others, so the error must name the page and not
  // the order.
  std::vector<assets::EmbeddedAsset> no_wizard;
  for (const auto& a : assets) {
    if (a.key != "/wizard/index.html") no_wizard.push_back(a);
  }
  const auto missing = build_app_context(no_wizard);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "page missing: /wizard/index.html");
}

// The whole start-up in a child process, so its exit is observed.
TEST(DesktopMain, AFailedContextEndsWith101AndALineOnStandardError) {
  testkit::TempDir dir;
  const auto err = dir.path() / "err";
  // The child leaves through _exit, so the destructor of `dir` runs in the parent alone, after the
  // error file has been read.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen(err.c_str(), "w", stderr);
    char name[] = "vorn-desktop";
    char* argv[] = {name, nullptr};
    StartupOptions options;
    options.build_context = [] { return std::expected<AppContext, std::string>(std::unexpected("asset table broken")); };
    ::_exit(desktop_main(1, argv, options));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // An exit status has meaning only after a normal exit; a child killed by a signal stops the test
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(testkit::read_file(err),
            "vorn-desktop: start-up: generated application context failed during creation: asset table broken\n");
}

}  // namespace
}  // namespace vorn::desktop::shell
