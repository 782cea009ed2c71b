#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace vorn::desktop::platform {

// Shows a file to the user in their file manager.
class FileRevealer {
 public:
  virtual ~FileRevealer() = default;

  // Success once the file manager took the request (it is not waited for),
  // else the error's text.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
};

// The file selected through org.freedesktop.FileManager1.ShowItems on the
// session bus (at most 5 s); failing that, its folder through GIO's default
// handler. Only URIs cross over, never a command line.
std::shared_ptr<FileRevealer> desktop_file_revealer();

}  // namespace vorn::desktop::platform
