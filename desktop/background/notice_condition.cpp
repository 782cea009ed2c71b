/*
 * Maps a daemon notification to the lasting condition it reports, so that the notification can be
 * withdrawn when that condition ends.
 */
#include "desktop/background/notice_condition.hpp"

#include <string_view>

namespace vorn::desktop::background {

std::optional<NoticeCondition> condition_of(const ipc::NotificationEntry& entry) {
  constexpr std::string_view kDriftLink = "vorn://drift/";
  switch (entry.kind) {
    case ipc::NotificationKind::DriftDetected:
      if (entry.deep_link && entry.deep_link->starts_with(kDriftLink) && entry.deep_link->size() > kDriftLink.size()) {
        return NoticeCondition{NoticeCondition::Kind::ToolFileEdited, entry.deep_link->substr(kDriftLink.size())};
      }
      return std::nullopt;
    case ipc::NotificationKind::UpdateAvailable: return NoticeCondition{NoticeCondition::Kind::UpdateAvailable, {}};
    default: return std::nullopt;
  }
}

}  // namespace vorn::desktop::background
