#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace vorn::core::platform {

// One shared object loaded with dlopen, every symbol bound at load (a symbol
// missing fails the load, not a later call), closed once. Failures carry
// the loader's text.
class SharedModule {
 public:
  // Never: closing leaves the code mapped, for a module whose libraries
  // register types or callbacks that outlive it (GObject types do).
  enum class Unload { OnClose, Never };

  static std::expected<SharedModule, std::string> open(const std::filesystem::path& file,
                                                       Unload unload = Unload::OnClose);

  SharedModule(SharedModule&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  SharedModule& operator=(SharedModule&& other) noexcept;
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;
  ~SharedModule();

  // The address of the exported symbol `name`.
  std::expected<void*, std::string> symbol(const char* name) const;

 private:
  explicit SharedModule(void* handle) : handle_(handle) {}
  void close();

  void* handle_ = nullptr;
};

}  // namespace vorn::core::platform
