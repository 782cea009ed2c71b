#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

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
  ino_t inode;
  std::int64_t mtime_ns;
  std::string bytes;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

std::map<std::string, Stamp> stamps(const fs::path& root) {
  std::map<std::string, Stamp> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ::stat(entry.path().c_str(), &info);
    out[entry.path().string()] = {info.st_ino, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                                  read_file(entry.path())};
  }
  return out;
}

// Runs scripts/install on a build tree of stand-in programs that record
// how they were started, into a scratch home.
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
    fs::create_directories(build_.path() / "tools");
    fs::create_symlink(fs::path(VORN_BINARY_DIR) / "tools" / "vorn-desktop-entries",
                       build_.path() / "tools" / "vorn-desktop-entries");
  }

  int install() {
    const std::string command = "VORN_BUILD_DIR='" + build_.path().string() + "' '" VORN_SOURCE_DIR
                                "/scripts/install' --no-build > '" + (build_.path() / "out").string() + "' 2>&1";
    return std::system(command.c_str());
  }

  fs::path record() const { return build_.path() / "started"; }
  fs::path dest() const { return home_.home() / ".local/lib/vorn-router"; }

  std::string started(GAppInfo* app, const char* uri) {
    fs::remove(record());
    GList uris{const_cast<char*>(uri), nullptr, nullptr};
    glib::Handle<GError> error;
    EXPECT_TRUE(g_app_info_launch_uris(app, uri ? &uris : nullptr, nullptr, error.out()))
        << (error ? error->message : "");
    testkit::eventually([&] { return fs::exists(record()); });
    return fs::exists(record()) ? read_file(record()) : "";
  }

  testkit::ScratchHome home_;
  testkit::ScopedEnv data_home_{"XDG_DATA_HOME", std::nullopt};
  testkit::ScopedEnv data_dirs_{"XDG_DATA_DIRS", (home_.home() / "system-data").string()};
  testkit::ScopedEnv config_dirs_{"XDG_CONFIG_DIRS", (home_.home() / "system-config").string()};
  testkit::ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"};
  testkit::TempDir build_;
};

TEST_F(InstallTest, InstallsTwoProgramsALauncherAndTheLinkHandlerOnce) {
  ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");

  std::set<std::string> installed;
  for (const auto& entry : fs::directory_iterator(dest())) installed.insert(entry.path().filename().string());
  EXPECT_EQ(installed, (std::set<std::string>{"vorn-daemon", "vorn-desktop"}));
  for (const char* name : {"vorn-desktop", "vorn-daemon"}) {
    EXPECT_EQ(read_file(dest() / name), read_file(build_.path() / "bin" / name));
    EXPECT_EQ(testkit::file_mode(dest() / name), 0755u);
  }

  const fs::path launcher = home_.home() / ".local/share/applications/vorn-router.desktop";
  auto app = glib::adopt(g_desktop_app_info_new_from_filename(launcher.c_str()));
  ASSERT_TRUE(app) << read_file(launcher);
  EXPECT_TRUE(g_app_info_should_show(G_APP_INFO(app.get())));
  EXPECT_EQ(started(G_APP_INFO(app.get()), nullptr), "vorn-desktop " + (dest() / "vorn-desktop").string() + " \n");

  auto handler = glib::adopt(g_app_info_get_default_for_uri_scheme("vorn"));
  ASSERT_TRUE(handler);
  EXPECT_STREQ(g_app_info_get_id(handler.get()), (std::string(config::kAppId) + ".desktop").c_str());
  EXPECT_EQ(started(handler.get(), "vorn://auth?state=x"),
            "vorn-desktop " + (dest() / "vorn-desktop").string() + " vorn://auth?state=x\n");

  fs::remove(record());
  const auto before = stamps(home_.home());
  ASSERT_EQ(install(), 0) << read_file(build_.path() / "out");
  EXPECT_EQ(stamps(home_.home()), before);
}

TEST_F(InstallTest, AFolderHoldingAnythingElseIsLeftAlone) {
  write_file(dest() / "notes.txt", "mine");
  EXPECT_NE(install(), 0);
  EXPECT_NE(read_file(build_.path() / "out").find("notes.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest() / "vorn-desktop"));
  EXPECT_EQ(read_file(dest() / "notes.txt"), "mine");
}

}  // namespace
}  // namespace vorn::desktop::shell
