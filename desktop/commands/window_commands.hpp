#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "desktop/commands/answer.hpp"
#include "desktop/runtime/window_opener.hpp"

namespace vorn::desktop::commands {

// A window's name in the shell's catalogue as a template argument, so a
// command row names the window it opens: row<&open_window<"logs">>(...).
template <std::size_t N>
struct WindowName {
  char text[N]{};
  constexpr WindowName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The pages' way to open and close the desktop's windows. A failure answers
// "internal" "window: {text}". Main loop only.
Answer window_answer(const runtime::WindowResult& result);

template <WindowName Name>
Answer open_window(runtime::WindowOpener& windows) {
  return window_answer(windows.open_window(Name.view()));
}

// Opened on the payload's argument (a drift dialog's tool id).
template <WindowName Name>
Answer open_window_on(runtime::WindowOpener& windows, std::string argument) {
  return window_answer(windows.open_window(Name.view(), argument));
}

template <WindowName Name>
Answer close_window(runtime::WindowOpener& windows) {
  return window_answer(windows.close_window(Name.view()));
}

// The shell on its settings view.
Answer open_settings(runtime::WindowOpener& windows);

}  // namespace vorn::desktop::commands
