#include "desktop/background/notification_display.hpp"

#include <libnotify/notify.h>

#include <algorithm>
#include <array>

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/handle.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::desktop::background {
namespace {

constexpr char kAppName[] = "Vorn Router";

// The kind as logged: the value's name, not its wire string.
std::string_view kind_value_name(ipc::NotificationKind kind) {
  constexpr std::array<std::string_view, 6> kNames{"DriftDetected",    "BudgetWarning", "UpdateAvailable",
                                                   "SavingsMilestone", "Info",          "Error"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : "Info";
}

bool server_reads_markup() {
  GList* caps = notify_get_server_caps();
  const bool markup = g_list_find_custom(caps, "body-markup", [](gconstpointer a, gconstpointer b) {
                        return g_strcmp0(static_cast<const char*>(a), static_cast<const char*>(b));
                      }) != nullptr;
  g_list_free_full(caps, g_free);
  return markup;
}

}  // namespace

std::expected<void, std::string> LibnotifyShower::show(const std::string& title, const std::string& body) {
  if (!notify_is_initted() && !notify_init(kAppName)) return std::unexpected("libnotify could not be initialised");
  std::string text = body;
  if (server_reads_markup()) {
    glib::Handle<char> escaped = glib::adopt(g_markup_escape_text(body.data(), static_cast<gssize>(body.size())));
    text = escaped.get();
  }
  auto notification = glib::adopt(notify_notification_new(title.c_str(), text.c_str(), nullptr));
  glib::Handle<GError> error;
  if (!notify_notification_show(notification.get(), error.out())) {
    return std::unexpected(error ? error->message : "notification not shown");
  }
  return {};
}

NotifierThread::NotifierThread() : thread_([this] { run(); }) {}

NotifierThread::~NotifierThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void NotifierThread::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void NotifierThread::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
  }
}

NotificationListener::NotificationListener(client::IpcClient ipc, runtime::TaskRunner& runner,
                                           std::shared_ptr<NotificationShower> shower)
    : ipc_(std::move(ipc)), runner_(runner), shower_(std::move(shower)) {}

void NotificationListener::on_notification_pushed(std::string_view payload) {
  auto entry = ipc::read_json<ipc::NotificationEntry>(payload);
  if (!entry) {
    log::warn(config::kNotificationsLogTarget, "notification-pushed: bad payload",
              {{"error", entry.error().message()}, {"raw", payload}});
    return;
  }
  notifier_.post([this, entry = std::move(*entry)] {
    if (auto shown = shower_->show(entry.title, entry.body); !shown) {
      log::warn(config::kNotificationsLogTarget, "OS notification show failed",
                {{"id", entry.id}, {"error", shown.error()}});
    } else {
      log::info(config::kNotificationsLogTarget, "OS notification shown",
                {{"id", entry.id}, {"kind", kind_value_name(entry.kind)}});
    }
    runner_.spawn([ipc = ipc_, id = entry.id] {
      if (auto acked = ipc.ack_notification(id); !acked) {
        log::warn(config::kNotificationsLogTarget, "ack_notification failed",
                  {{"id", id}, {"error", acked.error().message}});
      }
    });
  });
}

}  // namespace vorn::desktop::background
