#include "desktop/config/window_grants.hpp"

#include <fnmatch.h>

#include <array>
#include <string>

namespace vorn::desktop::config {
namespace {

constexpr std::array<std::string_view, 9> kDesktopLabels = {
    "connected-tools", "diagnostics", "drift", "inspector", "logs", "main", "settings", "shell", "wizard",
};
constexpr std::array<std::string_view, 1> kPopoverLabels = {"popover"};

constexpr WindowGroup kDesktopWindows{"desktop-windows", kDesktopLabels};
constexpr WindowGroup kPopoverPanel{"popover-panel", kPopoverLabels};

constexpr std::array<const WindowGroup*, 2> kBoth = {&kDesktopWindows, &kPopoverPanel};
constexpr std::array<const WindowGroup*, 1> kDesktopOnly = {&kDesktopWindows};

// Only the operations the pages use are offered. Toggle-maximise is also a
// window query (the double click on a drag region), which both groups hold.
constexpr std::array<OperationGrant, 7> kGrants = {{
    {"close", kDesktopOnly},
    {"get_version", kBoth},
    {"listen", kBoth},
    {"minimize", kDesktopOnly},
    {"start_dragging", kDesktopOnly},
    {"toggle_maximize", kBoth},
    {"unlisten", kBoth},
}};

bool label_matches(std::string_view pattern, std::string_view label) {
  // fnmatch compares whole texts, so "shell" never matches "shell-2".
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

bool group_covers(const WindowGroup& group, std::string_view label) {
  for (std::string_view pattern : group.label_patterns) {
    if (label_matches(pattern, label)) return true;
  }
  return false;
}

}  // namespace

bool operation_allowed(std::string_view operation, std::string_view label) {
  for (const OperationGrant& grant : kGrants) {
    if (grant.operation != operation) continue;
    for (const WindowGroup* group : grant.groups) {
      if (group_covers(*group, label)) return true;
    }
  }
  return false;
}

}  // namespace vorn::desktop::config
