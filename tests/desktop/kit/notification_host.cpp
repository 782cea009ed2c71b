/*
 * Runs a notification server on a bus connection of its own, served by one thread with its own
 * main context. The constructor starts the thread and blocks until serve() has connected,
 * registered the object and asked for the bus name. From then on on_call() answers the program on
 * that thread and records what it gets, while the test reads copies of the records under the same
 * mutex. choose() sends its signals from the calling thread. The destructor ends the loop and
 * joins, and serve() releases what it made.
 */
#include "tests/desktop/kit/notification_host.hpp"

#include <cstdio>
#include <cstdlib>

#include "tests/kit/daemon_process.hpp"

namespace vorn::testkit {
namespace {

// GDBus checks incoming calls against this description and answers unknown methods or wrong
// signatures itself. That is why the last branch of on_call() can take whatever is left to be a
// Notify.
constexpr char kXml[] = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
</interface></node>)";

}  // namespace

// The thread starts inside the initializer list. thread_ is the last member declared, so the
// mutex, the flags and the condition variable that serve() uses exist before it runs; keep it
// last.
NotificationHost::NotificationHost(bool markup, std::string refuse)
    : markup_(markup), refuse_(std::move(refuse)), thread_([this] { serve(); }) {
  std::unique_lock lock(mutex_);
  ready_cv_.wait(lock, [&] { return ready_; });
}

NotificationHost::~NotificationHost() {
  g_main_loop_quit(loop_);
  thread_.join();
}

// Ids start at 1 again afterwards, because they are derived from the length of shown_.
void NotificationHost::reset(bool markup, std::string refuse) {
  std::lock_guard lock(mutex_);
  shown_.clear();
  closed_.clear();
  markup_ = markup;
  refuse_ = std::move(refuse);
}

std::vector<NotificationHost::Shown> NotificationHost::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool NotificationHost::wait_shown(std::size_t count) const {
  return eventually([&] { return shown().size() >= count; });
}

std::vector<std::uint32_t> NotificationHost::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool NotificationHost::choose(std::uint32_t id, const std::string& key) {
  constexpr guint32 kDismissed = 2;
  // The action goes out before the closing, and the closing only if the action could be sent, so
  // the program still knows the notification when it hears of the choice.
  const bool sent =
      g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "ActionInvoked", g_variant_new("(us)", id, key.c_str()), nullptr) &&
      g_dbus_connection_emit_signal(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                    "NotificationClosed", g_variant_new("(uu)", id, kDismissed), nullptr);
  // Emitting only queues a message. After the flush both signals have been written out, but the
  // program may not have handled them yet.
  return sent && g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void NotificationHost::serve() {
  context_ = g_main_context_new();
  // GDBus dispatches an object's calls in the context that was the thread default when it was
  // registered, so this push is what brings on_call() to this thread.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);

  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // Not the shared connection of g_bus_get(), which other code in the process may be using: this
  // one is closed when serve() ends.
  GDBusConnection* bus = bus_ = g_dbus_connection_new_for_address_sync(
      address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) {
    std::fprintf(stderr, "notification host: no bus: %s\n", error ? error->message : "");
    // The constructor is waiting for ready_, so merely leaving the thread here would hang the test
    // without a word.
    std::abort();
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&NotificationHost::on_call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                    nullptr, nullptr);
  // Asked for only after the object is registered, so whoever finds the name also finds something
  // that answers. If the name is taken or the call fails, owns_name_ stays false and the host
  // still becomes ready.
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned) {
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    owns_name_ = reply == 1;  // the primary owner
    g_variant_unref(owned);
  }
  g_clear_error(&error);
  {
    // Set under the mutex the constructor waits with, so the wakeup cannot be lost and bus_, loop_
    // and owns_name_, written earlier, are visible to the constructing thread.
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  ready_cv_.notify_one();

  g_main_loop_run(loop_);

  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  g_dbus_node_info_unref(node);
  g_main_loop_unref(loop_);
  g_main_context_pop_thread_default(context_);
  g_main_context_unref(context_);
}

// Each path answers the invocation exactly once; the answering call also takes over the reference
// to it.
void NotificationHost::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotificationHost*>(data);
  const std::string name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&caps, "s", "body");
    g_variant_builder_add(&caps, "s", "actions");
    // Copied under the lock because reset() may change it from the test's thread.
    bool markup;
    {
      std::lock_guard lock(self->mutex_);
      markup = self->markup_;
    }
    if (markup) g_variant_builder_add(&caps, "s", "body-markup");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "vorn", "1", "1.2"));
  } else if (name == "CloseNotification") {
    // As a server does: it answers, then says the notification closed.
    constexpr guint32 kClosedByCall = 3;
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    {
      // Recorded before the answer goes out, so once the program has its reply the id is already
      // in closed().
      std::lock_guard lock(self->mutex_);
      self->closed_.push_back(id);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(self->bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "NotificationClosed", g_variant_new("(uu)", id, kClosedByCall), nullptr);
  } else {
    Shown shown;
    const char *app_name, *app_icon, *summary, *body;
    guint32 replaces;
    GVariantIter *actions, *hints;
    gint32 timeout;
    // The "&s" strings point into `parameters` and are copied into `shown` before the call is
    // answered. The two iterators are allocated for us and freed below. `replaces` is not acted
    // on: a replacing Notify is recorded as a new entry with a new id.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &replaces, &app_icon, &summary, &body, &actions,
                  &hints, &timeout);
    shown.app_name = app_name;
    shown.app_icon = app_icon;
    shown.summary = summary;
    shown.body = body;
    const char* action;
    while (g_variant_iter_next(actions, "&s", &action)) shown.actions.emplace_back(action);
    const char* hint;
    GVariant* value;
    // The key is borrowed, but each value arrives with a reference of its own that has to be
    // dropped.
    while (g_variant_iter_next(hints, "{&sv}", &hint, &value)) {
      shown.hints.emplace_back(hint);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // One lock spans the refusal check, the id and the append, so ids match positions in the list.
    // A refused Notify is not recorded.
    std::lock_guard lock(self->mutex_);
    if (!self->refuse_.empty() && shown.summary == self->refuse_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      return;
    }
    // The first notification gets 1 and the second 2; 0 is not a valid id in the notification
    // protocol.
    shown.id = static_cast<std::uint32_t>(self->shown_.size() + 1);
    self->shown_.push_back(shown);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", shown.id));
  }
}

}  // namespace vorn::testkit
