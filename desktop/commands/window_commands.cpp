/*
 * Turns the outcome of a window operation into a page's answer, with null standing for success.
 */
#include "desktop/commands/window_commands.hpp"

namespace vorn::desktop::commands {

Answer window_answer(const runtime::WindowResult& result) {
  if (!result) return fail_internal("window: " + result.error());
  return answer_null();
}

Answer open_settings(runtime::WindowOpener& windows) { return window_answer(windows.open_window("shell", "settings")); }

}  // namespace vorn::desktop::commands
