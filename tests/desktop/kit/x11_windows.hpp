#pragma once

#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace vorn::testkit {

// What the X server knows of the test's top-level windows, read over a
// connection of its own to $DISPLAY, so a test sees what a window manager
// or a panel would.
class X11Windows {
 public:
  struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };
  struct Window {
    unsigned long id = 0;
    std::string role;   // WM_WINDOW_ROLE
    std::string title;  // _NET_WM_NAME, else WM_NAME
    std::string wm_class;  // WM_CLASS's class part
    bool viewable = false;
    Rect geometry;  // on the root window
    std::optional<Size> min_size;  // WM_NORMAL_HINTS
    std::optional<Size> max_size;
    std::vector<std::string> states;  // _NET_WM_STATE atom names
    std::optional<long> motif_functions;    // _MOTIF_WM_HINTS, when given
    std::optional<long> motif_decorations;
    std::vector<Size> icon_sizes;  // _NET_WM_ICON's images, in order

    bool has_state(const std::string& name) const;
  };

  X11Windows();
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Every window that carries a role, in stacking order.
  std::vector<Window> all() const;
  std::vector<Window> with_role(const std::string& role) const;
  // The one window with the role; nothing when there is none or several.
  std::optional<Window> by_role(const std::string& role) const;
  // The role of the window holding the input focus (or of its nearest
  // ancestor with a role); empty when none.
  std::string focused_role() const;
  Size screen_size() const;
  // Whether some client owns the selection (a legacy tray owns
  // "_NET_SYSTEM_TRAY_S0").
  bool selection_owned(const std::string& name) const;
  // Whether a window of the class is shown inside another program's window
  // (a legacy tray's, which took it in).
  bool embedded(const std::string& wm_class) const;

  // Asks the window to close as a window manager's close button does
  // (WM_DELETE_WINDOW).
  void request_close(unsigned long id) const;

 private:
  Window read(unsigned long id) const;
  std::optional<std::string> text_property(unsigned long id, const char* name) const;

  Display* display_ = nullptr;
};

}  // namespace vorn::testkit
