/*
 * Exercises the JetBrains connector, which sets one endpoint option in the XML settings file of
 * every matching product folder. Tests create those folders with product(), connect them together,
 * then check the files, the status or the result of disconnecting. One receipt stands for the
 * whole group and names the first file in path order. Most tests use a fake store that counts
 * snapshots, and one uses the real file store to check that backups of several products stay
 * apart.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "connectors/registry.hpp"
#include "manifest/manifest_store.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::testkit {
namespace {

namespace fs = std::filesystem;
using connectors::ToolStatus;

fs::path product_file(const ScratchHome& h, std::string_view product) {
  return h.config() / "JetBrains" / product / "options" / "ai-assistant.xml";
}

// An empty settings file becomes exactly this text. The status test also uses it as a file that is
// correctly connected.
constexpr std::string_view kNewDocument =
    "<application>\n"
    "  <component name=\"OpenAIClientService\">\n"
    "    <option name=\"endpoint\" value=\"http://127.0.0.1:17878/t/jetbrains/v1\" />\n"
    "  </component>\n"
    "</application>\n";

// Installing means creating an empty settings file, because a product is recognised by its folder
// and that file. The unmanaged marker ends inside a tag on purpose: it shows that the new
// component follows the existing one directly, at the same indentation.
VORN_CONTRACT_ROW({
    .id = "jetbrains",
    .file = [](const ScratchHome& h) { return product_file(h, "IntelliJIdea2024.1"); },
    .golden_on_missing = std::string(kNewDocument),
    .unmanaged_text = "<application>\n  <component name=\"Other\">\n    <option name=\"x\" value=\"1\" />\n"
                      "  </component>\n</application>\n",
    .unmanaged_marker = "<component name=\"Other\">\n    <option name=\"x\" value=\"1\" />\n  </component>\n  <comp",
    .edit_managed = [](const auto& f) { replace_in_file(f, "17878/t/jetbrains/v1", "9999/v1"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "name=\"endpoint\"", "name=\"endpointGone\""); },
    .canonical_text = "endpoint=http://127.0.0.1:17878/t/jetbrains/v1",
    .canonical_sha256 = "e989783ea58ba36881efbba562c7b06db88fd0de9430bcb5ddbbcb9b7ada9bdd",
    .install_tool = [](const ScratchHome& h) { write_file(product_file(h, "IntelliJIdea2024.1"), ""); },
    .needs_existing_file = true,
    .skips_unsnapshotted_files = true,
});

// The endpoint a file holds, read by a real XML parser; fails the test when
// the file is not well-formed.
std::string parsed_endpoint(const fs::path& file) {
  pugi::xml_document doc;
  const auto parsed = doc.load_file(file.c_str());
  EXPECT_TRUE(parsed) << parsed.description() << " in " << read_file(file);
  // In pugixml a query without a match gives an empty node, whose attribute value is an empty
  // string. A missing endpoint therefore shows up as a failed comparison and not as a crash.
  return doc.select_node("/application/component[@name='OpenAIClientService']/option[@name='endpoint']")
      .node()
      .attribute("value")
      .value();
}

class JetBrainsConnectorTest : public ::testing::Test, public ConnectorFixture {
 protected:
  void SetUp() override {
    for (auto& c : registry) {
      if (c->id() == "jetbrains") connector = c.get();
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the pointer
    // without checking it.
    ASSERT_NE(connector, nullptr);
  }

  // Empty text still creates the file, which is what makes a product count as present.
  fs::path product(std::string_view name, std::string_view text) {
    const fs::path file = product_file(scratch, name);
    write_file(file, text);
    return file;
  }
  connectors::ConnectContext ctx(std::uint16_t port = 17878) const { return {context.upstream, context.api_key, port}; }
  ToolStatus status_of(const connectors::InstallReceipt& receipt) {
    auto s = connector->status(&receipt);
    EXPECT_TRUE(s) << s.error().message();
    // After an error the test has already failed; the fallback value just lets the caller's
    // comparison go on.
    return s.value_or(ToolStatus::Unconfigured);
  }

  connectors::ConnectorList registry = connectors::connector_registry();
  // Borrowed from the registry above, which owns the connector and must live as long as this
  // pointer is used.
  const connectors::Connector* connector = nullptr;
  FakeManifestStore store{backups};
};

TEST_F(JetBrainsConnectorTest, ProductFoldersAreFoundInPathOrder) {
  // The folders are created out of path order, so the sorted result cannot come from the order of
  // creation.
  const auto idea = product("IntelliJIdea2024.1", "");
  const auto pycharm = product("PyCharmCE2024.1", "");
  const auto goland = product("GoLand2023.3", "");
  // These all have a settings file and are rejected by folder name alone: no version, lower case,
  // a suffix that is no version, or, for JetBrainsClient2024.1, a well-formed name that is not an
  // accepted product.
  for (const char* other : {"PyCharm", "pycharm2024.1", "JetBrainsClient2024.1", "PyCharm-old", "IdeaIC"}) {
    product(other, "");
  }
  fs::create_directories(scratch.config() / "JetBrains/RustRover2024.2/options");  // no settings file
  // A plain file under a valid product name must be passed over without an error.
  write_file(scratch.config() / "JetBrains/WebStorm2025.1", "a file, not a folder");

  EXPECT_EQ(connector->config_paths(), (std::vector<fs::path>{goland, idea, pycharm}));
  auto found = connector->detect().value();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->config_path, goland);
  EXPECT_EQ(found->extra_paths, (std::vector<fs::path>{idea, pycharm}));
  // The version is not taken from the first path, which would give 2023.3.
  EXPECT_EQ(found->version, "2024.1");
  EXPECT_EQ(found->name, "JetBrains AI Assistant");
}

TEST_F(JetBrainsConnectorTest, NoProductFileIsToolNotFoundAndWritesNothing) {
  product("PyCharm", "");
  product("pycharm2024.1", "");
  // The name is accepted here but the settings file is absent. Connect must not create it, as the
  // check further down shows.
  fs::create_directories(scratch.config() / "JetBrains/GoLand2023.3/options");
  EXPECT_FALSE(connector->detect().value());
  auto refused = connector->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "tool not found: jetbrains");
  // The refusal comes before any backup is made.
  EXPECT_EQ(store.snapshots, 0);
  EXPECT_FALSE(fs::exists(scratch.config() / "JetBrains/GoLand2023.3/options/ai-assistant.xml"));
  EXPECT_EQ(read_file(product_file(scratch, "PyCharm")), "");
}

TEST_F(JetBrainsConnectorTest, ThreeProductsSnapshottedTogetherRestoreEachToItsOwnContent) {
  // The three files share the name ai-assistant.xml, so a backup kept by file name alone would
  // give one product the content of another. The real store is used to cover that.
  manifest::FileManifestStore real_store(scratch.vorn() / "manifest.json", backups);
  // The starting points differ: no component, a component with another endpoint, and a
  // self-closing component without options.
  const std::pair<std::string_view, std::string> products[] = {
      {"GoLand2023.3", "<application>\n</application>\n"},
      {"IntelliJIdea2024.1",
       "<application>\n  <component name=\"OpenAIClientService\">\n"
       "    <option name=\"endpoint\" value=\"http://127.0.0.1:9999/v1\" />\n  </component>\n</application>\n"},
      {"PyCharmCE2024.1", "<application>\n  <component name=\"OpenAIClientService\"/>\n</application>\n"},
  };
  for (const auto& [name, text] : products) product(name, text);

  auto receipt = connector->connect(ctx(), real_store);
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_EQ(receipt->config_path, product_file(scratch, "GoLand2023.3"));
  EXPECT_EQ(receipt->backup_dir, backups / "jetbrains");
  for (const auto& [name, text] : products) {
    EXPECT_EQ(parsed_endpoint(product_file(scratch, name)), "http://127.0.0.1:17878/t/jetbrains/v1") << name;
  }
  EXPECT_EQ(status_of(*receipt), ToolStatus::Routed);

  ASSERT_TRUE(connector->disconnect(*receipt, real_store));
  // Restoring is compared as text, not as parsed XML, so the layout has to return as well.
  for (const auto& [name, text] : products) EXPECT_EQ(read_file(product_file(scratch, name)), text) << name;
}

TEST_F(JetBrainsConnectorTest, StatusLooksAtEveryProductFile) {
  const auto goland = product("GoLand2023.3", "");
  const auto idea = product("IntelliJIdea2024.1", "");
  const auto receipt = connector->connect(ctx(), store).value();
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);

  // One changed file out of two is enough for Drifted.
  replace_in_file(idea, "17878/t/jetbrains/v1", "9999/v1");
  EXPECT_EQ(status_of(receipt), ToolStatus::Drifted);
  // The file named in the receipt is gone, but the changed IntelliJ file still decides the result.
  fs::remove(goland);
  EXPECT_EQ(status_of(receipt), ToolStatus::Drifted);
  product("GoLand2023.3", "");
  fs::remove(idea);
  EXPECT_EQ(status_of(receipt), ToolStatus::Disconnected);  // GoLand holds no endpoint
  write_file(goland, kNewDocument);
  EXPECT_EQ(status_of(receipt), ToolStatus::Routed);
  fs::remove(goland);
  EXPECT_EQ(status_of(receipt), ToolStatus::Disconnected);

  product("GoLand2023.3", kNewDocument);
  auto forged = receipt;
  // The file on disk is correct here, so Drifted can come only from the hash in the receipt.
  forged.managed_hash = "0000";
  EXPECT_EQ(status_of(forged), ToolStatus::Drifted);
}

TEST_F(JetBrainsConnectorTest, FileAddedAfterTheFirstConnectIsSkippedByDisconnect) {
  const auto goland = product("GoLand2023.3", "<application>\n</application>\n");
  const auto first = connector->connect(ctx(), store).value();
  // Recording the first receipt lets the next connect see that the tool is already connected. It
  // then keeps the old backup folder, and the snapshot count stays at 1.
  store.manifest.tools["jetbrains"] = first;
  const auto rider = product("Rider2024.1", "<application/>");
  const auto second = connector->connect(ctx(7879), store).value();
  EXPECT_EQ(store.snapshots, 1);
  EXPECT_EQ(second.backup_dir, first.backup_dir);
  EXPECT_EQ(parsed_endpoint(rider), "http://127.0.0.1:7879/t/jetbrains/v1");
  EXPECT_EQ(parsed_endpoint(goland), "http://127.0.0.1:7879/t/jetbrains/v1");

  ASSERT_TRUE(connector->disconnect(second, store));
  EXPECT_EQ(read_file(goland), "<application>\n</application>\n");
  // Rider has no snapshot to return to, so disconnect leaves its endpoint in place while GoLand
  // gets its old text back.
  EXPECT_EQ(parsed_endpoint(rider), "http://127.0.0.1:7879/t/jetbrains/v1");
}

TEST_F(JetBrainsConnectorTest, AFileThatCannotBeReadOrWrittenLeavesEveryFileAsItWas) {
  const std::string before = "<application>\n</application>\n";
  const auto goland = product("GoLand2023.3", before);
  // The byte 0xFF cannot occur in UTF-8. GoLand comes first in path order, so this also checks
  // that a later unreadable file leaves no change in an earlier one.
  const auto idea = product("IntelliJIdea2024.1", "\xff not UTF-8");
  auto refused = connector->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::Io);
  EXPECT_EQ(read_file(goland), before);
  EXPECT_EQ(read_file(idea), "\xff not UTF-8");

  // A later file that cannot be replaced: the earlier one is put back.
  fs::remove(idea);
  // A folder now stands at the path of the settings file. The old file had to be removed first,
  // since a folder cannot be created over it.
  fs::create_directories(idea);
  refused = connector->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(read_file(goland), before);
}

}  // namespace
}  // namespace vorn::testkit
