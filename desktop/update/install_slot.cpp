/*
 * Lets one install run at a time, by means of a process-wide atomic flag.
 */
#include "desktop/update/install_slot.hpp"

#include <atomic>
#include <utility>

namespace vorn::desktop::update {
namespace {

std::atomic<bool> installing{false};

}  // namespace

std::optional<InstallSlot> InstallSlot::take() {
  if (installing.exchange(true)) return std::nullopt;
  return InstallSlot();
}

// take() moves a temporary into its optional; if the temporary stayed held, its destructor would
// free the slot at once.
InstallSlot::InstallSlot(InstallSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}

InstallSlot::~InstallSlot() {
  if (held_) installing.store(false);
}

}  // namespace vorn::desktop::update
