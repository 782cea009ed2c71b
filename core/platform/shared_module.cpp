/*
 * Loads a shared object with dlopen and owns its handle until close, looking up symbols in
 * between. A module opened from a ModuleFile also keeps that file's descriptor, and the loader's
 * name for it is swapped for the file's own in error texts. Moving empties the source's handle, so
 * dlclose runs once per load.
 */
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
  return SharedModule(handle, unload);
}

std::expected<SharedModule, std::string> SharedModule::open(ModuleFile file, Unload unload) {
  Names names{.loaded = file.loader_name(), .shown = file.file().string()};
  auto module = open(std::filesystem::path(names.loaded), unload);
  if (!module) return std::unexpected(shown(std::move(module.error()), names));
  module->names_ = std::move(names);
  // Until here `file` holds the descriptor, so it stays open throughout the load.
  module->descriptor_ = std::move(file).take_descriptor();
  return module;
}

SharedModule::SharedModule(SharedModule&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      unload_(other.unload_),
      names_(std::move(other.names_)),
      descriptor_(std::move(other.descriptor_)) {}

SharedModule& SharedModule::operator=(SharedModule&& other) noexcept {
  if (this != &other) {
    // The old module is closed while `unload_` still tells how to treat its descriptor.
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    unload_ = other.unload_;
    names_ = std::move(other.names_);
    descriptor_ = std::move(other.descriptor_);
  }
  return *this;
}

SharedModule::~SharedModule() { close(); }

void SharedModule::close() {
  if (handle_ == nullptr) return;
  ::dlclose(std::exchange(handle_, nullptr));
  // A module that stays mapped keeps its name taken for good.
  if (unload_ == Unload::Never) (void)descriptor_.release();
  // Comes after dlclose, so the number is not free for reuse while the module is loaded; after a
  // release it does nothing.
  descriptor_.reset();
}

std::string SharedModule::shown(std::string text, const Names& names) {
  // Only a leading name is replaced: with "/proc/self/fd/7" shown as "/opt/a.so",
  // "/proc/self/fd/7: bad" becomes "/opt/a.so: bad".
  if (!names.loaded.empty() && text.starts_with(names.loaded)) text.replace(0, names.loaded.size(), names.shown);
  return text;
}

std::expected<void*, std::string> SharedModule::symbol(const char* name) const {
  ::dlerror();  // clears an earlier failure, so a null symbol is told from a missing one
  void* address = ::dlsym(handle_, name);
  // A symbol whose address is null fails too, with the fallback text as dlerror then has none.
  if (address == nullptr) return std::unexpected(shown(loader_error(std::string("symbol ") + name + " not found"), names_));
  return address;
}

}  // namespace vorn::core::platform
