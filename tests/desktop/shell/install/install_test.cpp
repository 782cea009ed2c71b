#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "desktop/art/product_mark.hpp"
#include "desktop/config/app_config.hpp"
#include "desktop/glib/handle.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::shell {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::write_file;

// A file as far as a second run could change it.
struct Stamp {
  // A file written aside and renamed over the old one shows up here even if its bytes and time are
  // the same; a rewrite in place shows in the time.
  ino_t inode;
  std::int64_t mtime_ns;
  std::string bytes;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// Keyed by full path, so a file that appears or goes makes two maps unequal just as a changed one
// does. Directories are not stamped. The iterator throws if root does not exist, so a caller must
// check that first.
std::map<std::string, Stamp> stamps(const fs::path& root) {
  std::map<std::string, Stamp> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2'000'000'005. The LL factor
    // keeps the product in 64 bits.
    out[entry.path().string()] = {info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                                  read_file(entry.path())};
  }
  return out;
}

// The image in a file of the named type, at `size` when given. (Sniffing
// the type needs the MIME data, which the scratch XDG folders leave out.)
glib::Handle<GdkPixbuf> load_image(const fs::path& file, const char* type, int size = 0) {
  glib::Handle<GError> error;
  auto loader = glib::adopt(gdk_pixbuf_loader_new_with_type(type, error.out()));
  EXPECT_TRUE(loader) << (error ? error->message : "");
  if (!loader) return {};
  // The loader takes a size only before it has seen the image's header, so this comes ahead of the
  // first write. With 0 the image keeps its own size.
  if (size > 0) gdk_pixbuf_loader_set_size(loader.get(), size, size);
  const std::string bytes = read_file(file);
  const bool read = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                            error.out()) &&
                    gdk_pixbuf_loader_close(loader.get(), error.out());
  EXPECT_TRUE(read) << file << ": " << (error ? error->message : "");
  GdkPixbuf* image = read ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  // The loader owns the image it returns; the extra reference keeps it alive once the loader is
  // released at the end of this function.
  return image ? glib::retain(image) : glib::Handle<GdkPixbuf>{};
}

// True only for an icon looked up by name in the theme, with ours as the first choice. An entry
// that gives its icon as a file path yields another kind of GIcon and fails here.
bool has_icon(GAppInfo* app) {
  GIcon* icon = g_app_info_get_icon(app);
  if (!icon || !G_IS_THEMED_ICON(icon)) return false;
  const gchar* const* names = g_themed_icon_get_names(G_THEMED_ICON(icon));
  return names && names[0] && config::kIconName == names[0];
}

// Runs scripts/install on a build tree of stand-in programs that record
// how they were started, and a stand-in web module, into a scratch home.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"vorn-desktop", "vorn-daemon"}) {
      // Written aside and renamed, so the record is whole once it exists.
      write_file(build_.path() / "bin" / name, "#!/bin/sh\necho \"" + std::string(name) + " $0 $*\" > '" +
                                                   record().string() + ".tmp'\nmv '" + record().string() +
                                                   ".tmp' '" + record().string() + "'\n");
      fs::permissions(build_.path() / "bin" / name, fs::perms::owner_all);
    }
    write_file(build_.path() / "bin" / "vorn-desktop-web.so", "module bytes");
    fs::create_directories(build_.path() / "tools");
    fs::create_symlink(fs::path(VORN_BINARY_DIR) / "tools" / "vorn-desktop-entries",
                       build_.path() / "tools" / "vorn-desktop-entries");
  }

  // Returns the status from std::system, which is 0 only if the script ran and exited with 0. Both
  // output streams go to "out", overwritten by each run, so read it before installing again.
  int install() {
    const std::string command = "VORN_BUILD_DIR='" + build_.path().string() + "' '" VORN_SOURCE_DIR
                                "/scripts/install' --no-build > '" + (build_.path() / "out").string() + "' 2>&1";
    return std::system(command.c_str());
  }

  fs::path record() const { return build_.path() / "started"; }
  // For example, "scalable" and ".svg" give hicolor/scalable/apps/ and the icon name with .svg.
  fs::path icon(const std::string& folder, const char* extension) const {
    return home_.home() / ".local/share/icons/hicolor" / folder / "apps" / (std::string(config::kIconName) + extension);
  }
  fs::path dest() const { return home_.home() / ".local/lib/vorn-router"; }

  // The install folder holds the build's two programs and module, and nothing else.
  void expect_installed() const {
    std::set<std::string> installed;
    for (const auto& entry : fs::directory_iterator(dest())) installed.insert(entry.path().filename().string());
    EXPECT_EQ(installed, (std::set<std::string>{"vorn-daemon", "vorn-desktop", "vorn-desktop-web.so"}));
    const std::pair<const char*, unsigned> modes[] = {
        {"vorn-desktop", 0755u}, {"vorn-daemon", 0755u}, {"vorn-desktop-web.so", 0644u}};
    for (const auto& [name, mode] : modes) {
      EXPECT_EQ(read_file(dest() / name), read_file(build_.path() / "bin" / name)) << name;
      EXPECT_EQ(testkit::file_mode(dest() / name), mode) << name;
    }
  }

  // Launches the entry, with no argument when uri is null, and returns what the started program
  // recorded, or an empty string if no record appeared in time.
  std::string started(GAppInfo* app, const char* uri) {
    // A record left by an earlier launch would otherwise end the wait below at once and be taken
    // for this one.
    fs::remove(record());
    // A one-element list on the stack is enough, as GIO only reads it during the call.
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    glib::Handle<GError> error;
    EXPECT_TRUE(g_app_info_launch_uris(app, uri ? &uris : nullptr, nullptr, error.out()))
        << (error ? error->message : "");
    // The launch returns without waiting for the program to run, so the record has to be waited
    // for.
    testkit::eventually([&] { return fs::exists(record()); });
    return fs::exists(record()) ? read_file(record()) : "";
  }

  // Declared first because the folders below are built from it, and members are initialised in
  // order.
  testkit::ScratchHome home_;
  testkit::ScopedEnv data_home_{"XDG_DATA_HOME", std::nullopt};
  testkit::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (home_.home() / "system-data").string()};
  testkit::ScopedEnv config_dirs_{"XDG_CONFIG_DIRS", (home_.home() / "system-config").string()};
  // No socket is there, so programs that take the session bus from this variable do not reach the
  // user's own.
  testkit::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
  testkit::TempDir build_;
};

TEST_F(InstallTest, InstallsTheProgramsTheModuleALauncherAndTheLinkHandlerOnce) {
  ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");
  expect_installed();

  const fs::path launcher =
      home_.home() / ".local/share/applications" / (std::string(config::kAppId) + ".desktop");
  auto app = glib::adopt(g_desktop_app_info_new_from_filename(launcher.c_str()));
  ASSERT_TRUE(app) << read_file(launcher);
  EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(app.get())));
  EXPECT_EQ(started(G_APP_INFO(app.get()), nullptr), "vorn-desktop " + (dest() / "vorn-desktop").string() + " \n");
  std::set<std::string> entries;
  for (const auto& entry : fs::directory_iterator(launcher.parent_path())) entries.insert(entry.path().filename());
  EXPECT_EQ(entries, std::set<std::string>{launcher.filename()}) << "one entry, launcher and link handler";

  auto handler = glib::adopt(g_app_info_get_default_for_uri_scheme("vorn"));
  ASSERT_TRUE(handler);
  EXPECT_STREQ(g_app_info_get_id(handler.get()), (std::string(config::kAppId) + ".desktop").c_str());
  EXPECT_EQ(started(handler.get(), "vorn://auth?state=x"),
            "vorn-desktop " + (dest() / "vorn-desktop").string() + " vorn://auth?state=x\n");

  EXPECT_TRUE(has_icon(G_APP_INFO(app.get())));
  EXPECT_TRUE(has_icon(handler.get()));
  EXPECT_STREQ(g_app_info_get_description(G_APP_INFO(app.get())),
               "Routes your AI coding tools' model requests through Vorn");
  EXPECT_EQ(g_desktop_app_info_get_startup_wm_class(app.get()), config::kWindowClass);
  EXPECT_TRUE(g_desktop_app_info_get_boolean(app.get(), "StartupNotify"));

  fs::remove(record());
  // The second run must leave every regular file with the same inode, time and bytes, and add or
  // remove none.
  const auto before = stamps(home_.home());
  ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");
  EXPECT_EQ(stamps(home_.home()), before);
}

// The mark in the icon theme: each PNG is the mark drawn at its size, beside
// its scalable drawing (how the two agree: tests/desktop/art).
TEST_F(InstallTest, TheMarkIsInTheIconThemeAtEverySizeAndScalable) {
  ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");
  for (const int size : art::kMarkSizes) {
    SCOPED_TRACE(size);
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    auto image = load_image(icon(folder, ".png"), "png");
    ASSERT_TRUE(image);
    ASSERT_EQ(gdk_pixbuf_get_width(image.get()), size);
    ASSERT_EQ(gdk_pixbuf_get_height(image.get()), size);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(image.get()));
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < size; ++y) {
      // Rows may be padded at the end, so they are copied one by one without the padding. With
      // alpha, checked above, a pixel takes 4 bytes: a 16-pixel image would give 16 rows of 64
      // bytes, 1024 in all.
      const guchar* row = gdk_pixbuf_get_pixels(image.get()) + y * gdk_pixbuf_get_rowstride(image.get());
      pixels.insert(pixels.end(), row, row + size * 4);
    }
    EXPECT_EQ(pixels, art::mark_rgba(size));
  }
  EXPECT_EQ(read_file(icon("scalable", ".svg")), art::mark_svg());
}

// Earlier versions wrote a launcher of their own beside the link handler's
// entry; it goes, unless it is no longer as they wrote it.
TEST_F(InstallTest, TheEarlierLauncherGoesOnlyWhileItIsAsWeWroteIt) {
  // The Exec line names a home other than the scratch one, and the first row still expects
  // removal, so the match cannot depend on the path of the home installed into.
  const std::string earlier =
      "[Desktop Entry]\nType=Application\nName=Vorn Router\n"
      "Comment=Routes your AI coding tools' model requests through Vorn\nIcon=dev.vorn.Router\n"
      "Exec=\"/home/someone/.local/lib/vorn-router/vorn-desktop\"\nTerminal=false\nCategories=Development;\n"
      "StartupWMClass=vorn-router\n";
  struct Row {
    const char* name;
    std::string text;
    bool link;  // a link to a file holding the text
    bool removed;
  };
  const std::vector<Row> rows = {
      {"as written", earlier, false, true},
      {"renamed by the user", earlier.substr(0, earlier.find("Name=")) + "Name=My Router" +
                                  earlier.substr(earlier.find("\nComment=")),
       false, false},
      {"a key added", earlier + "NoDisplay=true\n", false, false},
      {"a link", earlier, true, false},
  };
  const fs::path file = home_.home() / ".local/share/applications/vorn-router.desktop";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the row before left behind; create_symlink throws if the name is taken. On a
    // link this removes the link, not its target.
    fs::remove(file);
    if (row.link) {
      write_file(home_.home() / "kept.desktop", row.text);
      fs::create_directories(file.parent_path());
      fs::create_symlink(home_.home() / "kept.desktop", file);
    } else {
      write_file(file, row.text);
    }
    ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");
    // exists() follows links, so is_symlink is asked as well: a link whose target went would still
    // count as left in place.
    EXPECT_EQ(fs::is_symlink(file) || fs::exists(file), !row.removed);
    if (!row.removed && !row.link) {
      EXPECT_EQ(read_file(file), row.text);
    }
  }
}

// The refusal must name the file in the way and come before any program is copied.
TEST_F(InstallTest, AFolderHoldingAnythingElseIsLeftAlone) {
  write_file(dest() / "notes.txt", "mine");
  EXPECT_NE(install(), 0);
  EXPECT_NE(read_file(build_.path() / "out").find("notes.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest() / "vorn-desktop"));
  EXPECT_EQ(read_file(dest() / "notes.txt"), "mine");
}

// A folder installed before the web module gets it; a build without the
// module installs nothing.
TEST_F(InstallTest, TheWebModuleIsInstalledBesideThePrograms) {
  struct Row {
    const char* name;
    bool module_built;
    bool two_programs_installed;
    std::string error;  // in the output; empty: installs
  };
  const std::vector<Row> rows = {
      {"a folder of the two programs, from before the module", true, true, ""},
      {"no module in the build", false, false,
       "vorn-desktop-web.so, the desktop's web module, is missing; build it first"},
      {"no module in the build, over a folder of the two programs", false, true,
       "vorn-desktop-web.so, the desktop's web module, is missing; build it first"},
  };
  const fs::path module = build_.path() / "bin" / "vorn-desktop-web.so";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(dest());
    if (row.two_programs_installed) {
      // Contents unlike the build's, so expect_installed passes only if the programs were really
      // replaced.
      for (const char* name : {"vorn-desktop", "vorn-daemon"}) write_file(dest() / name, "old");
    }
    if (!row.module_built) fs::remove(module);
    // stamps() cannot walk a missing folder, hence the empty map.
    const auto before = fs::exists(dest()) ? stamps(dest()) : std::map<std::string, Stamp>{};
    const int status = install();
    const std::string out = read_file(build_.path() / "out");
    // Put back before any check can leave the test or go on to the next row, which needs the
    // module in the build.
    write_file(module, "module bytes");
    if (row.error.empty()) {
      ASSERT_EQ(status, 0) << out;
      expect_installed();
      continue;
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(row.error), std::string::npos) << out;
    // A failed install neither creates the folder nor, as the stamps show, touches the files of
    // one already there.
    EXPECT_EQ(fs::exists(dest()), row.two_programs_installed);
    if (row.two_programs_installed) {
      EXPECT_EQ(stamps(dest()), before);
    }
  }
}

}  // namespace
}  // namespace vorn::desktop::shell
