// The autostart entry: what is written, what each state of the files means,
// the system's entry turned off for one user, and a program that moved.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/config/app_config.hpp"
#include "desktop/launcher/autostart_entry.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::launcher {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// The user's folder and the system ones hold the entry under this one file name, and a user entry
// of that name decides over the system's.
const std::string kName = std::string(config::kAppId) + ".desktop";

std::string entry_for(const std::string& exec) { return autostart_entry_text(exec); }

// A value of the main group as GLib's key-file reader gives it (unescaped),
// or none. GIO's own desktop-file cache is not used: it would keep the XDG
// folders of the first test for the whole process.
std::optional<std::string> key_file_value(const fs::path& file, const char* key) {
  // The deleter frees the key file on each way out of the function.
  const std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> keys(g_key_file_new(), g_key_file_free);
  // A file that is missing or does not parse gives none, the same answer as a missing key. A check
  // that expects none therefore means little until another key of the same file has been read.
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
  // GLib hands over a string the caller must free, so it is copied first. Its escapes are already
  // undone: two backslashes in the file come back as one.
  char* value = g_key_file_get_string(keys.get(), "Desktop Entry", key, nullptr);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  g_free(value);
  return out;
}

// Each test gets a new fixture and so an empty scratch folder. dir is declared before folders and
// program because both are built from its path.
class Autostart : public ::testing::Test {
 protected:
  // Needs folders.user to be set, as the fixture does; the case without a home passes folders of
  // its own instead.
  fs::path user_entry() const { return *folders.user / kName; }
  fs::path system_entry() const { return folders.system[1] / kName; }
  AutostartState state() const { return autostart_state(folders); }

  testkit::TempDir dir;
  // The second system folder holds the distribution's entry, as
  // $XDG_CONFIG_DIRS lists a folder before /etc/xdg.
  AutostartFolders folders{dir.path() / "config/autostart", {dir.path() / "local/autostart", dir.path() / "xdg/autostart"}};
  // The blank in the folder name makes the quotes around the path in Exec matter. No test creates
  // this file, so turning on must work from the path alone.
  fs::path program = dir.path() / "opt/vorn router/vorn-desktop";
};

TEST_F(Autostart, OnWritesTheEntryAndOffRemovesIt) {
  EXPECT_EQ(state(), AutostartState::Off) << "no entry";
  ASSERT_TRUE(turn_autostart_on(folders, program));
  const std::string exec = "\"" + program.string() + "\" --background";
  // The whole file is compared, so a changed key, order or line end fails here.
  EXPECT_EQ(read_file(user_entry()),
            "[Desktop Entry]\nType=Application\nName=Vorn Router\n"
            "Comment=Starts Vorn Router's tray and service when you log in\nIcon=" +
                std::string(config::kIconName) + "\nExec=" + exec +
                "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(testkit::file_mode(user_entry()), 0644u);
  EXPECT_EQ(state(), AutostartState::On);

  // The entry as GLib reads key files.
  EXPECT_EQ(key_file_value(user_entry(), "Exec"), exec);
  // The entry carries no Hidden key at all, not even Hidden=false; the Exec read just before shows
  // that the file did load.
  EXPECT_EQ(key_file_value(user_entry(), "Hidden"), std::nullopt);

  // No system entry lies behind this one, so off removes the file and leaves no Hidden entry in
  // its place.
  ASSERT_TRUE(turn_autostart_off(folders));
  EXPECT_FALSE(fs::exists(user_entry()));
  EXPECT_EQ(state(), AutostartState::Off);
  EXPECT_TRUE(turn_autostart_off(folders)) << "off twice";
}

TEST_F(Autostart, WhatEachEntrySays) {
  struct Row {
    const char* name;
    std::string user;    // empty: none
    std::string system;  // empty: none
    AutostartState state;
  };
  const std::string on = entry_for("vorn-desktop --background");
  const std::vector<Row> rows = {
      {"user entry", on, "", AutostartState::On},
      {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", "", AutostartState::Off},
      {"hidden, blanks around =", "[Desktop Entry]\nHidden = true\n", "", AutostartState::Off},
      {"turned off in GNOME's way", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", "",
       AutostartState::Off},
      {"Hidden of another group", "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n", "", AutostartState::On},
      {"the system's alone", "", on, AutostartState::On},
      {"the system's, hidden by the user", "[Desktop Entry]\nHidden=true\n", on, AutostartState::Off},
      {"the system's off, the user's on", on, "[Desktop Entry]\nHidden=true\n", AutostartState::On},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one pair of folders, so both entries go first; one left by the row before
    // could decide the state. Removing a file that is not there is no error.
    fs::remove(user_entry());
    fs::remove(system_entry());
    if (!row.user.empty()) write_file(user_entry(), row.user);
    if (!row.system.empty()) write_file(system_entry(), row.system);
    EXPECT_EQ(state(), row.state);
  }
}

TEST_F(Autostart, TheSystemsEntryIsTurnedOffForThisUserAlone) {
  const std::string distributed = entry_for("/usr/bin/vorn-desktop --background");
  write_file(system_entry(), distributed);
  EXPECT_EQ(state(), AutostartState::On);

  ASSERT_TRUE(turn_autostart_off(folders));
  // Without a user file the system's entry would count again, so off leaves one that hides it.
  EXPECT_EQ(read_file(user_entry()), "[Desktop Entry]\nType=Application\nName=Vorn Router\nHidden=true\n");
  EXPECT_EQ(read_file(system_entry()), distributed);
  EXPECT_EQ(state(), AutostartState::Off);
  EXPECT_EQ(key_file_value(user_entry(), "Hidden"), "true");

  ASSERT_TRUE(turn_autostart_on(folders, program));
  EXPECT_EQ(state(), AutostartState::On);
  // The line end is part of the searched text, so nothing may follow --background on the Exec
  // line.
  EXPECT_NE(read_file(user_entry()).find("Exec=\"" + program.string() + "\" --background\n"), std::string::npos);
}

TEST_F(Autostart, UnsupportedWithoutAFolderThatCanBeWritten) {
  // With a regular file named config, config/autostart cannot be made below it. This holds for
  // root too, which permission bits would not stop.
  write_file(dir.path() / "config", "a file where the folder would be");
  EXPECT_EQ(state(), AutostartState::Unsupported);
  EXPECT_FALSE(turn_autostart_on(folders, program));
  EXPECT_FALSE(turn_autostart_off(folders));
  EXPECT_EQ(autostart_state({std::nullopt, folders.system}), AutostartState::Unsupported) << "no home";
}

TEST_F(Autostart, AnEntryWhoseProgramMovedIsPointedHere) {
  const fs::path moved = dir.path() / "new place/vorn-desktop";
  ASSERT_TRUE(turn_autostart_on(folders, program));
  // The user's own lines, and CRLF line ends, stay.
  const std::string before = read_file(user_entry());
  write_file(user_entry(), before + "X-GNOME-Autostart-Delay=5\r\n");
  auto followed = follow_moved_program(folders, moved);
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_TRUE(*followed);
  std::string expected = before + "X-GNOME-Autostart-Delay=5\r\n";
  const std::string old_exec = "Exec=\"" + program.string() + "\" --background";
  // Only the Exec line changes in the expected text. The search starts at "Exec=", so the same
  // path on another line could not match by mistake.
  expected.replace(expected.find(old_exec), old_exec.size(), "Exec=\"" + moved.string() + "\" --background");
  EXPECT_EQ(read_file(user_entry()), expected);
  // false is a successful answer, nothing to change; a failure would carry an error instead.
  EXPECT_EQ(follow_moved_program(folders, moved), false) << "already here";

  struct Row {
    const char* name;
    std::string text;
  };
  // Both entries name another program but are turned off, so they must stay byte for byte as they
  // are.
  for (const Row& row : std::vector<Row>{{"hidden", "[Desktop Entry]\nExec=/old\nHidden=true\n"},
                                         {"off", "[Desktop Entry]\nExec=/old\nX-GNOME-Autostart-enabled=false\n"}}) {
    SCOPED_TRACE(row.name);
    write_file(user_entry(), row.text);
    EXPECT_EQ(follow_moved_program(folders, moved), false);
    EXPECT_EQ(read_file(user_entry()), row.text);
  }
  // No entry: none is made; a link is the user's own doing.
  fs::remove(user_entry());
  EXPECT_EQ(follow_moved_program(folders, moved), false);
  EXPECT_FALSE(fs::exists(user_entry()));
  write_file(dir.path() / "elsewhere.desktop", entry_for("/old --background"));
  fs::create_symlink(dir.path() / "elsewhere.desktop", user_entry());
  // The link's target still names /old, yet the answer is false and the target keeps its text: a
  // linked entry is not followed to the new place.
  EXPECT_EQ(follow_moved_program(folders, moved), false);
  EXPECT_EQ(read_file(dir.path() / "elsewhere.desktop"), entry_for("/old --background"));
}

}  // namespace
}  // namespace vorn::desktop::launcher
