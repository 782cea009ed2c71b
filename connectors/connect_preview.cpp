/*
 * Runs a connector's connect as a dry run, then compares the bytes it would have written with
 * those on disk and keeps the files that differ.
 */
#include "connectors/connect_preview.hpp"

#include <system_error>

#include "core/file_read.hpp"
#include "manifest/dry_run_writes.hpp"

namespace vorn::connectors {
namespace {

core::Result<std::optional<std::string>> bytes_now(const std::filesystem::path& path) {
  auto bytes = core::read_file_capped(path, core::kStoreReadCap);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  const core::IoError* io = bytes.error().io_cause();
  // not_a_directory means a parent in the path is a plain file, so the file itself cannot be there
  // either. Other read errors go to the caller.
  if (io != nullptr && (io->code == std::errc::no_such_file_or_directory || io->code == std::errc::not_a_directory)) {
    return std::optional<std::string>{};
  }
  return core::fail(bytes.error());
}

}  // namespace

core::Result<std::vector<FileChange>> preview_connect(const Connector& connector, const ConnectContext& ctx,
                                                      ManifestStore& store) {
  std::vector<manifest::DryRunWrites::File> written;
  {
    // The inner block ends the dry run before the files are read for the comparison; `written`
    // outlives it.
    manifest::DryRunWrites dry_run;
    if (auto receipt = connector.connect(ctx, store); !receipt) return core::fail(receipt.error());
    written = dry_run.files();
  }
  std::vector<FileChange> changes;
  for (auto& file : written) {
    auto before = bytes_now(file.path);
    if (!before) return core::fail(before.error());
    // An absent file holds no value, so it does not equal even empty bytes: a connect that creates
    // an empty file is still listed.
    if (*before == file.bytes) continue;
    changes.push_back({std::move(file.path), std::move(*before), std::move(file.bytes)});
  }
  return changes;
}

}  // namespace vorn::connectors
