#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/wait_limit.hpp"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace vorn::testkit {

// One StatusNotifierItem as it registered with the watcher.
struct SniItem {
  std::string bus_name;
  std::string path;
};

// One entry of an item's com.canonical.dbusmenu layout. The label as shown:
// "__" read as "_", a single "_" (a mnemonic mark) dropped.
struct SniMenuEntry {
  int id = 0;
  std::string type;  // "standard" or "separator"
  std::string label;
  bool enabled = true;
  bool visible = true;
  std::string toggle_type;  // "", "checkmark", "radio"
  int toggle_state = -1;
  std::string icon_name;  // of the icon theme; "" for none
  std::vector<SniMenuEntry> children;
};

// A StatusNotifierWatcher on the session bus ($DBUS_SESSION_BUS_ADDRESS)
// that also says a host is present, as a panel's would, so tray icons
// register with it. Reads an item's properties and menu over D-Bus and
// clicks its entries. Runs its own connection and loop thread.
class SniWatcher {
 public:
  SniWatcher();
  ~SniWatcher();
  SniWatcher(const SniWatcher&) = delete;
  SniWatcher& operator=(const SniWatcher&) = delete;

  // Whether the watcher's name was ours.
  bool owned() const { return owned_; }

  std::optional<SniItem> wait_for_item(std::chrono::milliseconds limit = kWaitLimit);
  std::vector<SniItem> items() const;
  // When the first item registered.
  std::optional<std::chrono::steady_clock::time_point> first_registered() const;

  // The org.kde.StatusNotifierItem properties, as text.
  std::map<std::string, std::string> properties(const SniItem& item) const;
  // The whole menu under the root.
  std::vector<SniMenuEntry> menu(const SniItem& item) const;
  // The object path of the item's menu; none when it names none.
  std::optional<std::string> menu_path(const SniItem& item) const;
  // One GetLayout call on the menu at `path`, as a panel makes while its
  // menu is open; false when it failed.
  bool get_layout(const SniItem& item, const std::string& path) const;
  // The first entry (depth first) whose label is `label`.
  std::optional<SniMenuEntry> find_entry(const SniItem& item, const std::string& label) const;

  std::uint32_t layout_updates() const;
  bool wait_layout_update(std::uint32_t after, std::chrono::milliseconds limit = kWaitLimit);

  // Calls AboutToShow(id), as a panel does when it opens that (sub)menu;
  // 0 is the root. False when the call failed.
  bool about_to_show(const SniItem& item, int id = 0) const;
  // Sends Event(id, "clicked"); false when the call failed.
  bool click(const SniItem& item, int id) const;

 private:
  // A com.canonical.dbusmenu call on the item's menu; takes `params`.
  bool menu_call(const SniItem& item, const char* method, GVariant* params) const;
  void run();
  void on_register(const std::string& sender, const std::string& argument);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  bool owned_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false;
  std::vector<SniItem> items_;
  std::optional<std::chrono::steady_clock::time_point> first_registered_;
  std::uint32_t layout_updates_ = 0;
  std::thread thread_;
};

}  // namespace vorn::testkit
