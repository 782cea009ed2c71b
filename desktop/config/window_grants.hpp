#pragma once

#include <span>
#include <string_view>

namespace vorn::desktop::config {

// A window group: the window labels it covers, as glob patterns matched
// against the whole label.
struct WindowGroup {
  std::string_view name;
  std::span<const std::string_view> label_patterns;
};

// The bridge operations a page may call, and which groups grant each. The
// desktop's own commands are not operations: every page may invoke them.
struct OperationGrant {
  std::string_view operation;
  std::span<const WindowGroup* const> groups;
};

std::span<const OperationGrant> operation_grants();

// Whether a page from `page_is_ours` (served from our own assets) in the
// window labelled `label` may call `operation`. Unknown operations and
// foreign pages are always refused.
bool operation_allowed(std::string_view operation, std::string_view label, bool page_is_ours);

}  // namespace vorn::desktop::config
