#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "core/platform/module_file.hpp"
#include "core/platform/unique_fd.hpp"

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
  // Loads the checked file itself, through its descriptor, whatever its
  // name holds by now. The loader's texts name it by that name.
  static std::expected<SharedModule, std::string> open(ModuleFile file, Unload unload = Unload::OnClose);

  SharedModule(SharedModule&& other) noexcept;
  SharedModule& operator=(SharedModule&& other) noexcept;
  SharedModule(const SharedModule&) = delete;
  SharedModule& operator=(const SharedModule&) = delete;
  ~SharedModule();

  // The address of the exported symbol `name`.
  std::expected<void*, std::string> symbol(const char* name) const;

 private:
  // What the loader calls the module, and the name its texts are to show.
  struct Names {
    std::string loaded;
    std::string shown;
  };

  SharedModule(void* handle, Unload unload) : handle_(handle), unload_(unload) {}
  void close();
  // The loader's text with the name it loaded by replaced by the shown one.
  static std::string shown(std::string text, const Names& names);

  void* handle_ = nullptr;
  Unload unload_ = Unload::OnClose;
  Names names_;
  // Holds /proc/self/fd/N, the name the loader knows the module by: while
  // the module is loaded no other file may take that name, or a later load
  // by it would be handed this module.
  UniqueFd descriptor_;
};

}  // namespace vorn::core::platform
