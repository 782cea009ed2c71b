#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorn::desktop::runtime {

// Window failures carry the platform's text; the commands answer them as
// "window: {text}".
using WindowResult = std::expected<void, std::string>;

// Opens and closes the desktop's windows by their name in the shell's window
// catalogue ("shell", "wizard", "logs", "diagnostics", "inspector",
// "drift"). `argument` is what the window opens on: the shell's view (empty
// for its default) or a drift dialog's tool id. The shell's windows
// implement it (loaded with the web half, shell/web_half.hpp); tests record
// the calls. Main thread only.
class WindowOpener {
 public:
  virtual ~WindowOpener() = default;

  // Shows and focuses the window, making it first when it is not open.
  virtual WindowResult open_window(std::string_view name, std::string_view argument = {}) = 0;
  // Closes the window when it is open.
  virtual WindowResult close_window(std::string_view name, std::string_view argument = {}) = 0;
  // Says a window will likely be wanted soon (the tray menu is about to
  // show, a link came in): what a first window needs may be made ready
  // meanwhile. Never fails; an opening reports what went wrong.
  virtual void prepare() {}
};

}  // namespace vorn::desktop::runtime
