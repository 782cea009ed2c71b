/*
 * Verifies that the asset tables built into the program decompress to the files they were made
 * from. One helper compares a table with a folder in both directions and serves the real UI files
 * as well as the fixture folder; the remaining checks cover MIME types, exact key lookup and
 * entries whose data does not decode to the stated size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/assets/asset_table.hpp"

namespace vorn::desktop::assets {

// Stands outside the unnamed namespace because it needs external linkage.
std::span<const EmbeddedAsset> fixture_assets();

namespace {

std::string file_bytes(const std::filesystem::path& path) {
  // Binary mode keeps line endings as they are, which a byte comparison needs.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every file of `folder` is in `table` byte for byte, and the table holds nothing else.
void expect_table_matches_folder(const AssetTable& table, const std::filesystem::path& folder) {
  std::size_t files = 0;
  // A folder that does not exist counts as zero files, so the table must then be empty.
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      // Turns a path such as shell/shell.js below the folder into the key /shell/shell.js, with
      // forward slashes on every platform.
      const std::string key = "/" + entry.path().lexically_relative(folder).generic_string();
      SCOPED_TRACE(key);
      const EmbeddedAsset* asset = table.find(key);
      ASSERT_NE(asset, nullptr);
      // Leaves up to 15 bytes of growth for files that do not compress.
      EXPECT_LT(asset->brotli.size(), asset->raw_size + 16);
      EXPECT_EQ(table.read(*asset), file_bytes(entry.path()));
    }
  }
  // The loop finds files the table lacks; the count finds entries with no file.
  EXPECT_EQ(table.entries().size(), files);
}

TEST(AssetTable, EveryUiFileReadsBackByteIdentical) {
  expect_table_matches_folder(AssetTable(ui_assets()), std::filesystem::path(VORN_SOURCE_DIR) / "desktop/ui");
}

TEST(AssetTable, FixtureFolderReadsBackWithItsTypes) {
  const AssetTable table(fixture_assets());
  expect_table_matches_folder(table, VORN_TEST_DATA_DIR);
  const std::vector<std::pair<std::string, std::string>> types = {
      {"/shell/index.html", "text/html; charset=utf-8"}, {"/shell/shell.js", "text/javascript; charset=utf-8"},
      {"/styles.css", "text/css; charset=utf-8"},        {"/assets/mark.svg", "image/svg+xml"},
      {"/assets/mark.webp", "image/webp"},               {"/LICENSE", "text/plain; charset=utf-8"},
      {"/package.json", "application/json"},
  };
  for (const auto& [key, type] : types) {
    SCOPED_TRACE(key);
    ASSERT_NE(table.find(key), nullptr);
    EXPECT_EQ(table.find(key)->mime_type, type);
  }
  // Lookup is exact: a folder or a shortened name finds nothing here, and resolving /shell to its
  // index page is left to serve.
  EXPECT_EQ(table.find("/shell"), nullptr);
  EXPECT_EQ(table.find("/shell/index.htm"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(AssetTable, CorruptStreamsCountAsAbsent) {
  const EmbeddedAsset& good = *AssetTable(fixture_assets()).find("/styles.css");
  static constexpr std::uint8_t kGarbage[] = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11};
  // Bytes that are no valid stream, a stated size one too large, one too small, and a stream
  // missing its last byte.
  const EmbeddedAsset cases[] = {
      {"/garbage.css", good.mime_type, kGarbage, 6},
      {"/short.css", good.mime_type, good.brotli, good.raw_size + 1},
      {"/long.css", good.mime_type, good.brotli, good.raw_size - 1},
      {"/cut.css", good.mime_type, good.brotli.first(good.brotli.size() - 1), good.raw_size},
  };
  const AssetTable table(cases);
  for (const EmbeddedAsset& asset : cases) {
    SCOPED_TRACE(asset.key);
    EXPECT_EQ(table.read(asset), std::nullopt);
  }
}

}  // namespace
}  // namespace vorn::desktop::assets
