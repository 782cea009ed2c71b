/*
 * Turns a WAYLAND_DISPLAY given as an absolute path into a name relative to XDG_RUNTIME_DIR.
 * wayland_display_for_web() decides from its two arguments alone, and
 * name_wayland_display_for_web() feeds it the environment and writes the result back.
 */
#include "desktop/web_host/wayland_display.hpp"

#include <algorithm>
#include <filesystem>

#include "core/platform/env.hpp"

namespace vorn::desktop::web_host {
namespace {

constexpr char kDisplayVariable[] = "WAYLAND_DISPLAY";
constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";

// The path below `folder`, read as written: "..", which the kernel would
// take after any link, never counts as inside.
std::optional<std::filesystem::path> below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (std::ranges::any_of(path, [](const auto& part) { return part == ".."; })) return std::nullopt;
  // The comparison is purely textual and follows no links. Below /run/user/1000, the path
  // /run/user/1000/sub/wayland-1 gives sub/wayland-1, while /run/user/1001/wayland-1 gives
  // ../1001/wayland-1 and is refused.
  const auto rest = path.lexically_normal().lexically_relative(folder.lexically_normal());
  // A path equal to the folder gives ".", which names no socket inside it.
  if (rest.empty() || rest == "." || *rest.begin() == "..") return std::nullopt;
  return rest;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> wayland_display_for_web(
    const std::optional<std::string>& display, const std::optional<std::string>& runtime_dir) {
  // Only a leading slash marks a path; a name such as wayland-0 stays as it is.
  if (!display || !display->starts_with('/')) return std::nullopt;
  const std::string named = std::string(kDisplayVariable) + "=" + *display;
  // A relative runtime folder is treated like an unset one.
  if (!runtime_dir || !runtime_dir->starts_with('/')) {
    return std::unexpected("the web processes cannot reach the display: " + named + " names its socket by a path, and " +
                           kRuntimeVariable + ", the one folder of it their sandbox shows them, is not set; set " +
                           kRuntimeVariable + " to the folder holding the socket and " + kDisplayVariable +
                           " to the socket's name there");
  }
  if (auto inside = below(*display, *runtime_dir)) return inside->string();
  return std::unexpected("the web processes cannot reach the display: " + named + " lies outside " + kRuntimeVariable +
                         " (" + *runtime_dir + "), the one folder of it their sandbox shows them; put the socket (or a "
                         "link to it) in that folder and set " + kDisplayVariable + " to its name there, such as wayland-0");
}

void name_wayland_display_for_web() {
  const auto named =
      wayland_display_for_web(core::platform::env_var(kDisplayVariable), core::platform::env_var(kRuntimeVariable));
  // An error and "nothing to change" both leave the variable alone.
  if (named && *named) core::platform::put_env(kDisplayVariable, **named);
}

}  // namespace vorn::desktop::web_host
