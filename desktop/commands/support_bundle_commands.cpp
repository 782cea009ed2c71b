#include "desktop/commands/support_bundle_commands.hpp"

#include <time.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/atomic_file.hpp"
#include "core/file_read.hpp"
#include "core/json_reader.hpp"
#include "core/paths.hpp"
#include "core/redactor.hpp"
#include "core/utf8.hpp"
#include "desktop/auth/api_key_store.hpp"
#include "desktop/commands/support_archive.hpp"
#include "ipc/pretty_bundle.hpp"

namespace vorn::desktop::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLogLines = 500;
constexpr std::uint64_t kActivityLimit = 100;

// The whole file as UTF-8 text; empty when it is missing, unreadable, not a
// regular file (a FIFO would block the export), larger than the store reads
// or not UTF-8.
std::string read_manifest_text(const fs::path& path) {
  auto bytes = core::read_file_capped(path, core::kStoreReadCap);
  if (!bytes || !core::is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// Parsed JSON is pretty-printed with members in byte order (escapes read)
// and a top-level `api_key` replaced; text that does not parse is kept as
// read. Either way every secret in it is redacted with the others'.
std::string manifest_entry(const std::string& text) {
  auto document = core::parse_json(text, core::DuplicateMembers::LastWins);
  if (!document) return text;
  if (document->is_object() && document->contains("api_key")) (*document)["api_key"] = core::key_redaction_text();
  return document->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The user's key as the desktop holds it, found by value whatever its
// shape; none when it cannot be read without asking.
std::vector<std::string> users_key(const auth::ApiKeyStore* keys) {
  if (keys == nullptr) return {};
  auto stored = keys->read_api_key(auth::UnlockPrompt::Never);
  if (!stored || !*stored) return {};
  return {std::move(**stored)};
}

std::string bundle_name() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  return fmt::format("vorn-support-{}.zip", stamp);
}

}  // namespace

Answer export_support_bundle(const Services& services) {
  // Asked first: a user who cancels has waited for nothing and left nothing.
  if (!services.save_dialog) return fail_internal("This copy of Vorn has no save dialog, so the bundle was not saved.");
  const auto chosen = services.save_dialog->choose(
      {.title = "Export support bundle", .suggested_name = bundle_name(), .filters = {{"Zip archives", {"*.zip"}}}});
  if (!chosen) {
    return fail_internal(fmt::format("The save dialog could not be shown, so the bundle was not saved: {}.", chosen.error()));
  }
  if (!*chosen) return answer_null();
  const fs::path& target = **chosen;

  // What the daemon cannot deliver is left out of the bundle.
  const client::IpcClient& ipc = services.state.ipc;
  std::vector<ArchiveEntry> daemon_entries;
  if (auto logs = ipc.tail_logs(kLogLines)) {
    daemon_entries.push_back({"logs.json", ipc::write_pretty_log_tail(*logs)});
  }
  if (auto activity = ipc.list_activity(kActivityLimit)) {
    daemon_entries.push_back({"activity.json", ipc::write_pretty_activity(*activity)});
  }
  if (auto report = ipc.diagnostics(true)) {
    daemon_entries.push_back({"diagnostics.json", ipc::write_pretty_diagnostics(*report)});
  }

  auto manifest = core::manifest_path();
  if (!manifest) {
    return fail_internal(fmt::format("Vorn could not tell where its settings file is, so the bundle was not saved: {}.",
                                     manifest.error().message()));
  }
  std::vector<ArchiveEntry> entries{{"manifest.json", manifest_entry(read_manifest_text(*manifest))}};
  std::move(daemon_entries.begin(), daemon_entries.end(), std::back_inserter(entries));
  const std::vector<std::string> own = users_key(services.keys.get());
  for (ArchiveEntry& entry : entries) entry.content = core::redact(entry.content, own);

  auto archive = build_support_archive(entries);
  if (!archive) return fail_internal(archive.error());
  // Atomic and private: no partial file after a failure, a link at the
  // chosen name is replaced rather than followed, and two exports in one
  // second leave one whole file.
  core::AtomicWriteOptions options{.new_file_mode = 0600, .force_mode = true, .flush_data = true, .flush_folder = true};
  if (auto written = core::replace_file_atomically(target, *archive, options); !written) {
    const core::IoError* io = written.error().io_cause();
    return fail_internal(fmt::format("The bundle could not be saved as {}: {}.", core::display_path(target),
                                     io ? io->text : written.error().message()));
  }
  return answer(core::utf8_lossy(target.string()));
}

}  // namespace vorn::desktop::commands
