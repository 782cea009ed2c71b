/*
 * Runs the connector that places one entry under the apis key of a YAML settings file. The tests
 * write a starting file, connect, and compare the complete result, since the YAML is printed anew:
 * comments go and flow style becomes block style, but values, tags and types must stay. Refused
 * files must keep their bytes. The status tests then edit a connected file to find which parts of
 * the entry count.
 */
#include <gtest/gtest.h>

#include "connectors/factories.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path mods_file(const ScratchHome& h) { return h.config() / "mods/mods.yml"; }

// The entry under apis, indented for a root-level `apis` key.
constexpr const char* kVornEntry =
    "  vorn:\n"
    "    base-url: http://127.0.0.1:17878/t/mods/v1\n"
    "    api-key: hpfg-wbkej\n"
    "    models:\n"
    "      vorn-auto:\n"
    "        aliases:\n"
    "          - vorn\n"
    "        max-input-chars: 800000\n";

// The marker runs on to the vorn line to show that the new entry lands right after the user's last
// one. remove_managed renames only the model, which is enough for the entry to count as gone.
VORN_CONTRACT_ROW({
    .id = "mods",
    .file = mods_file,
    .golden_on_missing = std::string("apis:\n") + kVornEntry,
    .invalid_text = "apis: {openai: [1, 2}\n",
    .invalid_kind = core::CoreError::Kind::Other,
    .unmanaged_text = "# defaults\ndefault-model: gpt-4o\napis:\n  openai:\n    base-url: https://api.openai.test/v1\n",
    .unmanaged_marker = "default-model: gpt-4o\napis:\n  openai:\n    base-url: https://api.openai.test/v1\n  vorn:\n",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/mods/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "      vorn-auto:", "      vorn-gone:"); },
    .canonical_text = "vorn|http://127.0.0.1:17878/t/mods/v1|vorn-auto",
    .canonical_sha256 = "d5bb11ef7cfe53c12f0fb0d13cb607745f5315b10d8fc24e7a475cf120d063ad",
    .install_tool = [](const ScratchHome& h) { install_program(h, "mods"); },
});

// Holds a fresh connector for each test and the path of its file in the scratch home.
class Mods : public Wiring {
 protected:
  std::unique_ptr<connectors::Connector> tool = connectors::make_mods_connector();
  fs::path file = mods_file(scratch);
};

TEST_F(Mods, ApisEntryIsPlacedWhateverTheFileHeld) {
  struct Case {
    const char* name;
    const char* before;
    std::string after;
  };
  // A list under apis cannot hold a named entry, so it is replaced, while x after it stays. An
  // existing vorn mapping is replaced whole, which drops user-key. In the last case the quotes
  // must be kept: without them 'true' would read back as a boolean and "123" as a number.
  const Case cases[] = {
      {"apis as a list", "apis:\n  - openai\nx: 1\n", std::string("apis:\n") + kVornEntry + "x: 1\n"},
      {"apis under a tag keeps tag and entries",
       "apis: !custom\n  openai: {base-url: 'https://o.test'}\n  vorn: {user-key: 1}\n",
       std::string("apis: !custom\n  openai:\n    base-url: https://o.test\n") + kVornEntry},
      {"comments only", "# set up later\n", std::string("apis:\n") + kVornEntry},
      {"null document", "~\n", std::string("apis:\n") + kVornEntry},
      {"quoted scalars keep their type", "a: 'true'\nb: \"123\"\nc: !!str 1.0\n",
       std::string("a: \"true\"\nb: \"123\"\nc: \"1.0\"\napis:\n") + kVornEntry},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(file, c.before);
    auto receipt = tool->connect(ctx(), store);
    ASSERT_TRUE(receipt) << receipt.error().message();
    EXPECT_EQ(read_file(file), c.after);
    auto routed = tool->status(&*receipt);
    ASSERT_TRUE(routed) << routed.error().message();
    EXPECT_EQ(*routed, ToolStatus::Routed);
  }
}

TEST_F(Mods, RootsThatAreNoMappingAreRefusedAndLeftAlone) {
  // A tag is accepted on apis but not on the root, so the third text is refused although it holds
  // a mapping.
  for (const char* before : {"- a\n- b\n", "just text\n", "!tagged {a: 1}\n"}) {
    SCOPED_TRACE(before);
    write_file(file, before);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "mods config root is not a YAML mapping");
    EXPECT_EQ(read_file(file), before);
  }
}

TEST_F(Mods, ParseErrorsNameThePlaceNotTheContents) {
  // The unclosed mapping contains a key, so a message that quoted the faulty text would give the
  // key away.
  write_file(file, "apis: {key: sk-secret\n");
  auto refused = tool->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("mods config YAML parse failed: ")) << refused.error().message();
  EXPECT_EQ(refused.error().message().find("sk-secret"), std::string::npos);
}

TEST_F(Mods, StatusFollowsBaseUrlAndTheModelOnly) {
  wire(*tool);
  // These two edits touch values that the status ignores.
  replace_in_file(file, "api-key: hpfg-wbkej", "api-key: changed");
  replace_in_file(file, "max-input-chars: 800000", "max-input-chars: 1");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  // Without base-url the entry is still there but points nowhere, which is Drifted. Without the
  // model, in the last step below, it is Disconnected even though the address is right.
  replace_in_file(file, "    base-url: http://127.0.0.1:17878/t/mods/v1\n", "");
  EXPECT_EQ(status(*tool), ToolStatus::Drifted);
  // The model's name is enough, even with a null value, and tags on the mappings make no
  // difference.
  write_file(file, "apis: !t\n  vorn: !u\n    base-url: http://127.0.0.1:17878/t/mods/v1\n    models: {vorn-auto: ~}\n");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  write_file(file, "apis:\n  vorn:\n    base-url: http://127.0.0.1:17878/t/mods/v1\n");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

TEST_F(Mods, TheUsersKeyIsNeverWritten) {
  wire(*tool);
  // The api-key in the entry is a fixed text, so the configured key has no reason to appear.
  EXPECT_EQ(read_file(file).find(context.api_key), std::string::npos);
}

}  // namespace
}  // namespace vorn::testkit
