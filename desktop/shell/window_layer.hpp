#pragma once

#include <string_view>

#include "desktop/runtime/app_handle.hpp"
#include "desktop/shell/single_instance.hpp"

namespace vorn::desktop::shell {

// The window operations the application handle offers, supplied by the
// window registry. Main thread.
class WindowLayer : public HandOverWindows {
 public:
  virtual runtime::WindowResult open_shell(std::string_view view) = 0;
  virtual runtime::WindowResult close_wizard() = 0;
  virtual runtime::WindowResult open_logs() = 0;
  virtual runtime::WindowResult open_diagnostics() = 0;
  virtual runtime::WindowResult open_routing_inspector() = 0;
  virtual runtime::WindowResult open_drift_window(std::string_view tool_id) = 0;
};

}  // namespace vorn::desktop::shell
