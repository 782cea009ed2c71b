/*
 * Exercises open_url through GioUrlOpener, checking which addresses it turns away, what a launched
 * browser receives and what error text comes back. main builds one BrowserRecorder and publishes
 * it through the file-level pointer before the tests run. The two tests that read launches clear
 * the recorder first, because it outlives each of them.
 */
#include <thread>

#include <gtest/gtest.h>

#include "desktop/auth/url_opener.hpp"
#include "tests/desktop/auth/browser_recorder.hpp"

namespace vorn::desktop::auth {
namespace {

test::BrowserRecorder* recorder = nullptr;

TEST(OpenUrl, RefusedAddressesLaunchNothing) {
  recorder->clear();
  GioUrlOpener opener;
  // The scheme check is strict: upper case, a leading space or a single slash is enough for
  // refusal. The last entry passes its length, 30, so that the NUL after the 24th character and
  // the ".evil" behind it stay in the string.
  const std::string refused[] = {
      "HTTPS://example.invalid/", "Http://example.invalid/", " https://example.invalid/", "https:/example.invalid",
      "ftp://example.invalid/",   "mailto:a@example.invalid", "file:///etc/passwd",       "http:/",
      "",                         std::string("https://example.invalid/\0.evil", 30),
  };
  for (const std::string& address : refused) {
    SCOPED_TRACE(address);
    auto opened = open_url(opener, address);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "failed to open url: only http(s) URLs are allowed");
  }
  // A launch happens in another process, so a wrong one needs time to be recorded before the empty
  // list means anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(recorder->launches().empty());
}

TEST(OpenUrl, LaunchHandsTheExactAddressAsOneArgument) {
  recorder->clear();
  // This path comes into being if a shell expands the $(touch ...) part of the address.
  const auto marker = recorder->folder() / "shell-ran";
  const std::string address = "https://example.invalid/a b?x=1;$(touch " + marker.string() + ")&y='`id`'";
  GioUrlOpener opener;
  ASSERT_TRUE(open_url(opener, address));
  ASSERT_TRUE(recorder->wait_for_launches(1));
  const auto launches = recorder->launches();
  ASSERT_EQ(launches.size(), 1u);
  ASSERT_EQ(launches[0].size(), 1u);
  EXPECT_EQ(launches[0][0], address);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OpenUrl, NoHandlerGivesGioText) {
  GioUrlOpener opener;
  auto opened = open_url(opener, "http://example.invalid/");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().starts_with("failed to open url: ")) << opened.error();
  // Something must follow the prefix, so an empty reason fails here.
  EXPECT_GT(opened.error().size(), std::string_view("failed to open url: ").size());
}

}  // namespace
}  // namespace vorn::desktop::auth

int main(int argc, char** argv) {
  vorn::desktop::auth::test::BrowserRecorder recorder;
  vorn::desktop::auth::recorder = &recorder;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
