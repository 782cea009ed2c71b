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

// Whether a page of ours in the window labelled `label` may call
// `operation`. Unknown operations are always refused; a foreign page is
// refused before it gets here.
bool operation_allowed(std::string_view operation, std::string_view label);

}  // namespace vorn::desktop::config
