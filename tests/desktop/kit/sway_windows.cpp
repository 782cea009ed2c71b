/*
 * Asks sway through command-line tools: swaymsg prints the layout tree as JSON, which is walked
 * into a flat list of views, and grim takes the picture. When swaymsg is missing or prints no
 * JSON, the list is empty.
 */
#include "tests/desktop/kit/sway_windows.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace vorn::testkit {
namespace {

std::string output_of(const char* command) {
  std::string out;
  FILE* pipe = ::popen(command, "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// Views carry an app_id (null for X11 ones); workspaces and outputs do not.
void collect(const nlohmann::json& node, std::vector<SwayWindow>& out) {
  if (node.contains("app_id")) {
    // Missing and null values become empty text, so an X11 view is listed with an empty app_id.
    const auto text = [&](const char* key) {
      return node.contains(key) && node[key].is_string() ? node[key].get<std::string>() : std::string();
    };
    out.push_back({text("app_id"), text("name"), node.value("focused", false), node.value("visible", false)});
  }
  // Sway keeps floating windows in a list apart from the tiled ones.
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) collect(child, out);
  }
}

}  // namespace

std::vector<SwayWindow> sway_windows() {
  // With exceptions turned off, text that does not parse, empty output included, comes back as a
  // discarded value.
  const auto tree = nlohmann::json::parse(output_of("swaymsg -r -t get_tree 2>/dev/null"), nullptr, false);
  std::vector<SwayWindow> out;
  if (!tree.is_discarded()) collect(tree, out);
  return out;
}

bool sway_screenshot(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  const std::string command = "grim '" + file.string() + "' 2>/dev/null";
  // The exit status counts too, since a picture from an earlier run may still lie at this path.
  return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

}  // namespace vorn::testkit
