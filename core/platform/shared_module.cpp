#include "core/platform/shared_module.hpp"

#include <dlfcn.h>

namespace vorn::core::platform {
namespace {

std::string loader_error(std::string_view fallback) {
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

std::expected<SharedModule, std::string> SharedModule::open(const std::filesystem::path& file, Unload unload) {
  const int keep = unload == Unload::Never ? RTLD_NODELETE : 0;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | keep);
  if (handle == nullptr) return std::unexpected(loader_error(file.string() + ": not loaded"));
  return SharedModule(handle);
}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedModule::~SharedModule() { close(); }

void SharedModule::close() {
  if (handle_ != nullptr) ::dlclose(std::exchange(handle_, nullptr));
}

std::expected<void*, std::string> SharedModule::symbol(const char* name) const {
  ::dlerror();  // clears an earlier failure, so a null symbol is told from a missing one
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return std::unexpected(loader_error(std::string("symbol ") + name + " not found"));
  return address;
}

}  // namespace vorn::core::platform
