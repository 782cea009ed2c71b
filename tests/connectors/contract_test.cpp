/*
 * Runs one set of tests over every registered contract row, so that all those connectors keep the
 * same promises about connect, status, preview and disconnect. Each test takes its connector from
 * the registry by the row's id and works on the row's file in a scratch home, with a fake store
 * for snapshots and receipts. The texts and callbacks of the row supply what differs between
 * tools. Connecting does not put the receipt into the store's manifest here; a test that wants a
 * reconnect stores it first.
 */
#include <gtest/gtest.h>

#include "connectors/connect_preview.hpp"
#include "connectors/registry.hpp"
#include "core/hex.hpp"
#include "core/paths.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/kit/fake_manifest_store.hpp"

namespace vorn::connectors {
namespace {

using testkit::ContractRow;
using testkit::read_file;
using testkit::write_file;
using Tree = std::map<std::filesystem::path, std::string>;

// Every regular file under the folder, with its bytes.
Tree files_under(const std::filesystem::path& folder) {
  Tree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // `is_regular_file` follows symbolic links, so links need the second check to be left out.
    if (entry.is_regular_file() && !entry.is_symlink()) tree[entry.path()] = read_file(entry.path());
  }
  return tree;
}

// The fixture base supplies the scratch home, PATH and backup folder, and is built before the
// members below, which use them.
class ConnectorContract : public ::testing::TestWithParam<ContractRow>, public testkit::ConnectorFixture {
 protected:
  void SetUp() override {
    for (const auto& c : registry) {
      if (c->id() == GetParam().id) connector = c.get();
    }
    // A row whose id is not in the registry stops here, before a test can use the null pointer.
    ASSERT_NE(connector, nullptr) << "no connector " << GetParam().id;
    // The variables are set before the row is asked for its file, so a path that depends on them
    // comes out right.
    for (const auto& [name, value] : GetParam().environment) {
      row_env.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
    }
    file = GetParam().file(scratch);
  }

  ConnectContext ctx() const { return {context.upstream, context.api_key, context.port}; }

  // A failure is recorded but does not end the test; the caller then goes on with an empty
  // receipt.
  InstallReceipt connect_ok() {
    auto receipt = connector->connect(ctx(), store);
    EXPECT_TRUE(receipt) << receipt.error().message();
    return receipt ? *receipt : InstallReceipt{};
  }

  // The file as a first connect finds it when nothing was there before.
  void start_without_file() {
    if (GetParam().needs_existing_file) write_file(file, "");
  }
  void expect_state_before_first_connect() {
    if (GetParam().needs_existing_file) {
      EXPECT_EQ(read_file(file), "");
    } else {
      EXPECT_FALSE(std::filesystem::exists(file));
    }
  }

  ToolStatus status_of(const InstallReceipt* receipt) {
    auto s = connector->status(receipt);
    EXPECT_TRUE(s) << s.error().message();
    return s ? *s : ToolStatus::Unconfigured;
  }

  // Declared ahead of the registry and thus destroyed after it, so the variables are still set
  // while the connectors go away.
  std::vector<std::unique_ptr<testkit::ScopedEnv>> row_env;
  ConnectorList registry = connector_registry();
  // Points into `registry`, which owns the connector.
  const Connector* connector = nullptr;
  testkit::FakeManifestStore store{backups};
  std::filesystem::path file;
};

TEST_P(ConnectorContract, MissingFileGetsTheGoldenBytesAndDisconnectRemovesIt) {
  // For tools known only by their existing files, the refusal comes first and must leave neither a
  // snapshot nor a new file. The rest of the test then starts from an empty file.
  if (GetParam().needs_existing_file) {
    auto refused = connector->connect(ctx(), store);
    ASSERT_FALSE(refused);
    EXPECT_EQ(store.snapshots, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  start_without_file();
  const auto receipt = connect_ok();
  EXPECT_EQ(read_file(file), GetParam().golden_on_missing);
  EXPECT_EQ(receipt.tool, GetParam().id);
  EXPECT_EQ(receipt.config_path, file);
  EXPECT_EQ(receipt.backup_dir, backups / GetParam().id);
  // Checks the row's two literals against each other first, so that a mistyped row can be told
  // from a connector whose hash has changed.
  EXPECT_EQ(core::sha256_hex(GetParam().canonical_text), GetParam().canonical_sha256);
  EXPECT_EQ(receipt.managed_hash, GetParam().canonical_sha256);
  // The address recorded is the one the connector names, which tells wiring
  // of an earlier version from its own at start.
  if (const auto path = connector->address_path()) {
    EXPECT_EQ(receipt.proxy_base, core::daemon_base_url(context.port) + *path);
  }
  EXPECT_EQ(status_of(&receipt), ToolStatus::Routed);
  ASSERT_TRUE(connector->disconnect(receipt, store));
  expect_state_before_first_connect();
}

TEST_P(ConnectorContract, BlankFileIsWiredLikeAMissingOne) {
  // Whitespace alone counts as blank, also for formats that would not parse it.
  write_file(file, " \n\t\n");
  connect_ok();
  EXPECT_EQ(read_file(file), GetParam().golden_on_blank.value_or(GetParam().golden_on_missing));
}

TEST_P(ConnectorContract, InvalidFileIsRefusedAndLeftAsItWas) {
  if (!GetParam().invalid_text) GTEST_SKIP() << "the format accepts any text";
  write_file(file, *GetParam().invalid_text);
  auto refused = connector->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), GetParam().invalid_kind) << refused.error().message();
  EXPECT_EQ(read_file(file), *GetParam().invalid_text);
}

TEST_P(ConnectorContract, UnmanagedValuesSurviveAndDisconnectRestoresExactBytes) {
  write_file(file, GetParam().unmanaged_text);
  const auto receipt = connect_ok();
  // Connect may lay the file out anew, so only the marker is looked for here. After disconnect the
  // comparison is of the whole text.
  EXPECT_NE(read_file(file).find(GetParam().unmanaged_marker), std::string::npos) << read_file(file);
  ASSERT_TRUE(connector->disconnect(receipt, store));
  EXPECT_EQ(read_file(file), GetParam().unmanaged_text);
}

TEST_P(ConnectorContract, SecondConnectTakesNoSnapshotAndKeepsTheBackupFolder) {
  start_without_file();
  const auto first = connect_ok();
  const int snapshots = store.snapshots;
  // Storing the receipt is what makes the next connect a second one. A snapshot taken then would
  // save the wired file as if it were the user's.
  store.manifest.tools[first.tool] = first;
  const auto second = connect_ok();
  EXPECT_EQ(store.snapshots, snapshots);
  EXPECT_EQ(second.backup_dir, first.backup_dir);
  // Disconnect still restores the state before the first connect.
  ASSERT_TRUE(connector->disconnect(second, store));
  expect_state_before_first_connect();
}

// "Apply Vorn's version" of a drifted tool, shown before it is chosen: the
// preview names every file the reconnect then changes, with the very bytes
// it writes, and itself changes no file, snapshot or receipt.
TEST_P(ConnectorContract, PreviewOfAReconnectIsWhatItWritesAndWritesNothing) {
  write_file(file, GetParam().unmanaged_text);
  const auto receipt = connect_ok();
  store.manifest.tools[receipt.tool] = receipt;
  // Gives the reconnect something to change; on a file still as wired the preview could have
  // nothing to show.
  GetParam().edit_managed(file);
  // The backups lie inside the scratch home, so this also records the snapshot files.
  const Tree before = files_under(scratch.home());
  const manifest::Manifest manifest = store.manifest;
  const int snapshots = store.snapshots;

  auto preview = preview_connect(*connector, ctx(), store);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(files_under(scratch.home()), before);
  EXPECT_EQ(store.manifest, manifest);
  EXPECT_EQ(store.snapshots, snapshots);
  // Without this an empty preview would pass the first loop below without checking anything.
  ASSERT_FALSE(preview->empty());

  connect_ok();
  const Tree after = files_under(scratch.home());
  std::set<std::filesystem::path> previewed;
  // The comparison runs both ways. This loop checks that each previewed file had the stated bytes
  // before and has the promised ones now; the next one checks that no file was added or changed
  // without being in the preview.
  for (const FileChange& change : *preview) {
    SCOPED_TRACE(change.path);
    previewed.insert(change.path);
    // A file that did not exist must be previewed with no `before` at all, not with an empty text.
    EXPECT_EQ(change.before, before.contains(change.path) ? std::optional(before.at(change.path)) : std::nullopt);
    EXPECT_EQ(testkit::read_if_present(change.path), change.after);
  }
  for (const auto& [path, bytes] : after) {
    const bool changed = !before.contains(path) || before.at(path) != bytes;
    EXPECT_TRUE(!changed || previewed.contains(path)) << path;
  }
}

TEST_P(ConnectorContract, ConnectRemovesTheFilesStaleTemporaryFileOnly) {
  start_without_file();
  const auto folder = file.parent_path();
  std::filesystem::create_directories(folder);
  // For a file `config.toml` the names are `.config.toml.vorn-tmp.00000000deadbeef` and
  // `.config.toml.vorn-tmp.notours`. Only the ending differs, sixteen hex digits against a plain
  // word, so a match on the prefix alone would delete the user's file.
  const auto stale = folder / ("." + file.filename().string() + ".vorn-tmp.00000000deadbeef");
  const auto users = folder / ("." + file.filename().string() + ".vorn-tmp.notours");
  write_file(stale, "half a file");
  write_file(users, "the user's");
  connect_ok();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_EQ(read_file(users), "the user's");
}

TEST_P(ConnectorContract, StatusFollowsTheManagedValues) {
  start_without_file();
  const auto receipt = connect_ok();
  EXPECT_EQ(status_of(&receipt), ToolStatus::Routed);
  GetParam().edit_managed(file);
  EXPECT_EQ(status_of(&receipt), ToolStatus::Drifted);
  // Runs on the file that `edit_managed` has already changed, so the text a row's `remove_managed`
  // looks for must survive that edit.
  GetParam().remove_managed(file);
  EXPECT_EQ(status_of(&receipt), ToolStatus::Disconnected);
  std::filesystem::remove(file);
  EXPECT_EQ(status_of(&receipt), ToolStatus::Disconnected);
}

// Without a receipt the status depends on whether the tool is there: Orphaned when detect finds
// nothing, Unconfigured once it is installed.
TEST_P(ConnectorContract, WithoutReceiptStatusFollowsDetect) {
  EXPECT_EQ(status_of(nullptr), ToolStatus::Orphaned);
  GetParam().install_tool(scratch);
  EXPECT_EQ(status_of(nullptr), ToolStatus::Unconfigured);
  auto found = connector->detect();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id, GetParam().id);
  EXPECT_EQ((*found)->config_path, file);
}

TEST_P(ConnectorContract, DisconnectWithoutSnapshotIsBackupMissing) {
  write_file(file, GetParam().unmanaged_text);
  // A receipt made by hand, for a connect that never ran, so the store has no snapshot of the
  // file.
  InstallReceipt receipt{GetParam().id, "h", file, backups / GetParam().id, "b", core::utc_now()};
  auto refused = connector->disconnect(receipt, store);
  if (GetParam().skips_unsnapshotted_files) {
    EXPECT_TRUE(refused);
  } else {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::BackupMissing);
  }
  // Whether disconnect refuses or skips, the file must keep its bytes.
  EXPECT_EQ(read_file(file), GetParam().unmanaged_text);
}

// GoogleTest evaluates the generator when it is initialized from main, after static
// initialization, so the rows of all linked test files are in the list by then.
INSTANTIATE_TEST_SUITE_P(Connectors, ConnectorContract, ::testing::ValuesIn(testkit::contract_rows()),
                         [](const auto& info) {
                           std::string name = info.param.id;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so an id such as `a-b` becomes `a_b`. Two ids that differ only
                           // in that character would clash.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace vorn::connectors
