// The save dialog as a user meets it: GTK's own chooser (no portal answers
// on the private bus), asked from a worker as a command asks, answered here
// as the user would.
#include <gtk/gtk.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "desktop/glib/handle.hpp"
#include "desktop/platform/save_dialog.hpp"
#include "tests/desktop/kit/main_loop.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::platform {
namespace {

namespace fs = std::filesystem;

// Window title, suggested file name and one filter; the tests look for each of them again in the
// chooser.
const SaveRequest kRequest{"Export activity", "vorn-activity-2025-03-09.csv", {{"CSV files", {"*.csv"}}}};

// The chooser on screen, once shown.
GtkFileChooser* shown_chooser() {
  // Stays null when no chooser appears before run_until gives up, so callers assert on it before
  // use.
  GtkFileChooser* found = nullptr;
  // The request comes from a worker, but GTK works on this thread; running the loop is what lets
  // the dialog appear.
  testkit::run_until([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it != nullptr; it = it->next) {
      // A chooser that was answered earlier may still be listed, so only a visible one counts.
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
        found = GTK_FILE_CHOOSER(it->data);
      }
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(windows);
    return found != nullptr;
  });
  return found;
}

// GLib's text, taken, or "(none)".
std::string taken(char* text) {
  auto held = glib::adopt(text);
  return held ? std::string(held.get()) : std::string("(none)");
}

// Polls with a wait of zero while the main loop runs. Blocking in get() straight away would stop
// the loop that the worker's answer depends on.
SaveChoice answered(std::future<SaveChoice>& choice) {
  EXPECT_TRUE(testkit::run_until(
      [&] { return choice.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return choice.get();
}

TEST(NativeSaveDialog, OpensInDownloadsWithTheNameAndAnswersTheChoice) {
  testkit::ScratchHome home;
  testkit::ScopedEnv no_portal("GTK_USE_PORTAL", std::nullopt);
  const fs::path downloads = home.home() / "Downloads";
  fs::create_directories(downloads);
  auto dialog = native_save_dialog();

  // choose() blocks until there is an answer, so it runs on a thread of its own while this one
  // plays the user.
  auto chosen = std::async(std::launch::async, [&] { return dialog->choose(kRequest); });
  GtkFileChooser* chooser = shown_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(chooser)), std::string("Export activity"));
  EXPECT_EQ(taken(gtk_file_chooser_get_current_name(chooser)), "vorn-activity-2025-03-09.csv");
  // The chooser reads its folder once it has drawn.
  EXPECT_TRUE(testkit::run_until([&] { return taken(gtk_file_chooser_get_current_folder(chooser)) == downloads.string(); }))
      << taken(gtk_file_chooser_get_current_folder(chooser));
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(gtk_file_filter_get_name(filter), std::string("CSV files"));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  const SaveChoice saved = answered(chosen);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, downloads / "vorn-activity-2025-03-09.csv");

  // The same dialog object is asked again, and the chooser is looked up anew because the earlier
  // pointer belongs to an answered request.
  auto cancelled = std::async(std::launch::async, [&] { return dialog->choose(kRequest); });
  chooser = shown_chooser();
  ASSERT_NE(chooser, nullptr);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  const SaveChoice none = answered(cancelled);
  ASSERT_TRUE(none) << none.error();
  // Cancelling is a success without a path, not an error, so a caller can tell it from a dialog
  // that failed.
  EXPECT_EQ(*none, std::nullopt);
}

TEST(NativeSaveDialog, WithoutDownloadsItOpensInTheHomeFolderAndTheMainLoopIsRefused) {
  // This home gets no Downloads folder, which is what sends the chooser to the home folder below.
  testkit::ScratchHome home;
  auto dialog = native_save_dialog();
  // From the main loop it would wait for itself.
  const SaveChoice refused = dialog->choose(kRequest);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("main loop"), std::string::npos);

  auto chosen = std::async(std::launch::async, [&] { return dialog->choose(kRequest); });
  GtkFileChooser* chooser = shown_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(taken(gtk_file_chooser_get_current_name(chooser)), "vorn-activity-2025-03-09.csv");
  EXPECT_TRUE(testkit::run_until([&] { return taken(gtk_file_chooser_get_current_folder(chooser)) == home.home().string(); }))
      << taken(gtk_file_chooser_get_current_folder(chooser));
  // The response GTK gives when the window itself is closed; it has to count as cancelling.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_DELETE_EVENT);
  const SaveChoice none = answered(chosen);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

}  // namespace
}  // namespace vorn::desktop::platform

int main(int argc, char** argv) {
  // GTK must be initialised before any widget is made, and it takes its own options out of argv
  // before GoogleTest reads the rest.
  gtk_init(&argc, &argv);
  // The main context is this thread's, as in the program.
  g_main_context_acquire(g_main_context_default());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
