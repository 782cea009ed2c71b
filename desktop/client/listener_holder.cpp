#include "desktop/client/listener_holder.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/platform/process.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::client {

std::string foreign_listener_text(std::string_view ip, std::uint16_t port, uid_t holder) {
  return fmt::format("refusing to contact {}:{}: it is held by another account (uid {}), so the daemon cannot start "
                     "there",
                     ip, port, holder);
}

void note_listener_holder(std::string_view ip, std::uint16_t port, uid_t holder) {
  // Every client of the process shares what was said, so the tray's, the
  // pages' and the start-up's look-ups say it once between them.
  static std::mutex mutex;
  static std::map<std::string, uid_t, std::less<>> said;
  const std::string where = fmt::format("{}:{}", ip, port);
  {
    std::lock_guard lock(mutex);
    if (holder == core::platform::current_uid()) {
      said.erase(where);
      return;
    }
    const auto [it, first] = said.try_emplace(where, holder);
    if (!first && it->second == holder) return;
    it->second = holder;
  }
  log::warn(config::kAppLogTarget, foreign_listener_text(ip, port, holder));
}

}  // namespace vorn::desktop::client
