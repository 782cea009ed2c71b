/*
 * Takes snapshots of the windows on an X display by reading their properties into plain values.
 * all() walks the tree below the root and keeps the windows that carry a role; with_role() and
 * by_role() filter its result, while embedded() does its own walk because the windows it looks for
 * need no role. Windows can vanish between two requests, so the constructor replaces Xlib's error
 * handler, which is shared by the whole process, and a failed request just leaves its part of a
 * snapshot unfilled.
 */
#include "tests/desktop/kit/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <stdexcept>

namespace vorn::testkit {
namespace {

// Motif hint flags and the fields they enable.
constexpr long kMotifFunctions = 1;
constexpr long kMotifDecorations = 2;

// Lists each window before its descendants. A window that cannot be queried any more adds nothing
// below it, and the walk goes on with its siblings.
void collect(Display* display, ::Window parent, std::vector<::Window>& out) {
  ::Window root = 0;
  ::Window up = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) {
    out.push_back(children[i]);
    collect(display, children[i], out);
  }
  if (children) XFree(children);
}

}  // namespace

// States are kept as full atom names, so `name` has to be one too, such as
// "_NET_WM_STATE_FULLSCREEN".
bool X11Windows::Window::has_state(const std::string& name) const {
  return std::ranges::find(states, name) != states.end();
}

X11Windows::X11Windows() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("cannot open the X display");
  // A window destroyed while the tree is walked answers BadWindow; Xlib's
  // default handler would end the test process. The call then just fails.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

X11Windows::~X11Windows() { XCloseDisplay(display_); }

std::optional<std::string> X11Windows::text_property(unsigned long id, const char* name) const {
  const Atom atom = XInternAtom(display_, name, False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length is counted in 32-bit units, so at most 16384 bytes are read and longer text is cut.
  if (XGetWindowProperty(display_, id, atom, 0, 4096, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
          Success ||
      !data) {
    return std::nullopt;
  }
  // `items` is a count of bytes only for properties of format 8, which text properties have.
  std::string text(reinterpret_cast<char*>(data), items);
  XFree(data);
  // A missing property is reported as success with type None, whereas one that is present but
  // empty yields an empty string. all() relies on this difference.
  if (type == None) return std::nullopt;
  return text;
}

X11Windows::Window X11Windows::read(unsigned long id) const {
  Window w;
  w.id = id;
  w.role = text_property(id, "WM_WINDOW_ROLE").value_or("");
  // The UTF-8 title wins and WM_NAME only fills in for it, though value_or() has its argument
  // fetched either way.
  w.title = text_property(id, "_NET_WM_NAME").value_or(text_property(id, "WM_NAME").value_or(""));
  XClassHint class_hint{};
  if (XGetClassHint(display_, id, &class_hint)) {
    if (class_hint.res_class) w.wm_class = class_hint.res_class;
    XFree(class_hint.res_name);
    XFree(class_hint.res_class);
  }

  // Zeroed because the request may fail: a window that is gone then reads as not viewable, as
  // IsUnmapped is 0, with a size of 0 by 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, id, &attributes);
  w.viewable = attributes.map_state == IsViewable;
  ::Window child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame, so the window's own origin is translated to root coordinates.
  XTranslateCoordinates(display_, id, DefaultRootWindow(display_), 0, 0, &w.geometry.x, &w.geometry.y, &child);
  w.geometry.width = attributes.width;
  w.geometry.height = attributes.height;

  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(display_, id, &hints, &supplied)) {
    // Only the fields whose flag is set carry a meaning; without it the limit stays unset.
    if (hints.flags & PMinSize) w.min_size = Size{hints.min_width, hints.min_height};
    if (hints.flags & PMaxSize) w.max_size = Size{hints.max_width, hints.max_height};
  }

  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
  if (XGetWindowProperty(display_, id, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit property items as C longs, 8 bytes each on 64-bit Linux, so the data
    // must be read as Atom or long and not as a 32-bit type. The same holds for the two properties
    // below.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      if (char* name = XGetAtomName(display_, atoms[i])) {
        w.states.emplace_back(name);
        XFree(name);
      }
    }
    XFree(data);
  }
  data = nullptr;
  const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  if (XGetWindowProperty(display_, id, motif, 0, 5, False, AnyPropertyType, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    // The first field says which of the others count: with flags 2 and decorations 0,
    // motif_decorations becomes 0 and motif_functions stays as it was.
    if (items >= 3) {
      const auto* fields = reinterpret_cast<const long*>(data);
      if (fields[0] & kMotifFunctions) w.motif_functions = fields[1];
      if (fields[0] & kMotifDecorations) w.motif_decorations = fields[2];
    }
    XFree(data);
  }
  data = nullptr;
  // Images of width, height and that many pixels, one after another.
  const Atom icon = XInternAtom(display_, "_NET_WM_ICON", False);
  if (XGetWindowProperty(display_, id, icon, 0, 1 << 24, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data) {
    const auto* values = reinterpret_cast<const long*>(data);
    // A 16 by 16 image at 0 takes 2 + 256 items, so the next header is read at 258. The loop ends
    // when no whole header is left.
    for (unsigned long at = 0; at + 2 <= items;) {
      const Size size{static_cast<int>(values[at]), static_cast<int>(values[at + 1])};
      w.icon_sizes.push_back(size);
      at += 2 + static_cast<unsigned long>(size.width) * static_cast<unsigned long>(size.height);
    }
    XFree(data);
  }
  return w;
}

// Asking for an atom nobody has used creates it, so an unknown selection name simply counts as
// unowned.
bool X11Windows::selection_owned(const std::string& name) const {
  return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != 0;
}

bool X11Windows::embedded(const std::string& wm_class) const {
  XSync(display_, False);
  std::vector<::Window> ids;
  collect(display_, DefaultRootWindow(display_), ids);
  for (::Window id : ids) {
    const Window w = read(id);
    // Hidden windows of the class are passed over, so one that is created but not yet shown does
    // not count.
    if (w.wm_class != wm_class || !w.viewable) continue;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, id, &root, &parent, &children, &count)) continue;
    if (children) XFree(children);
    // A direct child of the root is a top-level window, not an embedded one; the search goes on,
    // as another window of the class may qualify.
    if (parent != root) return true;
  }
  return false;
}

std::vector<X11Windows::Window> X11Windows::all() const {
  XSync(display_, False);
  std::vector<::Window> ids;
  collect(display_, DefaultRootWindow(display_), ids);
  std::vector<Window> out;
  for (::Window id : ids) {
    // Checked first because read() costs many round trips, and the tree also holds inner windows
    // without a role.
    if (text_property(id, "WM_WINDOW_ROLE")) out.push_back(read(id));
  }
  return out;
}

std::vector<X11Windows::Window> X11Windows::with_role(const std::string& role) const {
  std::vector<Window> out;
  for (Window& w : all()) {
    if (w.role == role) out.push_back(std::move(w));
  }
  return out;
}

std::optional<X11Windows::Window> X11Windows::by_role(const std::string& role) const {
  auto found = with_role(role);
  // Several windows with the same role count as no match, so a caller never gets an arbitrary one
  // of them.
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

// Sends the message a window manager sends when the user closes a window. The program decides what
// to do with it, so the window may still exist after this returns.
void X11Windows::request_close(unsigned long id) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, id, False, NoEventMask, &event);
  XFlush(display_);
}

// The focus may rest on an inner window without a role, so this climbs to the nearest ancestor
// that has one. It answers "" when it reaches the root or nothing specific is focused.
std::string X11Windows::focused_role() const {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  const ::Window root_window = DefaultRootWindow(display_);
  while (focus != None && focus != PointerRoot && focus != root_window) {
    if (auto role = text_property(focus, "WM_WINDOW_ROLE")) return *role;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    focus = parent;
  }
  return "";
}

// Xlib learns these sizes when it connects, so a later change of the screen does not show here.
X11Windows::Size X11Windows::screen_size() const {
  return {DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

}  // namespace vorn::testkit
