#pragma once

#include <array>
#include <cstdint>

namespace vorn::desktop::config {

inline constexpr int kWindowIconSize = 16;

// The default icon of every window: 16 x 16 RGBA, 8 bits a channel, rows top
// to bottom. A violet disc with a white "V".
const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>& default_window_icon();

}  // namespace vorn::desktop::config
