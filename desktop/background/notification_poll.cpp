/*
 * Polls through a chain of one-shot calls. A tick fetches on the runner, the result returns to the
 * main loop, and the next tick is scheduled only after its pass, so with one start the fetches
 * don't overlap. Each closure holds a shared_ptr, which keeps the poll alive between steps.
 */
#include "desktop/background/notification_poll.hpp"

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/background/notification_display.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::desktop::background {

NotificationPoll::NotificationPoll(client::IpcClient ipc, runtime::EventSink& events, Scheduler& scheduler,
                                   runtime::TaskRunner& runner)
    : ipc_(std::move(ipc)), events_(events), scheduler_(scheduler), runner_(runner) {}

void NotificationPoll::start() {
  next_tick_ = scheduler_.now() + kPeriod;
  schedule_next();
}

void NotificationPoll::schedule_next() {
  const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick_ - scheduler_.now());
  // A late tick runs at once: if the fetch begun at 30 s ends at 95 s, the next was due at 60 s
  // and the -35 s becomes 0.
  pending_ = scheduler_.after(std::max(delay, std::chrono::milliseconds(0)), [self = shared_from_this()] {
    self->tick();
  });
}

void NotificationPoll::tick() {
  // Counts from the due time, not from now, so delays don't add up.
  next_tick_ += kPeriod;
  runner_.spawn([self = shared_from_this()] {
    auto listed = std::make_shared<client::IpcResult<std::vector<ipc::NotificationEntry>>>(
        self->ipc_.list_notifications(true));
    glib::post_to(nullptr, [self, listed] {
      self->pass(*listed);
      self->schedule_next();
    });
  });
}

void NotificationPoll::pass(const client::IpcResult<std::vector<ipc::NotificationEntry>>& listed) {
  if (!listed) {
    log::debug(config::kNotificationsLogTarget, "poll: daemon notifications fetch failed",
               {{"error", listed.error().message}});
    return;
  }
  std::vector<const ipc::NotificationEntry*> fresh;
  for (const auto& entry : *listed) {
    // insert reports whether the id is new, so a repeat within one list is dropped too; a failed
    // fetch records nothing.
    if (pushed_ids_.insert(entry.id).second) fresh.push_back(&entry);
  }
  for (const ipc::NotificationEntry* entry : fresh) {
    events_.emit(kNotificationPushed, nlohmann::json::parse(ipc::to_json(*entry)));
  }
}

}  // namespace vorn::desktop::background
