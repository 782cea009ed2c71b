/*
 * Plays the tray watcher of a desktop panel on the session bus, so that a test can see which icons
 * register and work their menus. A thread with its own GLib context receives registrations and
 * layout signals, changes the shared state under the mutex and wakes the waiting test. Questions
 * to an item go the other way, as blocking D-Bus calls made on the test's thread over the same
 * connection. The constructor returns only once the thread has finished its setup, and the
 * destructor joins the thread before it releases what the thread uses.
 */
#include "tests/kit/sni_watcher.hpp"

#include <gio/gio.h>

#include <chrono>
#include <functional>

#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {
namespace {

// A busy main loop on the other end answers late, not never.
constexpr int kCallLimitMs = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitLimit).count();

constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kIntrospection[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Turns a raw menu label into the text a user sees: "_Save__as" becomes "Save_as", as the first
// underscore is dropped and the pair gives one.
std::string shown_label(const char* raw) {
  std::string out;
  for (const char* p = raw; *p != '\0'; ++p) {
    if (*p == '_') {
      // At the end of the text p[1] is the terminating zero, so a last single underscore is
      // dropped without reading past it.
      if (p[1] == '_') {
        out.push_back('_');
        ++p;
      }
      continue;
    }
    out.push_back(*p);
  }
  return out;
}

// Strings and object paths come back bare, because printing them would add quotes. Other types
// take GVariant's text form, so a boolean true gives "true".
std::string variant_text(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
    return g_variant_get_string(value, nullptr);
  }
  gchar* printed = g_variant_print(value, FALSE);
  std::string text(printed);
  g_free(printed);
  return text;
}

// Builds an entry and, by recursion, its whole submenu from one (ia{sv}av) node. A property the
// menu leaves out keeps its default, so an entry without "type" is "standard" and one without
// "enabled" counts as enabled.
SniMenuEntry read_entry(GVariant* node) {
  SniMenuEntry entry;
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The '@' forms return the property and child containers as new references, which are released
  // at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  entry.id = id;
  entry.type = "standard";
  GVariantIter iter;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&iter, props);
  // "&s" only borrows the key, while "v" hands over a new reference each round, so the value is
  // released and the key is not.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    const std::string name(key);
    if (name == "label") entry.label = shown_label(g_variant_get_string(value, nullptr));
    if (name == "type") entry.type = g_variant_get_string(value, nullptr);
    if (name == "enabled") entry.enabled = g_variant_get_boolean(value);
    if (name == "visible") entry.visible = g_variant_get_boolean(value);
    if (name == "toggle-type") entry.toggle_type = g_variant_get_string(value, nullptr);
    if (name == "toggle-state") entry.toggle_state = g_variant_get_int32(value);
    if (name == "icon-name") entry.icon_name = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
  }
  g_variant_iter_init(&iter, children);
  GVariant* child = nullptr;
  // Each child sits inside a variant; "v" unwraps it, and read_entry gets a node of the same shape
  // as its parent.
  while (g_variant_iter_next(&iter, "v", &child)) {
    entry.children.push_back(read_entry(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return entry;
}

// Compares an entry before its children and those before its next sibling. The pointer leads into
// `entries`, so it must not outlive the caller's vector.
const SniMenuEntry* find_in(const std::vector<SniMenuEntry>& entries, const std::string& label) {
  for (const auto& entry : entries) {
    if (entry.label == label) return &entry;
    if (const auto* found = find_in(entry.children, label)) return found;
  }
  return nullptr;
}

// Asks for the layout from the root (id 0) at unlimited depth (-1); the empty name list stands for
// all properties. The caller owns the reply, which is null when the call failed or ran into the
// time limit.
GVariant* layout_reply(GDBusConnection* bus, const SniItem& item, const std::string& path) {
  const gchar* no_names[] = {nullptr};
  return g_dbus_connection_call_sync(bus, item.bus_name.c_str(), path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii^as)", 0, -1, no_names), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                     G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
}

}  // namespace

// Starts the thread only after the context and loop exist, as run() uses both. ready_ is set even
// when no bus was reached, so this wait ends in that case too and owned() stays false.
SniWatcher::SniWatcher() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_; });
}

SniWatcher::~SniWatcher() {
  g_main_loop_quit(loop_);
  // run() uses the loop, the context and the connection until it returns, so they are released
  // only after the join.
  thread_.join();
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void SniWatcher::run() {
  // GDBus delivers calls and signals to the context that was the thread's default at registration,
  // so this must come before the object and the subscription below.
  g_main_context_push_thread_default(context_);
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  GError* error = nullptr;
  if (address != nullptr) {
    // A connection of its own, not GLib's shared one, so that closing it in the destructor
    // disturbs no other user of the bus in this process. The message bus flag makes GDBus do the
    // opening handshake that gives the connection its unique name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_clear_error(&error);
  }
  if (bus_ != nullptr) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    // The lambdas capture nothing, so they convert to C callbacks; the watcher reaches them
    // through the user data passed at registration.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer self) {
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* argument = nullptr;
            g_variant_get(params, "(&s)", &argument);
            static_cast<SniWatcher*>(self)->on_register(sender != nullptr ? sender : "", argument);
          }
          // A host's registration is acknowledged but not recorded, since a host is reported as
          // present anyway. Each path must answer here, or the caller would wait for its own time
          // limit.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer self) -> GVariant* {
          auto* watcher = static_cast<SniWatcher*>(self);
          if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // Only the item list is left: GDBus turns away properties that the introspection text
          // does not declare.
          GVariantBuilder builder;
          g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
          std::lock_guard lock(watcher->mutex_);
          for (const auto& item : watcher->items_) {
            // The bus name and path are joined without a separator, as in
            // ":1.42/StatusNotifierItem"; the path brings its own slash.
            g_variant_builder_add(&builder, "s", (item.bus_name + item.path).c_str());
          }
          return g_variant_builder_end(&builder);
        },
        nullptr,
        {}};
    // Registered before the name is requested, so whoever sees the name appear finds the object.
    // Calls that arrive before the loop runs wait in the context.
    g_dbus_connection_register_object(bus_, kWatcherPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // With no sender or path given, a layout signal from any menu on the bus raises the one
    // counter.
    g_dbus_connection_signal_subscribe(
        bus_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
          auto* watcher = static_cast<SniWatcher*>(self);
          std::lock_guard lock(watcher->mutex_);
          ++watcher->layout_updates_;
          watcher->changed_.notify_all();
        },
        this, nullptr);
    // DO_NOT_QUEUE: answer 1 means the name is ours.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", kWatcherName, 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
    if (reply != nullptr) {
      guint32 answer = 0;
      g_variant_get(reply, "(u)", &answer);
      owned_ = answer == 1;
      g_variant_unref(reply);
    }
    g_dbus_connection_emit_signal(bus_, nullptr, kWatcherPath, "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }
  {
    // bus_ and owned_ were written without the lock. Setting ready_ under it makes them visible to
    // the constructor, which returns only after seeing ready_.
    std::lock_guard lock(mutex_);
    ready_ = true;
  }
  changed_.notify_all();
  g_main_loop_run(loop_);
  g_main_context_pop_thread_default(context_);
}

// An item may register with an object path or with a bus name. ":1.7" sending "/org/demo/Item"
// gives that sender and path; the argument "org.demo.Item" is taken as the bus name, with the
// customary path added. Runs on the loop thread.
void SniWatcher::on_register(const std::string& sender, const std::string& argument) {
  SniItem item;
  if (argument.starts_with('/')) {
    item = {sender, argument};
  } else {
    item = {argument, "/StatusNotifierItem"};
  }
  {
    std::lock_guard lock(mutex_);
    // The list only grows: an item that registers twice appears twice, and one that leaves the bus
    // stays listed.
    items_.push_back(item);
    if (!first_registered_) first_registered_ = std::chrono::steady_clock::now();
  }
  changed_.notify_all();
  g_dbus_connection_emit_signal(bus_, nullptr, kWatcherPath, "org.kde.StatusNotifierWatcher",
                                "StatusNotifierItemRegistered", g_variant_new("(s)", argument.c_str()), nullptr);
}

// Gives the earliest registration, at once if it came before the call; none when the limit passes
// first.
std::optional<SniItem> SniWatcher::wait_for_item(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

std::vector<SniItem> SniWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::optional<std::chrono::steady_clock::time_point> SniWatcher::first_registered() const {
  std::lock_guard lock(mutex_);
  return first_registered_;
}

// An empty map can also mean that the call failed. GDBus receives the reply on its own worker
// thread, so the call works while the loop runs elsewhere.
std::map<std::string, std::string> SniWatcher::properties(const SniItem& item) const {
  std::map<std::string, std::string> out;
  GVariant* reply = g_dbus_connection_call_sync(bus_, item.bus_name.c_str(), item.path.c_str(),
                                                "org.freedesktop.DBus.Properties", "GetAll",
                                                g_variant_new("(s)", "org.kde.StatusNotifierItem"),
                                                G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  if (reply == nullptr) return out;
  GVariantIter* iter = nullptr;
  // This form allocates the iterator, hence g_variant_iter_free below.
  g_variant_get(reply, "(a{sv})", &iter);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(iter, "{&sv}", &key, &value)) {
    out[key] = variant_text(value);
    g_variant_unref(value);
  }
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

// Fetches the properties anew on each call, so a menu that moved to another path is found.
std::optional<std::string> SniWatcher::menu_path(const SniItem& item) const {
  const auto props = properties(item);
  const auto path = props.find("Menu");
  if (path == props.end()) return std::nullopt;
  return path->second;
}

bool SniWatcher::get_layout(const SniItem& item, const std::string& path) const {
  GVariant* reply = layout_reply(bus_, item, path);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

// Returns the root's children, as the root itself is only a container. An empty result stands for
// an empty menu as well as for a failed call.
std::vector<SniMenuEntry> SniWatcher::menu(const SniItem& item) const {
  const auto path = menu_path(item);
  if (!path) return {};
  GVariant* reply = layout_reply(bus_, item, *path);
  if (reply == nullptr) return {};
  guint32 revision = 0;
  GVariant* root = nullptr;
  // '@' keeps the root node in one piece for read_entry, which takes it apart itself.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  SniMenuEntry top = read_entry(root);
  g_variant_unref(root);
  g_variant_unref(reply);
  return top.children;
}

std::optional<SniMenuEntry> SniWatcher::find_entry(const SniItem& item, const std::string& label) const {
  const auto entries = menu(item);
  // Copied out, because the found entry lives in the local `entries`.
  if (const auto* found = find_in(entries, label)) return *found;
  return std::nullopt;
}

std::uint32_t SniWatcher::layout_updates() const {
  std::lock_guard lock(mutex_);
  return layout_updates_;
}

// Take `after` from layout_updates() before the action that should change the menu. With a count
// of 3 then, the wait ends at 4, even if the signal came before the wait began.
bool SniWatcher::wait_layout_update(std::uint32_t after, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return layout_updates_ > after; });
}

bool SniWatcher::menu_call(const SniItem& item, const char* method, GVariant* params) const {
  const auto path = menu_path(item);
  if (!path) {
    // GDBus takes over the floating `params` when a call is made. No call is made here, so the
    // reference is sunk and dropped to keep the ownership rule the same on both paths.
    g_variant_unref(g_variant_ref_sink(params));
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus_, item.bus_name.c_str(), path->c_str(), "com.canonical.dbusmenu",
                                                method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallLimitMs, nullptr, nullptr);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

bool SniWatcher::about_to_show(const SniItem& item, int id) const {
  // The item's answer, whether the menu needs an update, is not passed on; true only means that
  // the call was answered.
  return menu_call(item, "AboutToShow", g_variant_new("(i)", id));
}

bool SniWatcher::click(const SniItem& item, int id) const {
  // The event's data and its timestamp are both sent as 0, as nothing here has a value for them.
  return menu_call(item, "Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
}

}  // namespace vorn::testkit
