// Cline and Roo Code keep their members side by side in one VS Code settings
// file; wiring or unwiring one must not undo the other.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectors/factories.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;

constexpr const char* kOriginal = "{\"editor.fontSize\": 14}";

// Gives the tests one settings file and the two connectors that write to it. The Wiring base keeps
// receipts by tool id, so each status is judged against that tool's own receipt.
class SharedVscodeSettings : public Wiring {
 protected:
  std::filesystem::path file() const { return scratch.config() / "Code/User/settings.json"; }
  // Parsing is strict and throws on a comment or trailing comma, so each call also checks that the
  // file is still plain JSON.
  nlohmann::json document() const { return nlohmann::json::parse(read_file(file())); }

  // Looks at top-level names only and matches from the start: "cline." does not match
  // "roo-cline.apiProvider", although that name contains it.
  bool holds_members_of(const std::string& prefix) const {
    // items() only refers to the document, so the parsed copy needs a name that outlives the loop.
    const auto now = document();
    for (const auto& [name, value] : now.items()) {
      if (name.starts_with(prefix)) return true;
    }
    return false;
  }

  std::unique_ptr<connectors::Connector> cline = connectors::make_cline_connector();
  std::unique_ptr<connectors::Connector> roo = connectors::make_roo_code_connector();
};

// Covers both connect orders with both disconnect orders. The hard rows are those where the first
// tool in is also the first out: its snapshot predates the other tool, so restoring it whole would
// unwire that tool too.
TEST_F(SharedVscodeSettings, EachDisconnectUndoesOnlyItsOwnTool) {
  struct Tool {
    const connectors::Connector* connector;
    const char* prefix;
  };
  const Tool c{cline.get(), "cline."};
  const Tool r{roo.get(), "roo-cline."};
  struct Case {
    const char* name;
    Tool connect_first, connect_second, disconnect_first, disconnect_second;
  };
  const Case cases[] = {
      {"cline, roo; unwire roo, cline", c, r, r, c},
      {"cline, roo; unwire cline, roo", c, r, c, r},
      {"roo, cline; unwire cline, roo", r, c, c, r},
      {"roo, cline; unwire roo, cline", r, c, r, c},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // All rows share one fixture, so backups, receipts and file are reset together; a leftover
    // receipt would describe the previous row's file.
    std::filesystem::remove_all(backups);
    store.manifest.tools.clear();
    write_file(file(), kOriginal);

    wire(*k.connect_first.connector);
    wire(*k.connect_second.connector);
    EXPECT_EQ(status(*cline), ToolStatus::Routed);
    EXPECT_EQ(status(*roo), ToolStatus::Routed);

    unwire(*k.disconnect_first.connector);
    EXPECT_FALSE(holds_members_of(k.disconnect_first.prefix)) << read_file(file());
    EXPECT_EQ(status(*k.disconnect_second.connector), ToolStatus::Routed) << read_file(file());
    EXPECT_EQ(document()["editor.fontSize"], 14);

    unwire(*k.disconnect_second.connector);
    EXPECT_EQ(document(), nlohmann::json::parse(kOriginal)) << read_file(file());
    // Undone in the reverse order, the snapshots give back the exact bytes.
    if (k.disconnect_first.connector == k.connect_second.connector) {
      // The condition means last in, first out, as in the first and third rows. The other rows
      // promise equal values but not equal spacing.
      EXPECT_EQ(read_file(file()), kOriginal);
    }
  }
}

// No settings file exists at the start, so cline's connect creates it. Roo's disconnect must leave
// it in place because cline still has members there.
TEST_F(SharedVscodeSettings, AFileCreatedByTheFirstConnectIsRemovedByItsDisconnect) {
  wire(*cline);
  wire(*roo);
  unwire(*roo);
  EXPECT_EQ(status(*cline), ToolStatus::Routed);
  EXPECT_FALSE(holds_members_of("roo-cline."));
  unwire(*cline);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SharedVscodeSettings, MembersTheToolHadBeforeComeBack) {
  // The model id predates the connect and must return as gpt-4, while the base URL and provider
  // were absent and must vanish. Roo is still wired at that point, so cline's older snapshot
  // cannot simply be put back.
  write_file(file(), "{\"cline.openAiModelId\": \"gpt-4\", \"editor.fontSize\": 14}");
  wire(*cline);
  wire(*roo);
  unwire(*cline);
  const auto now = document();
  EXPECT_EQ(now["cline.openAiModelId"], "gpt-4");
  EXPECT_FALSE(now.contains("cline.openAiBaseUrl"));
  EXPECT_FALSE(now.contains("cline.apiProvider"));
  EXPECT_EQ(status(*roo), ToolStatus::Routed);
}

TEST_F(SharedVscodeSettings, EditsMadeAfterConnectSurviveDisconnect) {
  write_file(file(), kOriginal);
  wire(*cline);
  // The change from 14 to 16 comes after the snapshot, so a full restore would lose it. The search
  // text has a space after the colon and so depends on how the connector spaces the JSON it
  // writes.
  replace_in_file(file(), "\"editor.fontSize\": 14", "\"editor.fontSize\": 16");
  unwire(*cline);
  EXPECT_EQ(document(), nlohmann::json::parse("{\"editor.fontSize\": 16}"));
}

TEST_F(SharedVscodeSettings, AFileThatIsNoLongerStrictJsonGetsTheSnapshotBack) {
  write_file(file(), kOriginal);
  wire(*cline);
  wire(*roo);
  // The Copilot connector edits the text in place and may leave a trailing comma.
  replace_in_file(file(), "\"editor.fontSize\": 14", "\"editor.fontSize\": 14,\n  // mine\n");
  // The inserted comment stops strict parsing, so cline's members cannot be taken out one by one.
  // Its snapshot, taken before either tool was wired, replaces the whole file.
  unwire(*cline);
  EXPECT_EQ(read_file(file()), kOriginal);
  // Roo's members went with the restored file although its receipt is still in the manifest.
  EXPECT_EQ(status(*roo), ToolStatus::Disconnected);
}

TEST_F(SharedVscodeSettings, DisconnectWithoutSnapshotChangesNothing) {
  const auto receipt = wire(*cline);
  wire(*roo);
  // Snapshots lie in one folder per tool, so this takes away only cline's.
  std::filesystem::remove_all(backups / "cline");
  const std::string before = read_file(file());
  // Called directly because unwire asserts success, and a refusal is expected here.
  auto refused = cline->disconnect(receipt, store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::BackupMissing);
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SharedVscodeSettings, ConnectKeepsTheOtherToolsMembersAndRefusesComments) {
  write_file(file(),
             "{\"github.copilot.advanced.modelEndpoint\": \"http://127.0.0.1:1/v1\", \"roo-cline.apiProvider\": \"x\"}");
  wire(*cline);
  EXPECT_EQ(document()["github.copilot.advanced.modelEndpoint"], "http://127.0.0.1:1/v1");
  EXPECT_EQ(document()["roo-cline.apiProvider"], "x");

  // The comment and the comma before the closing brace both break strict JSON. Rewriting from a
  // parsed document would drop the comment, so connect has to refuse and leave the bytes alone.
  const std::string commented = "{\n  // copilot\n  \"github.copilot.advanced.modelId\": \"vorn-auto\",\n}\n";
  write_file(file(), commented);
  auto refused = roo->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
  EXPECT_EQ(read_file(file()), commented);
}

}  // namespace
}  // namespace vorn::testkit

namespace vorn::testkit {
namespace {

// Copilot edits the text in place; Cline and Roo Code then read the same file
// as strict JSON, so every edit must leave it valid.
class CopilotInSharedSettings : public Wiring {
 protected:
  std::filesystem::path file() const { return scratch.config() / "Code/User/settings.json"; }
  std::unique_ptr<connectors::Connector> copilot = connectors::make_vscode_copilot_connector();
  std::unique_ptr<connectors::Connector> cline = connectors::make_cline_connector();
  std::unique_ptr<connectors::Connector> roo = connectors::make_roo_code_connector();
};

TEST_F(CopilotInSharedSettings, AnEmptyObjectStaysValidJsonForTheOtherTools) {
  // An object without members is the edge case for a text edit: a comma left after the last
  // inserted member would make the file unreadable for the two strict parsers.
  write_file(file(), "{}");
  wire(*copilot);
  EXPECT_TRUE(nlohmann::json::accept(read_file(file()))) << read_file(file());
  wire(*cline);
  wire(*roo);
  for (const auto* tool : {copilot.get(), cline.get(), roo.get()}) {
    EXPECT_EQ(status(*tool), ToolStatus::Routed) << tool->id();
  }
  unwire(*roo);
  unwire(*cline);
  EXPECT_EQ(status(*copilot), ToolStatus::Routed);
  unwire(*copilot);
  // The disconnects ran in the reverse of the connect order, so even the original two bytes come
  // back exactly.
  EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(CopilotInSharedSettings, CopilotAfterTheJsonToolsKeepsTheirMembers) {
  write_file(file(), "{\"editor.fontSize\": 14}");
  wire(*cline);
  wire(*copilot);
  EXPECT_EQ(status(*cline), ToolStatus::Routed);
  // This parse is itself a check, since it throws if Copilot's edit left a stray comma.
  const auto doc = nlohmann::json::parse(read_file(file()));
  EXPECT_EQ(doc["github.copilot.advanced.modelId"], "vorn-auto");
  EXPECT_EQ(doc["editor.fontSize"], 14);
}

TEST_F(CopilotInSharedSettings, UnwiringCopilotKeepsTheOtherToolsWired) {
  constexpr const char* kOriginal = "{\"editor.fontSize\": 14}";
  // Both orders matter because Copilot's snapshot holds cline's members only when Copilot is wired
  // last. Wired first, its snapshot lacks them, and restoring it whole would disconnect cline.
  const struct {
    const char* name;
    bool copilot_first;
  } cases[] = {{"copilot wired first", true}, {"copilot wired last", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(backups);
    store.manifest.tools.clear();
    write_file(file(), kOriginal);
    if (k.copilot_first) wire(*copilot);
    wire(*cline);
    if (!k.copilot_first) wire(*copilot);

    unwire(*copilot);
    EXPECT_EQ(status(*cline), ToolStatus::Routed);
    const auto doc = nlohmann::json::parse(read_file(file()));
    EXPECT_FALSE(doc.contains("github.copilot.advanced.modelEndpoint")) << doc;
    EXPECT_FALSE(doc.contains("github.copilot.advanced.modelApiKey")) << doc;
    EXPECT_EQ(doc["editor.fontSize"], 14);

    unwire(*cline);
    EXPECT_EQ(nlohmann::json::parse(read_file(file())), nlohmann::json::parse(kOriginal));
  }
}

}  // namespace
}  // namespace vorn::testkit
