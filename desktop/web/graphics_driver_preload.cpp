#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <type_traits>

#include "desktop/windows/web_half.hpp"

namespace vorn::desktop::web {

// WebKit opens an EGL display on the main thread (as it makes its web
// context, or its first web process), although our views never draw with
// GL: that loads the system's graphics driver (Mesa's, tens of megabytes
// with its compiler), most of a second of relocations. Opening a display
// here, off the main loop, loads the driver first; WebKit's display then
// finds it in memory. The display stays open, so the driver is not
// unloaded before WebKit's is made. Nothing is lost when there is no
// driver: WebKit then finds none either.
extern "C" [[gnu::visibility("default")]] void vorn_desktop_preload_graphics_driver() {
  EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return;
  EGLint major = 0;
  EGLint minor = 0;
  eglInitialize(display, &major, &minor);
}

static_assert(std::is_same_v<decltype(vorn_desktop_preload_graphics_driver), windows::PreloadGraphicsDriverEntry>);

}  // namespace vorn::desktop::web
