/*
 * Answers the desktop notification protocol on the session bus and keeps a copy of each accepted
 * Notify call for a test to inspect. The constructor starts a thread in serve() and returns once
 * the object is registered and the name request is over. From then on GDBus delivers calls to
 * on_call() on that thread's private main context, while the owner's thread uses shown() and
 * reset(). One mutex guards what the two sides share: the records, the markup flag, the refused
 * summary and the ready flag. Destruction stops the loop, and serve() then releases what it
 * created before the join returns.
 */
#include "tests/desktop/background/notification_host.hpp"

#include <gtest/gtest.h>

namespace vorn::desktop::background {
namespace {

// GDBus checks incoming calls against this description, so on_call() sees only these methods with
// these argument types. The format strings and reply tuples there must change together with it.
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

// thread_ is declared last in the class, so the mutex, flag and condition variable exist before
// serve() touches them. The predicate covers a thread that became ready before this wait began.
NotificationHost::NotificationHost(bool markup, std::string refuse)
    : markup_(markup), refuse_(std::move(refuse)), thread_([this] { serve(); }) {
  std::unique_lock lock(mutex_);
  ready_cv_.wait(lock, [&] { return ready_; });
}

// serve() stays in g_main_loop_run() until the quit, so the join must come second.
NotificationHost::~NotificationHost() {
  g_main_loop_quit(loop_);
  thread_.join();
}

void NotificationHost::reset(bool markup, std::string refuse) {
  std::lock_guard lock(mutex_);
  shown_.clear();
  markup_ = markup;
  refuse_ = std::move(refuse);
}

std::vector<NotificationHost::Shown> NotificationHost::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

void NotificationHost::serve() {
  context_ = g_main_context_new();
  // GDBus dispatches an object's calls on the context that was the thread default at registration.
  // Without this push they would go to the default main context and wait for the test's thread to
  // iterate it.
  g_main_context_push_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);

  GError* error = nullptr;
  char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A connection of its own instead of the process-wide shared one, so closing it at the end
  // leaves other users of the bus alone.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  EXPECT_NE(bus, nullptr) << (error ? error->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {&NotificationHost::on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that finds the owner also finds the
  // object.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                    nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  EXPECT_NE(owned, nullptr) << (error ? error->message : "");
  if (owned) g_variant_unref(owned);
  g_clear_error(&error);
  {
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

void NotificationHost::on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<NotificationHost*>(data);
  const std::string name = method;
  if (name == "GetCapabilities") {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&caps, "s", "body");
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
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    Shown shown;
    const char *app_name, *app_icon, *summary, *body;
    guint32 replaces;
    GVariantIter *actions, *hints;
    gint32 timeout;
    // The & formats borrow strings from the parameters, so they are copied into Shown before the
    // reply gives up the invocation. The two iterators are owned here and freed below.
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
    // Each step hands over a new reference to the value, which is dropped at once since only the
    // hint names are kept.
    while (g_variant_iter_next(hints, "{&sv}", &hint, &value)) {
      shown.hints.emplace_back(hint);
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // Held to the end so that the refusal check, the append and the size used as the id belong
    // together: the first accepted call is answered with 1, the second with 2. A refused call
    // leaves no record.
    std::lock_guard lock(self->mutex_);
    if (!self->refuse_.empty() && shown.summary == self->refuse_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
      return;
    }
    self->shown_.push_back(std::move(shown));
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", static_cast<guint32>(self->shown_.size())));
  }
}

}  // namespace vorn::desktop::background
