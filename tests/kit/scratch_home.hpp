#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vorn::testkit {

// Sets an environment variable for the lifetime of the object and puts the
// earlier value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Sets TZ (a POSIX zone text, so no zone database is needed) for one scope,
// read again as the daemon reads a changed zone.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();

 private:
  // Reset before the zone is read again, so the old zone is back in force.
  std::optional<ScopedEnv> env_;
};

// A fresh folder under the temporary directory that serves as HOME and holds
// XDG_CONFIG_HOME; removed with its contents at the end.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path config() const { return home_ / ".config"; }
  std::filesystem::path vorn() const { return home_ / ".vorn"; }

 private:
  std::filesystem::path home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Test file helpers; they fail the running test on error.
std::string read_file(const std::filesystem::path& path);
// The file's bytes, or nothing when there is no file.
std::string read_if_present(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
unsigned file_mode(const std::filesystem::path& path);

// A temporary folder removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorn::testkit
