/*
 * Checks that registering a program for vorn links leaves a desktop entry that GIO can start and a
 * default-handler line in mimeapps.list. The fixture points the XDG variables into a scratch home,
 * so the code under test and GIO meet in the same folders; this has to be in place before the
 * first registration. Tests of file contents call write_link_scheme and look at its result, while
 * those of the log call register_link_scheme, whose outcome shows only there. One test goes the
 * whole way and lets GIO launch a script that records how it was called.
 */
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "desktop/config/app_config.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/launcher/link_scheme.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/log_capture.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::launcher {
namespace {

using testkit::read_file;
using testkit::write_file;

// Holds no line end, so each expected text can add the one its file uses, LF or CRLF.
const std::string kOurs = "x-scheme-handler/vorn=" + std::string(config::kAppId) + ".desktop";

// A scratch home whose XDG folders alone are what GIO reads.
class LinkSchemeTest : public ::testing::Test {
 protected:
  std::filesystem::path data() const { return home_.home() / ".local/share"; }
  std::filesystem::path applications() const { return data() / "applications"; }
  std::filesystem::path desktop_file() const { return applications() / (std::string(config::kAppId) + ".desktop"); }
  std::filesystem::path mimeapps() const { return home_.config() / "mimeapps.list"; }

  // Must stay the first member: the variables below take their values from its path through
  // data(), and members are initialised in the order they are declared.
  testkit::ScratchHome home_;
  testkit::ScopedEnv data_home_{"XDG_DATA_HOME", data().string()};
  // Neither system folder is created, so no installed application or system default can answer for
  // the scheme.
  testkit::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (home_.home() / "system-data").string()};
  testkit::ScopedEnv config_dirs_{"XDG_CONFIG_DIRS", (home_.home() / "system-config").string()};
  // With a desktop named here, GIO would also read that desktop's own mimeapps.list variant, ahead
  // of the plain one.
  testkit::ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", std::nullopt};
  testkit::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
};

TEST_F(LinkSchemeTest, GioOpensVornLinksWithTheExactProgramPath) {
  // A stand-in program under a path full of characters that Exec must quote.
  const auto folder = home_.home() / "odd \"dir\" $HOME %u `x` back\\slash";
  const auto program = folder / "vorn desktop";
  const auto record = home_.home() / "launched";
  const auto write_program = [&](const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    // The script writes its own path and first argument to a .tmp file and then renames it, so the
    // record appears complete in one step. The wait further down looks only for the file's
    // existence and would otherwise catch it half written.
    write_file(path, "#!/bin/sh\nprintf '%s\\n%s\\n' \"$0\" \"$1\" > '" + record.string() + ".tmp'\nmv '" +
                         record.string() + ".tmp' '" + record.string() + "'\n");
    // GIO takes a program for an entry only when it can be executed.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  write_program(program);
  // GIO looks for the program before it turns "%%" into "%"; a second copy
  // at the unexpanded path lets it load the entry, and the record shows
  // which of the two it started.
  write_program(home_.home() / "odd \"dir\" $HOME %%u `x` back\\slash" / "vorn desktop");

  // Two layers of escaping apply. A quote in the path becomes \" for Exec and \\" in the file, and
  // one backslash becomes two and then four. A percent sign is doubled, so the folder's %u turns
  // into %%u, while the bare %u at the end stays the field that receives the link.
  ASSERT_TRUE(write_link_scheme(program));
  // Quoted by the Exec rules, then escaped as a key-file value.
  EXPECT_EQ(read_file(desktop_file()),
            "[Desktop Entry]\nType=Application\nName=Vorn Router\n"
            "Comment=Routes your AI coding tools' model requests through Vorn\nIcon=" +
                std::string(config::kIconName) + "\nExec=\"" + home_.home().string() +
                R"(/odd \\"dir\\" \\$HOME %%u \\`x\\` back\\\\slash/vorn desktop" %u)" +
                "\nTerminal=false\nCategories=Development;\nMimeType=x-scheme-handler/vorn;\nStartupNotify=true\n"
                "StartupWMClass=" + std::string(config::kAppId) + "\n");

  auto handler = glib::adopt(g_app_info_get_default_for_uri_scheme("vorn"));
  ASSERT_TRUE(handler);
  EXPECT_STREQ(g_app_info_get_id(handler.get()), (std::string(config::kAppId) + ".desktop").c_str());

  // A list of one node on the stack: data, next, prev. The cast is there because GList holds
  // non-const pointers.
  GList uris{const_cast<char*>("vorn://auth?token=x&state=y%20z"), nullptr, nullptr};
  glib::Handle<GError> error;
  ASSERT_TRUE(g_app_info_launch_uris(handler.get(), &uris, nullptr, error.out())) << error->message;
  // The launch returns before the script has run, so the record is waited for; the comparison
  // after it decides. The link must arrive with its %20 unchanged.
  testkit::eventually([&] { return std::filesystem::exists(record); });
  EXPECT_EQ(read_file(record), program.string() + "\nvorn://auth?token=x&state=y%20z\n");
}

TEST_F(LinkSchemeTest, MimeappsKeepsEveryOtherByteAndItsMode) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string after;
  };
  // The new line goes behind the last key of the group, before the blank line that ends it, and
  // takes over CRLF where the file uses it. A missing group is added at the end: a last line
  // without a line end gets one first, then a blank line and the group follow.
  const Case cases[] = {
      {"no file", std::nullopt, "[Default Applications]\n" + kOurs + "\n"},
      {"another group, no final line end", "[Added Associations]\ntext/plain=a.desktop",
       "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n" + kOurs + "\n"},
      {"group with other keys, comments and CRLF",
       "# mine\r\n[Default Applications]\r\ntext/html=web.desktop\r\n\r\n[Added Associations]\r\nx=y\r\n",
       "# mine\r\n[Default Applications]\r\ntext/html=web.desktop\r\n" + kOurs +
           "\r\n\r\n[Added Associations]\r\nx=y\r\n"},
      {"another handler of ours, blanks around =",
       "[Default Applications]\nx-scheme-handler/vorn = other.desktop\ntext/html=web.desktop\n",
       "[Default Applications]\n" + kOurs + "\ntext/html=web.desktop\n"},
      {"the key in another group is not ours", "[Added Associations]\nx-scheme-handler/vorn=other.desktop;\n",
       "[Added Associations]\nx-scheme-handler/vorn=other.desktop;\n\n[Default Applications]\n" + kOurs + "\n"},
      {"already ours", "[Default Applications]\n" + kOurs + "\n", "[Default Applications]\n" + kOurs + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(mimeapps());
    // 0600 differs from the 0644 a new file gets, so the mode check below can tell a kept mode
    // from a fresh one.
    if (c.before) {
      write_file(mimeapps(), *c.before);
      ::chmod(mimeapps().c_str(), 0600);
    }
    ASSERT_TRUE(write_link_scheme("/opt/vorn/vorn-desktop"));
    EXPECT_EQ(read_file(mimeapps()), c.after);
    EXPECT_EQ(testkit::file_mode(mimeapps()), c.before ? 0600u : 0644u);
  }
}

TEST_F(LinkSchemeTest, ALinkedMimeappsIsWrittenAtItsTarget) {
  const auto target = home_.home() / "dotfiles" / "mimeapps.list";
  write_file(target, "[Default Applications]\ntext/html=web.desktop\n");
  std::filesystem::create_directories(mimeapps().parent_path());
  // The relative target is resolved from the link's own folder, not from the working directory of
  // the test.
  std::filesystem::create_symlink("../dotfiles/mimeapps.list", mimeapps());
  ASSERT_TRUE(write_link_scheme("/opt/vorn/vorn-desktop"));
  // Renaming a new file over the link's path would leave a plain file here and the target without
  // the new line.
  EXPECT_TRUE(std::filesystem::is_symlink(mimeapps()));
  EXPECT_EQ(read_file(target), "[Default Applications]\ntext/html=web.desktop\n" + kOurs + "\n");
}

TEST_F(LinkSchemeTest, RegisteringTwiceWritesNothingTheSecondTime) {
  ASSERT_TRUE(write_link_scheme("/opt/vorn/vorn-desktop"));
  struct stat entry_before {}, list_before {};
  ASSERT_EQ(::stat(desktop_file().c_str(), &entry_before), 0);
  ASSERT_EQ(::stat(mimeapps().c_str(), &list_before), 0);
  ASSERT_TRUE(write_link_scheme("/opt/vorn/vorn-desktop"));
  struct stat entry_after {}, list_after {};
  ASSERT_EQ(::stat(desktop_file().c_str(), &entry_after), 0);
  ASSERT_EQ(::stat(mimeapps().c_str(), &list_after), 0);
  // A file replaced by a new one gets another inode even when its bytes are equal, so comparing
  // the contents would not show the second write.
  EXPECT_EQ(entry_after.st_ino, entry_before.st_ino);
  EXPECT_EQ(list_after.st_ino, list_before.st_ino);
}

TEST_F(LinkSchemeTest, AFailedRegistrationIsOneWarning) {
  struct Case {
    const char* name;
    // Runs after the clean-up at the top of each round and sets up the one obstacle of the case.
    std::function<void()> prepare;
    std::filesystem::path program;
    bool needs_unprivileged;
  };
  const Case cases[] = {
      {"a file where the applications folder goes",
       [&] { write_file(applications(), "not a folder"); }, "/opt/vorn/vorn-desktop", false},
      {"a read-only applications folder",
       [&] {
         // Mode 0500 still lets the folder be searched, so the later check for the entry works;
         // only creating files in it is refused.
         std::filesystem::create_directories(applications());
         ::chmod(applications().c_str(), 0500);
       },
       "/opt/vorn/vorn-desktop", true},
      {"a control character in the program path", [] {}, "/opt/vorn\n/vorn-desktop", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_unprivileged && ::geteuid() == 0) continue;  // root writes anyway
    std::filesystem::remove_all(applications());
    std::filesystem::remove(mimeapps());
    c.prepare();
    // A new capture for each case, started before the call, so the count of one covers this
    // registration alone.
    testkit::LogCapture logs;
    register_link_scheme(c.program);
    // The text stops at "error=" because the reason behind it differs from case to case.
    EXPECT_EQ(logs.count("warning vorn_desktop::deep_link: deep-link runtime register failed \u2014 relying on "
                         "Info.plist (macOS) error="),
              1u)
        << ::testing::PrintToString(logs.lines());
    EXPECT_FALSE(logs.contains("scheme registered"));
    EXPECT_FALSE(std::filesystem::exists(desktop_file()));
    ::chmod(applications().c_str(), 0700);
  }
}

TEST_F(LinkSchemeTest, ASuccessfulRegistrationSaysSo) {
  testkit::LogCapture logs;
  register_link_scheme("/opt/vorn/vorn-desktop");
  EXPECT_TRUE(logs.contains("info vorn_desktop::deep_link: vorn:// scheme registered"))
      << ::testing::PrintToString(logs.lines());
}

}  // namespace
}  // namespace vorn::desktop::launcher
