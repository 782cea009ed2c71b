/*
 * Pins down how lines between a start and an end marker are found in a text, read out of it and
 * written into it. Table cases compare whole results, so line breaks count byte for byte. What one
 * upsert writes, the next search has to find, or a repeated run would add a second block; the last
 * test holds a layout where that happens.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connectors/formats/managed_block.hpp"

namespace vorn::connectors::formats {
namespace {

const std::string S(kManagedBlockStart);
const std::string E(kManagedBlockEnd);

TEST(SplitLines, DropsOnlyTheCarriageReturnBeforeALineFeed) {
  using Lines = std::vector<std::string_view>;
  // A line feed ends a line and does not open another: no text gives no lines, a lone line feed
  // gives one empty line.
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\n"), Lines{""});
  EXPECT_EQ(split_lines("a"), Lines{"a"});
  EXPECT_EQ(split_lines("a\n\nb\n"), (Lines{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r\nb\r"), (Lines{"a", "b\r"}));
}

TEST(FindManagedBlock, Table) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<ManagedBlockRange> expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"no markers", "a\nb\n", std::nullopt},
      {"no final line feed", S + "\nx\n" + E, ManagedBlockRange{0, 3}},
      {"crlf", "a\r\n" + S + "\r\nx\r\n" + E + "\r\nb\r\n", ManagedBlockRange{1, 4}},
      {"last line ends in a bare cr", S + "\nx\n" + E + "\r", ManagedBlockRange{0, 3}},
      {"two blocks: the first", S + "\nx\n" + E + "\ny\n" + S + "\nz\n" + E + "\n", ManagedBlockRange{0, 3}},
      {"stray start marker: the later one", S + "\nx\n" + S + "\ny\n" + E + "\n", ManagedBlockRange{2, 5}},
      {"start marker only", "a\n" + S + "\nx\n", std::nullopt},
      {"end marker only", "a\n" + E + "\n", std::nullopt},
      {"end before start", E + "\n" + S + "\nx\n" + E + "\n", std::nullopt},
      {"markers with trailing blanks", S + " \t\nx\n" + E + "  \n", ManagedBlockRange{0, 3}},
      {"marker with trailing no-break space", S + "\u00A0\nx\n" + E + "\n", ManagedBlockRange{0, 3}},
      {"start marker with a leading space", " " + S + "\nx\n" + E + "\n", std::nullopt},
      {"end marker with a leading space", S + "\nx\n " + E + "\n", std::nullopt},
      {"marker text inside a longer line", "# " + S + "\n" + E + "\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_managed_block(c.text), c.expected) << c.name;
}

TEST(ExtractManagedBlock, KeepsCarriageReturnsAndOmitsTheFinalLineFeed) {
  // Only the line feed after the end marker is cut off, so with CRLF the block keeps a final `\r`.
  EXPECT_EQ(extract_managed_block("a\r\n" + S + "\r\nx\r\n" + E + "\r\n"), S + "\r\nx\r\n" + E + "\r");
  EXPECT_EQ(extract_managed_block("a\n" + S + "\nx\n" + E + "\nb\n"), S + "\nx\n" + E);
  EXPECT_EQ(extract_managed_block(S + "\n" + E), S + "\n" + E);
  EXPECT_EQ(extract_managed_block("a\n" + S + "\n"), std::nullopt);
}

TEST(UpsertManagedBlock, Table) {
  const std::string block = S + "\nk: v\n" + E;
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Appending puts an empty line before the block, even if the text already ends in one. CRLF
  // input comes out with LF throughout, also outside the block.
  const std::vector<Case> cases = {
      {"empty", "", block + "\n"},
      {"one line without a final line feed", "a", "a\n\n" + block + "\n"},
      {"text ending in a line feed", "a\n", "a\n\n" + block + "\n"},
      {"text ending in an empty line", "a\n\n", "a\n\n\n" + block + "\n"},
      {"block in the middle with crlf", "a\r\n" + S + "\r\nold\r\n" + E + "\r\nb\r\n", "a\n" + block + "\nb\n"},
      {"block at the end without a final line feed", "a\n" + S + "\nold\n" + E, "a\n" + block + "\n"},
      {"two blocks: only the first replaced", S + "\n1\n" + E + "\nmid\n" + S + "\n2\n" + E + "\n",
       block + "\nmid\n" + S + "\n2\n" + E + "\n"},
      {"stray start marker stays", "a\n" + S + "\nx\n", "a\n" + S + "\nx\n\n" + block + "\n"},
      {"end before start: appended", E + "\n" + S + "\nold\n" + E + "\n",
       E + "\n" + S + "\nold\n" + E + "\n\n" + block + "\n"},
      {"trailing blanks on markers", S + "  \nold\n" + E + "\t\n", block + "\n"},
      {"leading space on a marker: appended", " " + S + "\nold\n" + E + "\n",
       " " + S + "\nold\n" + E + "\n\n" + block + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(upsert_managed_block(c.text, block), c.expected) << c.name;
}

TEST(UpsertManagedBlock, BlockWithItsOwnLineFeedGetsNoSecond) {
  EXPECT_EQ(upsert_managed_block("a\n", S + "\n" + E + "\n"), "a\n\n" + S + "\n" + E + "\n");
  EXPECT_EQ(upsert_managed_block(S + "\n" + E + "\n", S + "\nx\n" + E + "\n"), S + "\nx\n" + E + "\n");
}

TEST(UpsertManagedBlock, RepeatedRunsKeepOneBlock) {
  const std::string block = S + "\nk: v\n" + E;
  // After the first run the third text has two start markers; the second run must pair the end
  // marker with the lower one, or it would overwrite the user's `x`.
  for (const std::string& text : {std::string(), std::string("a\nb"), "a\n" + S + "\nx\n"}) {
    const std::string once = upsert_managed_block(text, block);
    EXPECT_EQ(upsert_managed_block(once, block), once);
    EXPECT_EQ(extract_managed_block(once), block);
  }
}

TEST(UpsertManagedBlock, EndMarkerAboveEveryStartAppendsAgainEachTime) {
  const std::string block = S + "\nk: v\n" + E;
  // The end marker on the first line hides the pair below it from the search, so the second call
  // finds nothing to replace and appends again.
  const std::string once = upsert_managed_block(E + "\n", block);
  const std::string twice = upsert_managed_block(once, block);
  EXPECT_EQ(twice, once + "\n" + block + "\n");
  EXPECT_EQ(find_managed_block(twice), std::nullopt);
}

}  // namespace
}  // namespace vorn::connectors::formats
