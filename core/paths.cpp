/*
 * Works out where the program keeps its files, all under one folder in the user's profile. Each
 * path function goes through product_home_dir, so asking for a path also creates that folder, and
 * a failure there is passed on to the caller.
 */
#include "core/paths.hpp"

#include <sys/stat.h>

#include "core/atomic_file.hpp"
#include "core/platform/folders.hpp"

namespace vorn::core {

Result<std::filesystem::path> product_home_dir() {
  auto profile = platform::profile_dir();
  if (!profile) return fail(CoreError::other("no home directory"));
  auto home = *profile / ".vorn";
  struct stat st {};
  // Looked up before create_folders, after which a new folder could not be told from an old one.
  const bool existed = ::stat(home.c_str(), &st) == 0;
  if (auto made = create_folders(home, 0700); !made) return fail(made.error());
  if (!existed) ::chmod(home.c_str(), 0700);
  return home;
}

namespace {
// Only the folder is made; the named entry itself may not exist.
Result<std::filesystem::path> in_home(const char* name) {
  auto home = product_home_dir();
  if (!home) return home;
  return *home / name;
}
}  // namespace

Result<std::filesystem::path> manifest_path() { return in_home("manifest.json"); }
Result<std::filesystem::path> socket_token_path() { return in_home("socket-token"); }
Result<std::filesystem::path> daemon_pid_path() { return in_home("daemon.pid"); }
Result<std::filesystem::path> history_path() { return in_home("history.db"); }

Result<std::filesystem::path> backups_dir() {
  auto dir = in_home("backups");
  if (!dir) return dir;
  // in_home creates just the parent, so this folder needs its own call.
  if (auto made = create_folders(*dir, 0700); !made) return fail(made.error());
  return dir;
}

std::string daemon_base_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace vorn::core
