/*
 * Tells whether the session starts the program at log-in, and changes that by writing or removing
 * one entry in the user's autostart folder. Nothing is remembered between calls: each one looks at
 * the folders it is given again. Reading goes through the user folder and then the system folders
 * and stops at the first entry that exists; changes touch the user folder alone. Keys are found as
 * views into the text that was read, so that text must stay alive and unchanged while they are in
 * use.
 */
#include "desktop/launcher/autostart_entry.hpp"

#include <algorithm>
#include <system_error>

#include "core/file_read.hpp"
#include "core/log.hpp"
#include "core/platform/executable_path.hpp"
#include "core/platform/folder_access.hpp"
#include "core/platform/folders.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/config/log_targets.hpp"
#include "desktop/launcher/desktop_entry.hpp"
#include "desktop/launcher/key_file_lines.hpp"

namespace vorn::desktop::launcher {
namespace {

constexpr std::string_view kMainGroup = "[Desktop Entry]";
// An entry is a few hundred bytes; anything far larger is not ours to read.
constexpr std::size_t kEntryCap = 64 * 1024;

std::string entry_name() { return std::string(config::kAppId) + ".desktop"; }

// The line of `key` in the main group, with its line end, and where it
// starts; none when the group does not set it.
struct KeyLine {
  // Byte offset in the whole text, which follow_moved_program needs to replace the line in place.
  std::size_t at;
  std::string_view line;
};

// Adds up the line lengths to know each offset, which holds because lines_of drops no byte. In
// "[Desktop Entry]\nExec=a\n" the Exec line is found at 16. The first match wins, and the same key
// in a later group, such as a desktop action, is passed over.
std::optional<KeyLine> main_group_key(std::string_view text, std::string_view key) {
  bool in_main = false;
  std::size_t at = 0;
  for (const std::string_view line : lines_of(text)) {
    if (is_group_header(line)) {
      in_main = trim(line) == kMainGroup;
    } else if (in_main && sets_key(line, key)) {
      return KeyLine{at, line};
    }
    at += line.size();
  }
  return std::nullopt;
}

// Cuts at the first '=' only, so "Exec=a --x=b" gives "a --x=b". The find cannot fail here, since
// sets_key has already required an '='.
std::optional<std::string_view> main_group_value(std::string_view text, std::string_view key) {
  const auto found = main_group_key(text, key);
  if (!found) return std::nullopt;
  return trim(found->line.substr(found->line.find('=') + 1));
}

// A key that is not set gives nullopt, which differs from both words, so an entry with neither key
// is on. The match is exact: "Hidden=True" does not turn it off.
bool entry_is_on(std::string_view text) {
  return main_group_value(text, "Hidden") != "true" && main_group_value(text, "X-GNOME-Autostart-enabled") != "false";
}

// Looks at a link itself and not at its target, so a dangling link still counts as an entry.
bool entry_exists(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(file, ec));
}

// The first entry of ours, user folder first, with the file it is in.
struct Deciding {
  std::filesystem::path file;
  std::optional<std::string> text;  // none: it could not be read
};

// An entry that exists but cannot be read still ends the search, with no text; a system entry
// behind it is not consulted.
std::optional<Deciding> deciding_entry(const AutostartFolders& folders) {
  std::vector<std::filesystem::path> candidates;
  if (folders.user) candidates.push_back(*folders.user / entry_name());
  for (const auto& dir : folders.system) candidates.push_back(dir / entry_name());
  for (auto& file : candidates) {
    if (!entry_exists(file)) continue;
    auto text = core::read_file_capped(file, kEntryCap);
    return Deciding{std::move(file), text ? std::optional<std::string>(std::move(*text)) : std::nullopt};
  }
  return std::nullopt;
}

bool system_has_entry(const AutostartFolders& folders) {
  return std::any_of(folders.system.begin(), folders.system.end(),
                     [](const std::filesystem::path& dir) { return entry_exists(dir / entry_name()); });
}

// Shared first step of turning on and off. It makes the same test as autostart_state, so a folder
// reported as Unsupported is also refused for changes.
std::expected<std::filesystem::path, std::string> writable_user_entry(const AutostartFolders& folders) {
  if (!folders.user) return std::unexpected(std::string("no home folder"));
  if (!core::platform::can_make_files_in(*folders.user)) {
    return std::unexpected(folders.user->string() + " cannot be written");
  }
  return *folders.user / entry_name();
}

// Needs no Exec line, because Hidden=true alone makes entry_is_on false.
std::string hidden_entry_text() {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(config::kProductName) + "\nHidden=true\n";
}

}  // namespace

AutostartFolders AutostartFolders::from_environment() {
  AutostartFolders folders;
  if (auto config = core::platform::config_dir()) folders.user = *config / "autostart";
  // The order of the system folders is kept, since deciding_entry takes the first match.
  for (const auto& dir : core::platform::system_config_dirs()) folders.system.push_back(dir / "autostart");
  return folders;
}

// `exec` goes in as it is, so it must come from exec_value: a line break in it would start a new
// key.
std::string autostart_entry_text(std::string_view exec) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + std::string(config::kProductName) + "\n";
  text += "Comment=Starts Vorn Router's tray and service when you log in\n";
  text += "Icon=" + std::string(config::kIconName) + "\n";
  text += "Exec=" + std::string(exec) + "\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

AutostartState autostart_state(const AutostartFolders& folders) {
  // Tested before any entry is read, so the answer is Unsupported even where a system entry would
  // start the program.
  if (!folders.user || !core::platform::can_make_files_in(*folders.user)) return AutostartState::Unsupported;
  const auto deciding = deciding_entry(folders);
  // An entry that cannot be read starts nothing either.
  if (!deciding || !deciding->text) return AutostartState::Off;
  return entry_is_on(*deciding->text) ? AutostartState::On : AutostartState::Off;
}

// Both the folder and the Exec value are settled before the write, so a failure of either leaves
// the old entry in place. The whole file is replaced, unlike in follow_moved_program.
std::expected<void, std::string> turn_autostart_on(const AutostartFolders& folders,
                                                   const std::filesystem::path& program) {
  auto file = writable_user_entry(folders);
  if (!file) return std::unexpected(file.error());
  auto exec = exec_value(program, config::kBackgroundFlag);
  if (!exec) return std::unexpected(exec.error());
  return write_menu_file(*file, autostart_entry_text(*exec));
}

std::expected<void, std::string> turn_autostart_off(const AutostartFolders& folders) {
  auto file = writable_user_entry(folders);
  if (!file) return std::unexpected(file.error());
  // Without a user entry the system one would decide again, so it has to be masked and not just
  // left alone.
  if (system_has_entry(folders)) return write_menu_file(*file, hidden_entry_text());
  std::error_code ec;
  // remove() returns false with no error when the file is absent, so turning off twice succeeds.
  if (!std::filesystem::remove(*file, ec) && ec) return std::unexpected(file->string() + ": " + ec.message());
  return {};
}

std::expected<bool, std::string> follow_moved_program(const AutostartFolders& folders,
                                                      const std::filesystem::path& program) {
  if (!folders.user) return false;
  const auto file = *folders.user / entry_name();
  std::error_code ec;
  // A link is not followed, so an entry the user linked from elsewhere is left as it is.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return false;
  auto text = core::read_file_capped(file, kEntryCap);
  if (!text) return std::unexpected(text.error().message());
  const auto exec_line = main_group_key(*text, "Exec");
  // An entry that is switched off, or has no Exec line to correct, counts as nothing to do and not
  // as an error.
  if (!entry_is_on(*text) || !exec_line) return false;
  auto exec = exec_value(program, config::kBackgroundFlag);
  if (!exec) return std::unexpected(exec.error());
  const std::string wanted = "Exec=" + *exec;
  // The line keeps its own end.
  const std::string_view held = exec_line->line.substr(0, exec_line->line.size() - line_end(exec_line->line).size());
  // Compares bytes, so "Exec = x" with blanks is rewritten even when it names the same program.
  if (held == wanted) return false;
  // `held` and `exec_line` are views into *text, so the edit is made in a copy. For
  // `Exec="/a/vorn"` ending in "\r\n", 14 of the 16 bytes are replaced.
  std::string changed = *text;
  changed.replace(exec_line->at, held.size(), wanted);
  if (auto written = write_menu_file(file, changed); !written) return std::unexpected(written.error());
  return true;
}

void follow_moved_program() {
  const auto program = core::platform::current_executable();
  if (!program) return;
  // A failure is only logged, so it cannot hold up the start; an entry that needed no change logs
  // nothing.
  auto followed = follow_moved_program(AutostartFolders::from_environment(), *program);
  if (!followed) {
    log::warn(config::kAppLogTarget, "autostart entry not updated", {{"error", followed.error()}});
  } else if (*followed) {
    log::info(config::kAppLogTarget, "autostart entry now starts this program", {{"path", program->string()}});
  }
}

}  // namespace vorn::desktop::launcher
