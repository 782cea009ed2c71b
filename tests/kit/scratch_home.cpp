/*
 * Gives a test its own environment and folders through objects that undo their changes when they
 * end. The home folder combines the other two tools: a temporary folder and guards on the
 * variables that point into it. The environment belongs to the whole process, so nested guards of
 * one variable must end in reverse order for its first value to return.
 */
#include "tests/kit/scratch_home.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "core/platform/local_clock.hpp"

namespace vorn::testkit {

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change below, because getenv's pointer may not outlive it. A variable that
  // was unset leaves previous_ empty, and the destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  env_.emplace("TZ", zone);
  core::platform::reload_time_zone();
}

ScopedTimeZone::~ScopedTimeZone() {
  env_.reset();
  core::platform::reload_time_zone();
}

namespace {
std::filesystem::path make_temp_dir(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the chosen name over the six X's, so it needs a writable buffer.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  return std::filesystem::path(made);
}
}  // namespace

ScratchHome::ScratchHome() : home_(make_temp_dir("vorn-home-")) {
  std::filesystem::create_directories(config());
  env_.push_back(std::make_unique<ScopedEnv>("HOME", home_.string()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", config().string()));
}

ScratchHome::~ScratchHome() {
  // The variables go back first, so HOME does not name a deleted folder.
  env_.clear();
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

TempDir::TempDir() : path_(make_temp_dir("vorn-tmp-")) {}
TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string read_if_present(const std::filesystem::path& path) {
  return std::filesystem::exists(path) ? read_file(path) : std::string();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file type bits: 0100640 becomes 0640.
  return st.st_mode & 07777;
}

}  // namespace vorn::testkit
