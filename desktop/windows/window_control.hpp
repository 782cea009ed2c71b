#pragma once

#include <string_view>

#include "desktop/runtime/window_opener.hpp"

namespace vorn::desktop::windows {

// The windows as the program drives them: opened and closed by name, and
// found and focused by label (a second launch brings the open one forward).
// The web half implements it (web_half.hpp). Main thread.
class WindowControl : public runtime::WindowOpener {
 public:
  virtual bool exists(std::string_view label) const = 0;
  // The input focus alone: a hidden or minimised window stays so.
  virtual runtime::WindowResult focus(std::string_view label) = 0;
};

}  // namespace vorn::desktop::windows
