/*
 * Tests the snapshot taken of connectors' config paths and the marker that flags a batch as still
 * running. Connectors that return fixed path lists are passed to preflight_snapshot, and the
 * folder it makes is compared with what was laid out in a scratch home. The marker test builds
 * batch folders by hand, then writes, scans for and clears a marker, in that order. ScratchHome
 * has to be constructed first in both tests, because the functions under test are not told which
 * home to use.
 */
#include <regex>

#include <gtest/gtest.h>

#include "connectors/preflight.hpp"
#include "tests/connectors/contract.hpp"

namespace vorn::connectors {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// Only id() and config_paths() matter to the snapshot; the other overrides exist to satisfy the
// interface.
class PathsConnector final : public Connector {
 public:
  PathsConnector(std::string id, std::vector<fs::path> paths) : id_(std::move(id)), paths_(std::move(paths)) {}
  std::string id() const override { return id_; }
  std::string_view display_name() const override { return id_; }
  std::vector<fs::path> config_paths() const override { return paths_; }
  core::Result<std::optional<ToolDescriptor>> detect() const override { return std::optional<ToolDescriptor>{}; }
  core::Result<InstallReceipt> connect(const ConnectContext&, ManifestStore&) const override {
    return core::fail(core::CoreError::other("unused"));
  }
  core::Status disconnect(const InstallReceipt&, ManifestStore&) const override { return {}; }
  core::Result<ToolStatus> status(const InstallReceipt*) const override { return ToolStatus::Orphaned; }

 private:
  std::string id_;
  std::vector<fs::path> paths_;
};

TEST(Preflight, CopiesExistingFilesWithTheirIndex) {
  testkit::ScratchHome scratch;
  const auto h = scratch.home();
  write_file(h / "cfg" / "settings.json", "{\"a\":1}");
  write_file(h / "target.txt", "through the link");
  fs::create_symlink(h / "target.txt", h / "link.json");
  fs::create_directories(h / "dirtarget");
  fs::create_symlink(h / "dirtarget", h / "dirlink");
  fs::create_symlink(h / "nowhere", h / "dangling");
  write_file(h / "tree" / "sub" / "deep.txt", "deep");

  PathsConnector first("first", {h / "missing.json", h / "cfg" / "settings.json"});
  // A path's position becomes its prefix, and paths that yield no copy still use up a number: tree
  // is fourth, so it lands in 3-tree although 1 and 2 are absent on disk.
  PathsConnector links("links", {h / "link.json", h / "dirlink", h / "dangling", h / "tree"});
  PathsConnector empty("empty", {h / "none"});
  const Connector* batch[] = {&first, &links, &empty};
  auto folder = preflight_snapshot(batch);
  ASSERT_TRUE(folder) << folder.error().message();

  // Date, T, fifteen digits without a separator (six for the time, nine for the fraction), Z, then
  // a numeric suffix.
  EXPECT_TRUE(std::regex_match(folder->filename().string(), std::regex(R"(preflight-\d{8}T\d{6}\d{9}Z-\d+)")))
      << folder->filename();
  EXPECT_EQ(folder->parent_path(), scratch.vorn());
  EXPECT_EQ(testkit::file_mode(*folder), 0700u);

  EXPECT_EQ(read_file(*folder / "first" / "1-settings.json"), "{\"a\":1}");
  EXPECT_EQ(read_file(*folder / "first" / "paths.jsonl"),
            "{\"dst\":\"1-settings.json\",\"src\":\"" + (h / "cfg" / "settings.json").string() + "\"}\n");

  // A link to a file is followed, so the copy holds the target's content under the link's own
  // name.
  EXPECT_EQ(read_file(*folder / "links" / "0-link.json"), "through the link");
  EXPECT_FALSE(fs::exists(*folder / "links" / "1-dirlink"));
  EXPECT_FALSE(fs::exists(*folder / "links" / "2-dangling"));
  EXPECT_EQ(read_file(*folder / "links" / "3-tree" / "sub" / "deep.txt"), "deep");
  const std::string index = read_file(*folder / "links" / "paths.jsonl");
  EXPECT_NE(index.find("\"dst\":\"1-dirlink\""), std::string::npos);  // listed though nothing was copied
  // A dangling link counts as missing: neither copied nor indexed.
  EXPECT_EQ(index.find("2-dangling"), std::string::npos);

  EXPECT_TRUE(fs::is_directory(*folder / "empty"));
  // With no existing path the connector still gets its folder, but no index is written.
  EXPECT_FALSE(fs::exists(*folder / "empty" / "paths.jsonl"));
}

TEST(Preflight, MarkerLifecycleAndOrphanScan) {
  testkit::ScratchHome scratch;
  EXPECT_TRUE(scan_orphan_batches().value().empty());

  // The bare prefix is enough of a name: the marker inside, not a well-formed timestamp, makes a
  // folder an orphan.
  const auto marked = scratch.vorn() / "preflight-";
  const auto unmarked = scratch.vorn() / "preflight-20250101T000000000000000Z-1";
  fs::create_directories(marked);
  fs::create_directories(unmarked);
  write_file(scratch.vorn() / "preflight-file", "not a folder");

  const std::vector<std::string> ids = {"cursor", "zed"};
  ASSERT_TRUE(write_batch_marker(marked, ids));
  const std::string marker = read_file(marked / ".batch-in-progress.json");
  EXPECT_TRUE(std::regex_match(
      marker, std::regex(R"(\{"started_at":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00","tool_ids":\["cursor","zed"\]\})")))
      << marker;

  auto orphans = scan_orphan_batches();
  ASSERT_TRUE(orphans);
  ASSERT_EQ(orphans->size(), 1u);
  EXPECT_EQ(orphans->front(), marked);

  ASSERT_TRUE(clear_batch_marker(marked));
  ASSERT_TRUE(clear_batch_marker(marked));  // already gone
  EXPECT_TRUE(scan_orphan_batches().value().empty());
}

}  // namespace
}  // namespace vorn::connectors
