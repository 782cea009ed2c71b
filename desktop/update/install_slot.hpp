#pragma once

#include <optional>

namespace vorn::desktop::update {

// At most one install per process: a second click while the first is still
// downloading would download and swap twice. Held from the download until the
// restart; released only when the install fails (a restart never returns).
class InstallSlot {
 public:
  // None while another install holds the slot.
  static std::optional<InstallSlot> take();

  InstallSlot(InstallSlot&& other) noexcept;
  InstallSlot& operator=(InstallSlot&&) = delete;
  InstallSlot(const InstallSlot&) = delete;
  ~InstallSlot();

 private:
  InstallSlot() = default;
  bool held_ = true;
};

}  // namespace vorn::desktop::update
