#include "manifest/atomic_write.hpp"

#include "core/atomic_file.hpp"
#include "core/platform/random.hpp"

namespace vorn::manifest {

namespace {
core::AtomicWriteOptions config_options(mode_t new_file_mode) {
  core::AtomicWriteOptions options;
  options.temp_name = [] { return ".vorn-config." + std::to_string(core::platform::random_u64()) + ".tmp"; };
  options.retry_taken_names = false;
  options.new_file_mode = new_file_mode;
  options.no_parent_text = "config path has no parent";
  return options;
}
}  // namespace

core::Status write_config_atomic(const std::filesystem::path& path, std::string_view bytes, mode_t new_file_mode) {
  return core::replace_file_atomically(path, bytes, config_options(new_file_mode));
}

core::Status write_config_atomic_with_mode(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  auto options = config_options(mode);
  options.force_mode = true;
  return core::replace_file_atomically(path, bytes, options);
}

core::Status write_secret_config_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_config_atomic_with_mode(path, bytes, 0600);
}

namespace {
std::string random_tmp_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[6];
  core::platform::fill_random(raw);
  std::string name = ".tmp";
  for (unsigned char b : raw) name.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return name;
}
}  // namespace

core::Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  core::AtomicWriteOptions options;
  options.temp_name = random_tmp_name;
  options.new_file_mode = 0600;
  options.flush_folder = true;
  options.no_parent_text = "path " + core::display_path(path) + " has no parent directory";
  return core::replace_file_atomically(path, bytes, options);
}

}  // namespace vorn::manifest
