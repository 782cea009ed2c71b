/*
 * Lets a worker thread ask the user for a save path through GTK, which must run on the main
 * thread. The worker posts a call to the main loop and blocks on a future; the main loop builds
 * the dialog, and its response fulfils the promise behind that future. Open dialogs are owned by
 * one static list, touched on the main thread only, and each leaves it after answering.
 */
#include "desktop/platform/save_dialog.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>
#include <vector>
#include <system_error>

#include "core/platform/folders.hpp"
#include "desktop/glib/handle.hpp"
#include "desktop/glib/main_context.hpp"
#include "desktop/glib/signal.hpp"

namespace vorn::desktop::platform {
namespace {

namespace fs = std::filesystem;

// The window that has the focus: the one whose page asked.
GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = windows; it != nullptr && found == nullptr; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    if (gtk_window_is_active(window)) found = window;
  }
  // Frees the list alone: the windows in it belong to GTK, so the one returned is borrowed.
  g_list_free(windows);
  return found;
}

// The Downloads folder when it exists, else the home folder (rather than
// wherever the desktop was started from).
std::optional<fs::path> starting_folder() {
  std::error_code ec;
  // Tried in order. With `ec`, is_directory answers false for a folder that can't be examined
  // instead of throwing, and the next one is tried.
  for (const auto& folder : {core::platform::downloads_dir(), core::platform::profile_dir()}) {
    if (folder && fs::is_directory(*folder, ec)) return folder;
  }
  return std::nullopt;
}

// One dialog on screen, from `show` to its answer. Main thread only.
class Shown {
 public:
  explicit Shown(std::shared_ptr<std::promise<SaveChoice>> answer) : answer_(std::move(answer)) {}
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;
  // A dialog dropped unanswered (the application quits) does not leave its
  // caller waiting.
  ~Shown() {
    // A promise takes one value; a second set_value would throw, out of a destructor at that,
    // hence the `answered_` check.
    if (!answered_) answer_->set_value(std::unexpected("the application quit while the dialog was open"));
  }

  static void show(const SaveRequest& request, std::shared_ptr<std::promise<SaveChoice>> answer) {
    // Held by pointer so that a dialog keeps its address when the list grows: the callbacks below
    // capture `this`.
    auto& shown = open_dialogs().emplace_back(std::make_unique<Shown>(std::move(answer)));
    shown->open(request);
  }

 private:
  static std::vector<std::unique_ptr<Shown>>& open_dialogs() {
    static std::vector<std::unique_ptr<Shown>> dialogs;
    return dialogs;
  }

  void open(const SaveRequest& request) {
    chooser_ = glib::adopt(gtk_file_chooser_native_new(request.title.c_str(), active_window(),
                                                       GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel"));
    auto* files = GTK_FILE_CHOOSER(chooser_.get());
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser_.get()), TRUE);
    if (auto folder = starting_folder()) gtk_file_chooser_set_current_folder(files, folder->c_str());
    gtk_file_chooser_set_current_name(files, request.suggested_name.c_str());
    for (const SaveRequest::Filter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser sinks it
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(files, filter);
    }
    response_ = glib::connect<void(GtkNativeDialog*, gint)>(chooser_.get(), "response",
                                                            [this](GtkNativeDialog*, gint id) { answer(id); });
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser_.get()));
  }

  // Any response but accept, such as Cancel or closing the dialog, answers with no path, which is
  // a success and not an error.
  void answer(gint id) {
    std::optional<fs::path> chosen;
    if (id == GTK_RESPONSE_ACCEPT) {
      auto name = glib::adopt(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser_.get())));
      if (name) chosen = fs::path(name.get());
    }
    // Set along with the value, so the destructor doesn't answer a second time.
    answered_ = true;
    answer_->set_value(chosen);
    // Dropped once its response handler has returned.
    glib::post_to(nullptr, [this] {
      // Erasing destroys this object, and with it the chooser and the signal connection. Done
      // inside the response handler, it would destroy the very callback that is running.
      std::erase_if(open_dialogs(), [this](const std::unique_ptr<Shown>& d) { return d.get() == this; });
    });
  }

  std::shared_ptr<std::promise<SaveChoice>> answer_;
  bool answered_ = false;
  glib::Handle<GtkFileChooserNative> chooser_;
  // Declared after `chooser_`, so it is destroyed first, while the chooser it is connected to
  // still exists.
  glib::SignalConnection response_;
};

class NativeSaveDialog final : public SaveDialog {
 public:
  SaveChoice choose(const SaveRequest& request) override {
    // The thread that owns the default context is the one that would have to show the dialog;
    // waiting here on it would never end.
    if (g_main_context_is_owner(g_main_context_default())) {
      return std::unexpected("the save dialog is asked from the main loop, which it would block");
    }
    auto answer = std::make_shared<std::promise<SaveChoice>>();
    auto chosen = answer->get_future();
    // The request is captured by copy because the call runs later on another thread; the promise
    // is shared with the dialog that will answer it.
    glib::post_to(nullptr, [request, answer] { Shown::show(request, answer); });
    return chosen.get();
  }
};

}  // namespace

std::shared_ptr<SaveDialog> native_save_dialog() { return std::make_shared<NativeSaveDialog>(); }

}  // namespace vorn::desktop::platform
