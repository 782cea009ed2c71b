/*
 * Composes the notice from a service report: the count of recent ends, then a short tail of the
 * last lines if there are any, and one action that carries the caller's callback.
 */
#include "desktop/shell/service_notice.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "desktop/shell/restart_policy.hpp"

namespace vorn::desktop::shell {

background::Notice service_keeps_stopping_notice(const runtime::ServiceReport& report,
                                                 std::function<void()> start_again) {
  std::string body = fmt::format("It ended {} times within {} minutes, so it is not started again.",
                                 report.recent_ends, RestartPolicy::kEndsWindow.count());
  const auto& lines = report.last_lines;
  if (!lines.empty()) {
    body += " Its last lines:";
    // The min keeps the start from falling before the first line: with 5 lines and a limit of 3 it
    // begins at the third, with 2 lines at the first.
    for (auto line = lines.end() - static_cast<long>(std::min(lines.size(), kNoticeLines)); line != lines.end(); ++line) {
      body += "\n" + *line;
    }
  }
  return {.title = "Vorn's service keeps stopping",
          .body = std::move(body),
          .actions = {{.id = "start-again", .label = "Start again", .chosen = std::move(start_again)}},
          .condition = background::NoticeCondition{background::NoticeCondition::Kind::ServiceKeepsStopping, {}}};
}

}  // namespace vorn::desktop::shell
