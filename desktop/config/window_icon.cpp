#include "desktop/config/window_icon.hpp"

namespace vorn::desktop::config {
namespace {

constexpr MarkPixels<kWindowIconSize> kIcon = draw_mark<kWindowIconSize>();

}  // namespace

const MarkPixels<kWindowIconSize>& default_window_icon() { return kIcon; }

}  // namespace vorn::desktop::config
