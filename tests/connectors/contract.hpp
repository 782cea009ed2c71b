#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::testkit {

// One connector's answers to the contract every connector keeps. Connectors
// join the suite with one row each (see VORN_CONTRACT_ROW).
struct ContractRow {
  std::string id;
  // The file connect writes, inside the scratch home.
  std::function<std::filesystem::path(const ScratchHome&)> file;
  // Exact bytes connect writes over a missing file (port 17878).
  std::string golden_on_missing;
  // A text connect refuses with `invalid_kind`, leaving the file as it was.
  std::optional<std::string> invalid_text;
  core::CoreError::Kind invalid_kind = core::CoreError::Kind::ConfigParse;
  // A file holding a member the connector does not manage, and a piece of
  // it that must survive connect.
  std::string unmanaged_text;
  std::string unmanaged_marker;
  // Turn a wired file into a drifted one, and into one without the values.
  std::function<void(const std::filesystem::path&)> edit_managed;
  std::function<void(const std::filesystem::path&)> remove_managed;
  // The canonical text of the managed values and its SHA-256, as literals:
  // stored receipts depend on both.
  std::string canonical_text;
  std::string canonical_sha256;
  // Makes detect find the tool without any connect.
  std::function<void(const ScratchHome&)> install_tool;
  // The tool is found by its existing files only: connect over a missing
  // file is refused, so tests start from an empty file instead, which
  // disconnect puts back.
  bool needs_existing_file = false;
  // Disconnect skips a file that was never snapshotted instead of failing
  // with BackupMissing.
  bool skips_unsnapshotted_files = false;
  // Variables set while the row's tests run.
  std::vector<std::pair<std::string, std::string>> environment = {};
  // Exact bytes connect writes over a file of blank lines, for formats
  // edited as lines that keep them; by default the golden bytes.
  std::optional<std::string> golden_on_blank = std::nullopt;
};

std::vector<ContractRow>& contract_rows();

struct ContractRowRegistrar {
  explicit ContractRowRegistrar(ContractRow row) { contract_rows().push_back(std::move(row)); }
};

// Replaces the text `from` by `to` in a file; the test fails when absent.
void replace_in_file(const std::filesystem::path& path, std::string_view from, std::string_view to);

// Puts an executable `name` into <home>/bin, the only PATH folder of
// connector tests (see ConnectorTest).
void install_program(const ScratchHome& home, const std::string& name);

// A scratch home whose PATH holds only <home>/bin, a fake store whose
// backups are in <home>/.vorn/backups, and a connect context on port 17878.
class ConnectorFixture {
 public:
  ConnectorFixture();
  ScratchHome scratch;
  ScopedEnv path_env;
  std::filesystem::path backups;
  struct Context {
    std::string upstream = "https://upstream.test";
    std::string api_key = "vk-test-key-0123456789";
    std::uint16_t port = 17878;
  } context;
};

}  // namespace vorn::testkit

#define VORN_CONTRACT_ROW_CAT2(a, b) a##b
#define VORN_CONTRACT_ROW_CAT(a, b) VORN_CONTRACT_ROW_CAT2(a, b)
#define VORN_CONTRACT_ROW(...)                                                                        \
  static const ::vorn::testkit::ContractRowRegistrar VORN_CONTRACT_ROW_CAT(contract_row_, __COUNTER__)( \
      ::vorn::testkit::ContractRow __VA_ARGS__)
