#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::desktop::launcher {

// Where the session looks for programs to start at log-in, most important
// first: the user's folder, $XDG_CONFIG_HOME/autostart, then each system
// folder of $XDG_CONFIG_DIRS (/etc/xdg by default) with /autostart. Our entry
// is <app id>.desktop in them; the first folder that has one decides.
struct AutostartFolders {
  std::optional<std::filesystem::path> user;  // none: no home folder
  std::vector<std::filesystem::path> system;

  // From the environment as it is now.
  static AutostartFolders from_environment();
};

// Whether the session starts Vorn at log-in, as the entries say.
enum class AutostartState : std::uint8_t {
  On,
  // No entry, or the deciding one says Hidden=true or
  // X-GNOME-Autostart-enabled=false.
  Off,
  // No user folder, or one that cannot be written.
  Unsupported,
};

// The user's entry that starts `exec` (exec_value() of the program and
// kBackgroundFlag).
std::string autostart_entry_text(std::string_view exec);

AutostartState autostart_state(const AutostartFolders& folders);

// Writes the user's entry for `program`, over a hidden one.
std::expected<void, std::string> turn_autostart_on(const AutostartFolders& folders,
                                                   const std::filesystem::path& program);

// Removes the user's entry; while a system folder has one, writes a user
// entry with Hidden=true instead, which turns that off for this user alone.
std::expected<void, std::string> turn_autostart_off(const AutostartFolders& folders);

// An installed copy that moved: while the user's entry is on and a plain
// file, its Exec line is made to start `program`, and every other byte
// stays. True when the entry was changed.
std::expected<bool, std::string> follow_moved_program(const AutostartFolders& folders,
                                                      const std::filesystem::path& program);

// The same for this program, from the environment, with its outcome logged;
// the desktop calls it at every start.
void follow_moved_program();

}  // namespace vorn::desktop::launcher
