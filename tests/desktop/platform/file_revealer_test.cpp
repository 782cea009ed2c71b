// The file revealer against a stand-in org.freedesktop.FileManager1 on a
// private session bus, and a recorder as the default folder handler.
#include <gio/gio.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/glib/handle.hpp"
#include "desktop/platform/file_revealer.hpp"
#include "tests/kit/daemon_process.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::platform {
namespace {

namespace fs = std::filesystem;

// Appends one JSON array per launch, holding the arguments after the record's own path. JSON
// escapes line breaks, so each launch stays on one line for folder_launches() to read.
constexpr char kRecorder[] = R"(import json, sys
with open(sys.argv[1], "a") as record:
    record.write(json.dumps(sys.argv[2:]) + "\n")
)";

// GDBus checks incoming calls against this description before on_call sees them, so the argument
// types here and the format string there must change together.
constexpr char kFileManagerXml[] = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

// The scratch XDG tree with a python3 recorder as the default handler of
// folders (GIO hands it the folder's URI as a local path), the private bus, and where launches are recorded.
struct Scene {
  fs::path root;
  fs::path launches;
  GTestDBus* bus = nullptr;
};
Scene* scene = nullptr;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Without a record file the stream fails to open and the list is empty, which is how "nothing was
// launched" reads.
std::vector<std::vector<std::string>> folder_launches() {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(scene->launches);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
  }
  return out;
}

// Serves ShowItems on a connection and a thread of its own while it lives.
class StandInFileManager {
 public:
  // Returns only once the serving thread has set ready, after registering the object and asking
  // for the name, so a test can call the revealer straight away. An empty fail_with means that
  // calls succeed.
  explicit StandInFileManager(std::string fail_with = "") : fail_with_(std::move(fail_with)) {
    std::atomic<bool> ready{false};
    thread_ = std::thread([this, &ready] { serve(ready); });
    while (!ready) std::this_thread::yield();
  }
  ~StandInFileManager() {
    g_main_loop_quit(loop_.get());
    // The thread uses the members of this object, so it has to end before they are destroyed.
    thread_.join();
  }

  struct Call {
    std::vector<std::string> uris;
    std::string startup_id;
  };
  // Gives a copy made under the lock, as on_call adds to the list from the serving thread.
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  void serve(std::atomic<bool>& ready) {
    auto context = glib::adopt(g_main_context_new());
    // GDBus delivers an object's calls in the context that is the thread's default at
    // registration, so this has to come before the object is registered.
    g_main_context_push_thread_default(context.get());
    loop_ = glib::adopt(g_main_loop_new(context.get(), FALSE));
    glib::Handle<GError> error;
    // A connection of its own, not the shared session one, so closing it at the end does not touch
    // the connection of the code under test.
    auto connection = glib::adopt(g_dbus_connection_new_for_address_sync(
        g_test_dbus_get_bus_address(scene->bus),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFileManagerXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&StandInFileManager::on_call, nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(connection.get(), "/org/freedesktop/FileManager1",
                                                           node->interfaces[0], &vtable, this, nullptr, nullptr);
    // The name is asked for after the object is registered; a caller that finds the name then also
    // finds the object behind it.
    auto owned = glib::adopt(g_dbus_connection_call_sync(
        connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        nullptr));
    // ADD_FAILURE records the failure and goes on, so ready is still set and the constructor does
    // not wait forever.
    if (!owned || object == 0) ADD_FAILURE() << "stand-in file manager could not start";
    ready = true;  // the constructor's variable: not touched after this
    g_main_loop_run(loop_.get());
    g_dbus_connection_unregister_object(connection.get(), object);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context.get());
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<StandInFileManager*>(self_ptr);
    Call call;
    GVariantIter* uris = nullptr;
    const gchar* startup_id = nullptr;
    // The iterator is allocated here and must be freed, while &s only borrows text from the
    // parameters; whatever is kept has to be copied.
    g_variant_get(parameters, "(as&s)", &uris, &startup_id);
    for (const gchar* uri = nullptr; g_variant_iter_loop(uris, "&s", &uri);) call.uris.emplace_back(uri);
    g_variant_iter_free(uris);
    call.startup_id = startup_id;
    {
      // The call is stored before it is answered, so once reveal() has the reply, calls() already
      // contains it. This covers failed calls as well.
      std::lock_guard lock(self->mutex_);
      self->calls_.push_back(std::move(call));
    }
    if (!self->fail_with_.empty() || std::string_view(method) != "ShowItems") {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                 self->fail_with_.c_str());
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  std::string fail_with_;
  // Written by the serving thread before ready is set and read by the destructor, which can only
  // run after the constructor has seen ready.
  glib::Handle<GMainLoop> loop_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class FileRevealerTest : public ::testing::Test {
 protected:
  FileRevealerTest() {
    // All tests share one record, so launches of the test before are cleared first.
    fs::remove(scene->launches);
    testkit::write_file(spaced, "{}");
  }

  testkit::TempDir files;
  // The blank and the quotes in these names have to survive both ways out: escaped in the URI, and
  // as one argument to the folder handler.
  fs::path folder = files.path() / "tool config";
  fs::path spaced = folder / "my \"tool\" config.json";
  std::shared_ptr<FileRevealer> revealer = desktop_file_revealer();
};

TEST_F(FileRevealerTest, TheFileManagerGetsTheEscapedUriOfTheFile) {
  StandInFileManager manager;
  ASSERT_TRUE(revealer->reveal(spaced));
  const auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].uris.size(), 1u);
  EXPECT_EQ(calls[0].uris[0], "file://" + files.path().string() + "/tool%20config/my%20%22tool%22%20config.json");
  EXPECT_EQ(calls[0].startup_id, "");
  // A launch would show up only when another process has run, so it gets a moment before its
  // absence is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(folder_launches().empty());
}

TEST_F(FileRevealerTest, WithoutAFileManagerTheFolderIsOpened) {
  ASSERT_TRUE(revealer->reveal(spaced));
  ASSERT_TRUE(testkit::eventually([] { return !folder_launches().empty(); }));
  EXPECT_EQ(folder_launches(), (std::vector<std::vector<std::string>>{{folder.string()}}));
}

TEST_F(FileRevealerTest, AFileManagerThatFailsFallsBackToTheFolder) {
  StandInFileManager manager("no window");
  ASSERT_TRUE(revealer->reveal(spaced));
  // One call shows that the file manager was asked first and not asked again after its error.
  EXPECT_EQ(manager.calls().size(), 1u);
  ASSERT_TRUE(testkit::eventually([] { return !folder_launches().empty(); }));
  EXPECT_EQ(folder_launches(), (std::vector<std::vector<std::string>>{{folder.string()}}));
}

TEST_F(FileRevealerTest, ARelativePathHasNoUri) {
  StandInFileManager manager;
  auto revealed = revealer->reveal("relative/file.json");
  ASSERT_FALSE(revealed);
  EXPECT_NE(revealed.error().find("not an absolute path"), std::string::npos) << revealed.error();
  EXPECT_TRUE(manager.calls().empty());
}

}  // namespace
}  // namespace vorn::desktop::platform

// A main of its own, because the XDG folders and the bus must be set up before GIO is first used
// and then serve all tests.
int main(int argc, char** argv) {
  using vorn::desktop::platform::Scene;
  ::testing::InitGoogleTest(&argc, argv);
  // mkdtemp writes the final name over the X's in place, so it needs this writable string and not
  // a temporary.
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-reveal-XXXXXX").string();
  Scene scene{::mkdtemp(pattern.data()), {}, nullptr};
  scene.launches = scene.root / "launches.jsonl";
  const auto data = scene.root / "data";
  vorn::desktop::platform::write(scene.root / "recorder.py", vorn::desktop::platform::kRecorder);
  vorn::desktop::platform::write(
      data / "applications" / "vorn-test-folders.desktop",
      "[Desktop Entry]\nType=Application\nName=Folders\nExec=python3 " + (scene.root / "recorder.py").string() + " " +
          scene.launches.string() + " %u\nMimeType=inode/directory;\nNoDisplay=true\n");
  // Makes the recorder the default for inode/directory, the type GIO looks up when a folder is
  // opened.
  vorn::desktop::platform::write(scene.root / "config" / "mimeapps.list",
                                 "[Default Applications]\ninode/directory=vorn-test-folders.desktop\n");
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (scene.root / "config").c_str(), 1);
  // No installed file manager may answer instead.
  ::setenv("XDG_DATA_DIRS", (scene.root / "no-system-data").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (scene.root / "no-system-config").c_str(), 1);
  // A bus of our own that can start no service.
  scene.bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  // Also sets DBUS_SESSION_BUS_ADDRESS for this process, which is how a session bus lookup ends up
  // at this bus.
  g_test_dbus_up(scene.bus);
  vorn::desktop::platform::scene = &scene;
  const int result = RUN_ALL_TESTS();
  g_test_dbus_stop(scene.bus);
  g_object_unref(scene.bus);
  std::error_code ec;
  // The error_code form does not throw, so a failed clean-up cannot replace the test result.
  std::filesystem::remove_all(scene.root, ec);
  return result;
}
