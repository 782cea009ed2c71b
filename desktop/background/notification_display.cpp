/*
 * Shows daemon notifications on the desktop through libnotify and takes them back when their cause
 * ends. The listener parses a pushed entry, works out its buttons and condition, and queues it on
 * the display, which runs its shower on a notifier thread with a GLib loop of its own. Blocking
 * calls to the notification server therefore do not hold up the caller. The outcome is logged and
 * the entry acknowledged from there, while button presses are posted back to the main loop.
 */
#include "desktop/background/notification_display.hpp"

#include <libnotify/notify.h>

#include <algorithm>
#include <array>

#include "core/log.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"
#include "ipc/notification_records.hpp"

namespace vorn::desktop::background {
namespace {

constexpr char kAppName[] = "Vorn Router";

// The kind as logged: the value's name, not its wire string.
std::string_view kind_value_name(ipc::NotificationKind kind) {
  // Indexed by the enum's numeric value, so the names must keep the enum's order; a value past the
  // end is logged as "Info".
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
  // The caller owns both the list and its strings, so each string is freed along with it.
  g_list_free_full(caps, g_free);
  return markup;
}

// Runs the action's `chosen` on the main loop.
void on_action(NotifyNotification*, char*, gpointer chosen) {
  // The action's function is freed with the notification, which may happen before the main loop
  // gets to it, so the function itself is passed on and not its pointer.
  glib::post_to(nullptr, *static_cast<std::function<void()>*>(chosen));
}

}  // namespace

// A notification shown with a condition, held until the server closes it
// or it is withdrawn.
struct LibnotifyShower::OnScreen {
  NoticeCondition condition;
  glib::Handle<NotifyNotification> notification;
  // Declared after the notification, so it is destroyed before that reference is given up.
  glib::SignalConnection closed;
  bool open = true;
};

LibnotifyShower::LibnotifyShower() = default;
LibnotifyShower::~LibnotifyShower() = default;

ShowOutcome LibnotifyShower::show(const Notice& notice) {
  if (!notify_is_initted() && !notify_init(kAppName)) return std::unexpected("libnotify could not be initialised");
  std::string text = notice.body;
  // A server that reads markup would take a "<" in the body for a tag, so the text is escaped. One
  // that does not would show the escapes literally, so it gets the body as it is.
  if (server_reads_markup()) {
    glib::Handle<char> escaped =
        glib::adopt(g_markup_escape_text(notice.body.data(), static_cast<gssize>(notice.body.size())));
    text = escaped.get();
  }
  auto notification = glib::adopt(notify_notification_new(notice.title.c_str(), text.c_str(), nullptr));
  for (const Notice::Action& action : notice.actions) {
    // Each action gets a heap copy of its function, which libnotify frees through the last
    // argument.
    notify_notification_add_action(notification.get(), action.id.c_str(), action.label.c_str(), &on_action,
                                   new std::function<void()>(action.chosen),
                                   [](gpointer chosen) { delete static_cast<std::function<void()>*>(chosen); });
  }
  glib::Handle<GError> error;
  if (!notify_notification_show(notification.get(), error.out())) {
    return std::unexpected(error ? error->message : "notification not shown");
  }
  // Those the server closed go; their entries are dropped here, never from
  // inside their own handler.
  std::erase_if(on_screen_, [](const std::unique_ptr<OnScreen>& shown) { return !shown->open; });
  if (notice.condition) {
    // Takes a reference of its own, apart from the one released below for notices with buttons, so
    // that withdraw can still close the notification. The entry is on the heap because the
    // "closed" handler keeps the address of its flag, which must not move when the vector grows.
    auto shown = std::make_unique<OnScreen>(OnScreen{*notice.condition, glib::retain(notification.get()), {}});
    shown->closed = glib::connect<void(NotifyNotification*)>(notification.get(), "closed",
                                                             [open = &shown->open](NotifyNotification*) { *open = false; });
    on_screen_.push_back(std::move(shown));
  }
  // A press can be reported just while the notification object lives, and the local handle would
  // drop its reference on return.
  if (!notice.actions.empty()) {
    // Its reference goes when the server closes it, the action's answer
    // come first.
    g_signal_connect(notification.release(), "closed",
                     G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }), nullptr);
  }
  return {};
}

void LibnotifyShower::withdraw(const NoticeCondition& condition) {
  for (const auto& shown : on_screen_) {
    if (!shown->open || shown->condition != condition) continue;
    // Marked before the close call, so that a repeated withdrawal skips it even if the close
    // fails. The entry itself stays in the list until the next successful show removes it.
    shown->open = false;
    glib::Handle<GError> error;
    if (!notify_notification_close(shown->notification.get(), error.out())) {
      log::warn(config::kNotificationsLogTarget, "a notification whose cause ended was not withdrawn",
                {{"error", error ? error->message : "unknown"}});
    }
  }
}

// The thread starts within the initialiser list and uses the context and the loop at once, so both
// must be declared before it in the class.
NotifierThread::NotifierThread()
    : context_(glib::adopt(g_main_context_new())),
      loop_(glib::adopt(g_main_loop_new(context_.get(), FALSE))),
      thread_([this] {
        // Makes this context the thread's default, so that GLib objects created on this thread
        // deliver their signals through this loop.
        g_main_context_push_thread_default(context_.get());
        g_main_loop_run(loop_.get());
        g_main_context_pop_thread_default(context_.get());
      }) {}

NotifierThread::~NotifierThread() {
  // The quit runs as work on the loop: called directly, it could come before g_main_loop_run,
  // which would then run on and leave the join waiting for ever.
  post([loop = loop_] { g_main_loop_quit(loop.get()); });
  thread_.join();
}

void NotifierThread::post(std::function<void()> work) { glib::post_to(context_.get(), std::move(work)); }

NotificationDisplay::NotificationDisplay(std::shared_ptr<NotificationShower> shower) : shower_(std::move(shower)) {}

void NotificationDisplay::show(Notice notice, std::function<void(const ShowOutcome&)> shown) {
  // Both the shower and the callback run on the notifier thread, not on the caller's.
  notifier_.post([this, notice = std::move(notice), shown = std::move(shown)] {
    const ShowOutcome outcome = shower_->show(notice);
    if (shown) shown(outcome);
  });
}

void NotificationDisplay::withdraw(NoticeCondition condition) {
  notifier_.post([this, condition = std::move(condition)] { shower_->withdraw(condition); });
}

// Yields no buttons when the matching function in `actions` is unset. A budget warning with
// open_settings set yields two actions, "open-settings" and "default", that do the same.
std::vector<Notice::Action> notice_actions(const ipc::NotificationEntry& entry, const NotificationActions& actions,
                                           std::function<void()> read) {
  // The button, and the same as the server's "default" action: what a click
  // on the notification's body runs.
  const auto action = [&read](std::string id, std::string label,
                              std::function<void()> run) -> std::vector<Notice::Action> {
    // Holds copies of both functions, since it is called long after this function has returned.
    std::function<void()> chosen = [run = std::move(run), read] {
      run();
      if (read) read();
    };
    return {{std::move(id), label, chosen}, {"default", label, chosen}};
  };
  switch (entry.kind) {
    case ipc::NotificationKind::BudgetWarning:
      if (actions.open_settings) return action("open-settings", "Open Settings", actions.open_settings);
      break;
    case ipc::NotificationKind::DriftDetected:
      // The tool comes from its link; without it there is nothing to review.
      if (const auto edited = condition_of(entry); actions.review_drift && edited) {
        return action("review", "Review", [review = actions.review_drift, tool = edited->tool] { review(tool); });
      }
      break;
    case ipc::NotificationKind::UpdateAvailable:
      if (actions.install_update) return action("install", "Install", actions.install_update);
      break;
    default: break;
  }
  return {};
}

NotificationListener::NotificationListener(client::IpcClient ipc, runtime::TaskRunner& runner,
                                           NotificationDisplay& display, NotificationActions actions)
    : ipc_(std::move(ipc)), runner_(runner), display_(display), actions_(std::move(actions)) {}

void NotificationListener::acknowledge(const std::string& id) {
  // The daemon call blocks, so it goes to the runner, with its own copy of the client and no
  // pointer back to the listener.
  runner_.spawn([ipc = ipc_, id] {
    if (auto acked = ipc.ack_notification(id); !acked) {
      log::warn(config::kNotificationsLogTarget, "ack_notification failed", {{"id", id}, {"error", acked.error().message}});
    }
  });
}

void NotificationListener::on_notification_pushed(std::string_view payload) {
  auto entry = ipc::read_json<ipc::NotificationEntry>(payload);
  if (!entry) {
    log::warn(config::kNotificationsLogTarget, "notification-pushed: bad payload",
              {{"error", entry.error().message()}, {"raw", payload}});
    return;
  }
  // The callback below runs after the entry is gone, so the id and kind are copied out first.
  const std::string id = entry->id;
  const ipc::NotificationKind kind = entry->kind;
  Notice notice{entry->title, entry->body, notice_actions(*entry, actions_, [this, id] { acknowledge(id); }),
                condition_of(*entry)};
  display_.show(std::move(notice), [this, id, kind](const ShowOutcome& shown) {
    if (!shown) {
      log::warn(config::kNotificationsLogTarget, "OS notification show failed", {{"id", id}, {"error", shown.error()}});
    } else {
      log::info(config::kNotificationsLogTarget, "OS notification shown", {{"id", id}, {"kind", kind_value_name(kind)}});
    }
    // Done after a failed show as well. Choosing an action acknowledges the same id again.
    acknowledge(id);
  });
}

void NotificationListener::condition_ended(const NoticeCondition& condition) {
  // The screen is cleared first, without waiting for the daemon to answer.
  display_.withdraw(condition);
  runner_.spawn([ipc = ipc_, condition] {
    auto unread = ipc.list_notifications(true);
    if (!unread) {
      log::warn(config::kNotificationsLogTarget, "notifications whose cause ended not marked read",
                {{"error", unread.error().message}});
      return;
    }
    for (const ipc::NotificationEntry& entry : *unread) {
      // An entry without a condition equals none and is passed over. When the edit of tool "abc"
      // ends, a drift entry for "abd" stays unread.
      if (condition_of(entry) != condition) continue;
      // A failed acknowledgement is logged and the loop goes on, so the other entries are still
      // marked.
      if (auto acked = ipc.ack_notification(entry.id); !acked) {
        log::warn(config::kNotificationsLogTarget, "ack_notification failed",
                  {{"id", entry.id}, {"error", acked.error().message}});
      }
    }
  });
}

}  // namespace vorn::desktop::background
