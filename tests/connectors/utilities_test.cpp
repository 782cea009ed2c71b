/*
 * Pins the small helpers that connectors share for finding programs, reading settings files,
 * building base URLs, filling JSON entries and reading paths from the environment. Tests that
 * touch the disk or the environment do so through a scratch folder or a scoped variable. Read
 * failures come back as results with an error kind, which the tests inspect directly.
 */
#include <gtest/gtest.h>

#include "connectors/registry.hpp"
#include "connectors/utilities.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/not_a_file.hpp"

namespace vorn::connectors {
namespace {

using testkit::ScopedEnv;

TEST(Which, FindsOnlyExecutableRegularFiles) {
  testkit::ScratchHome scratch;
  const auto a = scratch.home() / "a";
  const auto b = scratch.home() / "b";
  testkit::write_file(a / "plain", "x");                // not executable
  std::filesystem::create_directories(b / "folder");    // a folder
  testkit::write_file(b / "tool", "#!/bin/sh\n");
  std::filesystem::permissions(b / "tool", std::filesystem::perms(0755));
  testkit::write_file(b / "tool.exe", "x");

  // The leading, doubled and trailing colons make empty PATH entries; the search must get past
  // them to reach b, the last real folder.
  ScopedEnv path("PATH", "::" + a.string() + "::" + b.string() + ":");
  EXPECT_TRUE(which("tool"));
  EXPECT_FALSE(which("plain"));
  EXPECT_FALSE(which("folder"));
  EXPECT_FALSE(which("tool.exe"));
  EXPECT_FALSE(which("missing"));
  EXPECT_FALSE(which(""));
  ScopedEnv unset("PATH", std::nullopt);
  EXPECT_FALSE(which("tool"));
}

TEST(ReadOrEmpty, MissingIsEmptyNonUtf8AndFoldersAreIo) {
  testkit::ScratchHome scratch;
  EXPECT_EQ(read_or_empty(scratch.home() / "nope").value(), "");
  testkit::write_file(scratch.home() / "ok", "héllo");
  EXPECT_EQ(read_or_empty(scratch.home() / "ok").value(), "héllo");
  testkit::write_file(scratch.home() / "bad", "\xff\xfe");
  auto bad = read_or_empty(scratch.home() / "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), core::CoreError::Kind::Io);
  std::filesystem::create_directories(scratch.home() / "folder");
  auto folder = read_or_empty(scratch.home() / "folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind(), core::CoreError::Kind::Io);
  // Here a regular file stands where a folder is needed, which the system reports differently from
  // a missing name; both still read as empty.
  EXPECT_EQ(read_or_empty(scratch.home() / "ok" / "below").value(), "");
}

TEST(ReadOrEmpty, AFifoIsAnErrorAtOnce) {
  testkit::ScratchHome scratch;
  const auto fifo = scratch.home() / "settings.json";
  testkit::place_not_a_file(fifo, testkit::NotAFile::Fifo, "");
  std::optional<core::Result<std::string>> read;
  // Opening a FIFO for reading can block until a writer appears, so the call runs under a helper
  // that reports whether it returned.
  ASSERT_TRUE(testkit::returns([&] { read = read_or_empty(fifo); }, fifo));
  ASSERT_TRUE(read.has_value());
  ASSERT_FALSE(*read);
  EXPECT_EQ(read->error().message(), "io: not a regular file");
}

// Each tool's address names it; every connector id is an id the data plane
// takes from an address.
TEST(BaseUrls, TheDaemonWithTheToolsPath) {
  const Registry registry = Registry::build();
  // The /v1 suffix depends on the connector: the codex address has it, the claude-code address
  // ends at the tool id.
  EXPECT_EQ(proxy_base_url({"u", "k", 7878}, *registry.find("codex")), "http://127.0.0.1:7878/t/codex/v1");
  EXPECT_EQ(proxy_base_url({"u", "k", 7878}, *registry.find("claude-code")), "http://127.0.0.1:7878/t/claude-code");
  for (const auto& connector : registry.list) EXPECT_TRUE(core::is_tool_id(connector->id())) << connector->id();
}

TEST(JsonEntries, ExistingValuesAreReturnedUntouched) {
  nlohmann::json doc = {{"env", "text"}};
  // A string found under the name is not turned into an object, so callers must check the type
  // before adding members.
  EXPECT_EQ(json_entry_or_empty_object(doc, "env"), "text");
  EXPECT_TRUE(json_entry_or_empty_object(doc, "new").is_object());
  EXPECT_TRUE(json_entry_or_empty_array(doc, "list").is_array());
}

TEST(Blank, UnicodeWhiteSpaceCounts) {
  EXPECT_TRUE(is_blank(""));
  // The escapes are U+00A0 and U+3000 in UTF-8, so looking at single ASCII bytes would not be
  // enough.
  EXPECT_TRUE(is_blank(" \t\r\n\xC2\xA0\xE3\x80\x80"));
  EXPECT_FALSE(is_blank(" {}"));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero-width space is not white space
}

TEST(EnvPath, EmptyVariableCountsAsUnset) {
  ScopedEnv empty("VORN_TEST_TOOL_HOME", "");
  EXPECT_FALSE(env_path("VORN_TEST_TOOL_HOME"));
  ScopedEnv set("VORN_TEST_TOOL_HOME", "/x");
  EXPECT_EQ(env_path("VORN_TEST_TOOL_HOME"), std::filesystem::path("/x"));
}

}  // namespace
}  // namespace vorn::connectors
