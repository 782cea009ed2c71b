/*
 * Works out the user's and the system's standard folders from the environment, the password
 * database and the user-dirs file. The per-user folders share one rule, an absolute variable or
 * else a fixed place in the profile folder, so without a profile folder that fallback gives none.
 * Nothing is cached, and no folder is created or tested for existence here.
 */
#include "core/platform/folders.hpp"

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <system_error>

#include "core/file_read.hpp"
#include "core/platform/accounts.hpp"
#include "core/platform/env.hpp"

namespace vorn::core::platform {

std::optional<std::filesystem::path> profile_dir() {
  if (auto home = env_var_nonempty("HOME")) return std::filesystem::path(*home);
  // Used when HOME is unset or empty; the real uid picks the account.
  const auto account = account_of(getuid());
  if (!account || account->home.empty()) return std::nullopt;
  return std::filesystem::path(account->home);
}

namespace {

// The XDG base folder named by `variable` when set and absolute, else
// `fallback` in the profile folder.
std::optional<std::filesystem::path> base_dir(const char* variable, const char* fallback) {
  if (auto xdg = env_var_nonempty(variable)) {
    std::filesystem::path p(*xdg);
    // A relative value is ignored as if the variable were unset, so the result does not depend on
    // the working directory.
    if (p.is_absolute()) return p;
  }
  auto home = profile_dir();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> config_dir() { return base_dir("XDG_CONFIG_HOME", ".config"); }

std::vector<std::filesystem::path> system_config_dirs() {
  std::vector<std::filesystem::path> dirs;
  const std::string listed = env_var_nonempty("XDG_CONFIG_DIRS").value_or("/etc/xdg");
  std::size_t start = 0;
  while (start <= listed.size()) {
    // min turns npos into the end of the text, so the last entry is cut like the others and start
    // then passes the size, which ends the loop. "/a:b:/c" gives /a and /c; the relative "b" is
    // dropped.
    const std::size_t end = std::min(listed.find(':', start), listed.size());
    std::filesystem::path dir(listed.substr(start, end - start));
    if (dir.is_absolute()) dirs.push_back(std::move(dir));
    start = end + 1;
  }
  return dirs;
}

std::optional<std::filesystem::path> data_dir() { return base_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> cache_dir() { return base_dir("XDG_CACHE_HOME", ".cache"); }

namespace {

// A few hundred bytes in practice.
constexpr std::size_t kUserDirsCap = 64 * 1024;

// Reads XDG_DOWNLOAD_DIR="$HOME/…" from user-dirs.dirs; nothing when the
// file is missing, not a regular file or too large.
std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& home) {
  auto config = config_dir();
  if (!config) return std::nullopt;
  auto text = read_file_capped(*config / "user-dirs.dirs", kUserDirsCap);
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=";
  while (std::getline(in, line)) {
    // The key must begin the line, so commented and indented lines do not match.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME/Files" leaves "/Files", whose leading slash must go: joining an absolute path would
    // replace `home` instead of extending it.
    if (value.rfind("$HOME", 0) == 0) return home / std::filesystem::path(value.substr(5)).relative_path();
    std::filesystem::path p(value);
    // An unusable value does not end the search; a later line with the same key may still give a
    // folder.
    if (p.is_absolute()) return p;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> downloads_dir() {
  auto home = profile_dir();
  if (!home) return std::nullopt;
  if (auto configured = user_dirs_download(*home)) return configured;
  return *home / "Downloads";
}

std::filesystem::path temp_dir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  // The standard call also fails when the folder it finds in the environment is not a directory.
  return ec ? std::filesystem::path("/tmp") : p;
}

}  // namespace vorn::core::platform
