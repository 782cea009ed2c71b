/*
 * Pins the JSON text of a manifest and the rules the store applies when it loads and saves one.
 * The ManifestFormat tests run decode_manifest and encode_manifest on strings in memory. The
 * ManifestStore tests go through FileManifestStore inside a scratch home and check what reaches
 * the disk: the schema number, the time stamp, the lock file and the file mode. One sample
 * manifest serves both groups and is compared byte for byte, so a change of spacing, member order
 * or number format fails a test.
 */
#include <gtest/gtest.h>

#include "manifest/manifest.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::manifest {
namespace {

using testkit::ScratchHome;

// Written in the encoder's own layout: two-space indent, known members in a fixed order, then the
// unknown `later_feature` and `zz_note`. An edit has to keep that layout or the byte comparisons
// fail. The `installed_at` values cover fractions of three and nine digits, and both must come
// back with the same digits.
constexpr std::string_view kFullManifest = R"({
  "schema": 2,
  "api_key": "",
  "tools": {
    "codex": {
      "tool": "codex",
      "managed_hash": "ab12",
      "config_path": "/h/.codex/config.toml",
      "backup_dir": "/h/.vorn/backups/codex",
      "proxy_base": "http://127.0.0.1:7878/v1",
      "installed_at": "2025-03-01T08:00:00.250Z"
    },
    "cursor": {
      "tool": "cursor",
      "managed_hash": "cd34",
      "config_path": "/h/.config/Cursor/User/settings.json",
      "backup_dir": "/h/.vorn/backups/cursor",
      "proxy_base": "http://127.0.0.1:7878/v1",
      "installed_at": "2025-03-01T08:00:00.000000100Z"
    }
  },
  "updated_at": "2025-03-02T00:00:00Z",
  "cost_cap_daily_usd": 12.5,
  "default_tier": "vorn-standard",
  "tool_tier_overrides": {
    "codex": "vorn-fast",
    "cursor": "vorn-reasoning"
  },
  "tool_data_share": {
    "cursor": false
  },
  "telemetry_enabled": true,
  "update_channel": "beta",
  "later_feature": {
    "list": [
      1,
      2.5,
      "three"
    ],
    "on": true
  },
  "zz_note": null
})";

// Comparing the text instead of the fields also catches an unknown member that gets lost, such as
// `zz_note` with its null, or 12.5 printed in another form.
TEST(ManifestFormat, RoundTripIsByteExact) {
  auto decoded = decode_manifest(kFullManifest);
  ASSERT_TRUE(decoded) << decoded.error().message();
  auto encoded = encode_manifest(*decoded);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, kFullManifest);
}

TEST(ManifestFormat, DefaultsAndOrdering) {
  auto empty = decode_manifest("{}");
  ASSERT_TRUE(empty);
  // An absent `schema` member decodes as 2, whereas a store that has no file yet loads as schema
  // 0.
  EXPECT_EQ(empty->schema, 2u);
  EXPECT_EQ(empty->settings, Settings{});
  EXPECT_EQ(*encode_manifest(*empty),
            "{\n  \"schema\": 2,\n  \"api_key\": \"\",\n  \"tools\": {},\n  \"updated_at\": null,\n"
            "  \"cost_cap_daily_usd\": null,\n  \"default_tier\": null,\n  \"tool_tier_overrides\": {},\n"
            "  \"tool_data_share\": {},\n  \"telemetry_enabled\": false,\n  \"update_channel\": \"stable\"\n}");
  // A member of a later version is kept as it was, after the known ones.
  auto unknown = decode_manifest(R"({"zzz": [1, {"a": 1}], "default_tier": "vorn-fast", "schema": 1})");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->settings.default_tier, "vorn-fast");
  // `zzz` comes first in the input and sits on one line, yet it is written last and indented: the
  // value is kept, its place and spacing are not.
  EXPECT_TRUE(encode_manifest(*unknown)->ends_with(
      "  \"update_channel\": \"stable\",\n  \"zzz\": [\n    1,\n    {\n      \"a\": 1\n    }\n  ]\n}"));
  // Settings of an older manifest, and nulls, read as their defaults.
  auto nulls = decode_manifest(R"({"tool_data_share": null, "telemetry_enabled": null, "update_channel": null})");
  ASSERT_TRUE(nulls);
  EXPECT_EQ(nulls->settings, Settings{});
}

TEST(ManifestFormat, RefusalTable) {
  const std::string receipt_without_backup =
      R"({"tools": {"codex": {"tool": "codex", "managed_hash": "a", "config_path": "/p",
          "proxy_base": "b", "installed_at": "2025-03-01T08:00:00Z"}}})";
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count from 1 and point at the opening quote of the repeated key: in the first case the
  // text before it fills columns 1 to 14, hence 15. 4294967296 is 2^32, one above the largest u32,
  // and is reported as a bad value, while -1 is reported as a bad type. Null is refused for
  // `tools`, although `tool_data_share` accepts it.
  const std::vector<Case> cases = {
      {R"({"schema": 2, "schema": 2})", "json: duplicate field `schema` at line 1 column 15"},
      {R"({"tools": {"a": {"tool": "x", "tool": "y"}}})", "json: duplicate field `tool` at line 1 column 31"},
      {receipt_without_backup, "json: missing field `backup_dir`"},
      {R"({"tools": null})", "json: invalid type: null, expected a map"},
      {R"({"schema": -1})", "json: invalid type: integer, expected u32"},
      {R"({"schema": 4294967296})", "json: invalid value: integer `4294967296`, expected u32"},
      {R"([])", "json: invalid type: sequence, expected struct Manifest"},
      {R"({"tools": {"a": 1}})", "json: invalid type: integer, expected struct InstallReceipt"},
      {R"({"tool_data_share": {"a": "no"}})", "json: invalid type: string, expected a boolean"},
      {R"({"telemetry_enabled": 1})", "json: invalid type: integer, expected a boolean"},
      {R"({"update_channel": true})", "json: invalid type: boolean, expected a string"},
      {R"({"later": 1, "later": 2})", "json: duplicate field `later` at line 1 column 14"},
  };
  for (const auto& c : cases) {
    auto decoded = decode_manifest(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error().message(), c.message) << c.text;
  }
  // Repeated keys inside the maps keep the later value.
  auto overrides = decode_manifest(R"({"tool_tier_overrides": {"a": "x", "a": "y"}})");
  // Keys of this map are data, not member names, so a repeat is no error here, unlike the repeated
  // `schema` or `later` in the table.
  ASSERT_TRUE(overrides);
  EXPECT_EQ(overrides->settings.tool_tier_overrides.at("a"), "y");
}

TEST(ManifestFormat, OffsetTimesAreReadAsUtc) {
  auto m = decode_manifest(R"({"updated_at": "2025-03-01T10:00:00+02:00"})");
  ASSERT_TRUE(m);
  // 10:00 at two hours ahead of UTC is 08:00 UTC; the offset itself is not kept.
  EXPECT_EQ(core::format_rfc3339_utc(*m->updated_at), "2025-03-01T08:00:00Z");
}

TEST(ManifestFormat, PathThatIsNotUnicodeCannotBeWritten) {
  Manifest m;
  // The byte 0xff never occurs in valid UTF-8, so this path has no exact form in JSON. Encoding
  // has to fail as a whole, because a replaced character would make the receipt name a different
  // file.
  m.tools["t"] = InstallReceipt{"t", "h", std::string("/bad\xff"), "/b", "p", core::utc_now()};
  auto encoded = encode_manifest(m);
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "json: path contains invalid UTF-8 characters");
}

TEST(ManifestStore, SchemaRulesOnLoadAndSave) {
  ScratchHome scratch;
  // open_default takes no path, and the checks below expect its manifest inside the scratch
  // folder, so the ScratchHome has to be set up first.
  auto store = FileManifestStore::open_default();
  ASSERT_TRUE(store);
  const auto path = scratch.vorn() / "manifest.json";

  auto missing = store->load();
  ASSERT_TRUE(missing);
  // A missing file is not an error: load returns a manifest with schema 0, which callers can tell
  // apart from the 2 that an existing `{}` gives.
  EXPECT_EQ(missing->schema, 0u);

  struct Case {
    const char* file;
    std::uint32_t written;
  };
  // Only schema 0 is raised on saving, to 2. A 1 stays 1, and `{}` is written as 2 because it
  // already decodes to that.
  for (const auto& c : std::vector<Case>{{R"({"schema": 0})", 2}, {R"({"schema": 1})", 1}, {"{}", 2}}) {
    testkit::write_file(path, c.file);
    auto loaded = store->load();
    ASSERT_TRUE(loaded);
    const auto before = *loaded;
    ASSERT_TRUE(store->save(*loaded));
    EXPECT_EQ(*loaded, before);  // the caller's copy is not stamped
    auto reloaded = store->load();
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->schema, c.written) << c.file;
    // None of the three inputs has `updated_at`, so the value found here was put there by save.
    EXPECT_TRUE(reloaded->updated_at.has_value());
  }
  // The lock file stays behind after a save, so its presence does not mean that a save is running.
  EXPECT_TRUE(std::filesystem::exists(scratch.vorn() / "manifest.json.lock"));

  const std::string newer = R"({"schema": 3, "tools": {}})";
  testkit::write_file(path, newer);
  auto refused = store->load();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "config parse error in " + path.string() +
                ": manifest schema 3 is newer than this binary supports (2). Upgrade Vorn to read it; refusing to "
                "overwrite to avoid data loss.");
  // Refusing must leave the newer file byte for byte as it was, since this version cannot know
  // what its members mean.
  EXPECT_EQ(testkit::read_file(path), newer);
}

// A manifest of this version, loaded and saved again as a connect does,
// keeps every member but the time stamp, a later version's included.
TEST(ManifestStore, ALoadAndSaveKeepsEveryMember) {
  ScratchHome scratch;
  auto store = FileManifestStore::open_default();
  ASSERT_TRUE(store);
  const auto path = scratch.vorn() / "manifest.json";
  testkit::write_file(path, std::string(kFullManifest));
  auto loaded = store->load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  ASSERT_TRUE(store->save(*loaded));
  std::string saved = testkit::read_file(path);
  // The search text is 15 characters long, quotes and space included, so stamp + 15 is the first
  // character of the time. The closing quote is searched for because the number of fraction digits
  // can vary. Putting the sample's own time back lets the rest be compared exactly.
  const auto stamp = saved.find("\"updated_at\": \"");
  ASSERT_NE(stamp, std::string::npos);
  const auto stamp_end = saved.find('"', stamp + 15);
  saved.replace(stamp + 15, stamp_end - stamp - 15, "2025-03-02T00:00:00Z");
  EXPECT_EQ(saved, kFullManifest);
}

TEST(ManifestStore, SavesStampAscendingTimes) {
  ScratchHome scratch;
  auto store = FileManifestStore::open_default();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->save(Manifest{}));
  const auto first = store->load()->updated_at;
  ASSERT_TRUE(store->save(Manifest{}));
  const auto second = store->load()->updated_at;
  // Equal times pass, as two quick saves can read the same clock value. Both optionals are
  // dereferenced unchecked, which relies on save having stamped them.
  EXPECT_LE(*first, *second);
  EXPECT_EQ(testkit::file_mode(scratch.vorn() / "manifest.json"), 0600u);
}

}  // namespace
}  // namespace vorn::manifest
