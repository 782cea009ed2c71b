#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorn::desktop::platform {

// What a save dialog asks the user.
struct SaveRequest {
  std::string title;           // "Export activity"
  std::string suggested_name;  // "vorn-activity-2025-03-01-to-2025-03-30.csv"
  // The kinds of file offered, the first chosen at the start: a name and
  // its patterns ("CSV files", {"*.csv"}). None offers every file.
  struct Filter {
    std::string name;
    std::vector<std::string> patterns;
  };
  std::vector<Filter> filters;
};

// Where the user chose to save a file; none when they cancelled.
using SaveChoice = std::expected<std::optional<std::filesystem::path>, std::string>;

// Asks the user where to save a file. Commands hold it; tests fake it.
class SaveDialog {
 public:
  virtual ~SaveDialog() = default;

  // Blocks until the user has chosen or cancelled. Called from a worker,
  // never from the main loop, which shows the dialog. An error's text when
  // no dialog could be shown.
  virtual SaveChoice choose(const SaveRequest& request) = 0;
};

// GTK's native file chooser: the desktop portal's dialog where there is one,
// else GTK's own. Modal over the window the user is working in, it opens in
// the Downloads folder when that exists (else the home folder) and asks
// before replacing a file.
std::shared_ptr<SaveDialog> native_save_dialog();

}  // namespace vorn::desktop::platform
