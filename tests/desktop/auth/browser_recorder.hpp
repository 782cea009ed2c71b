#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit/wait_limit.hpp"

namespace vorn::desktop::auth::test {

// A stand-in browser: a python3 program made the default handler of https
// addresses (not of http) in a scratch XDG tree, so GIO's real launch runs.
// Each launch appends its arguments to a record. GLib reads the XDG folders
// once, so this is set up in main() before any GLib call.
class BrowserRecorder {
 public:
  BrowserRecorder();
  ~BrowserRecorder();
  BrowserRecorder(const BrowserRecorder&) = delete;
  BrowserRecorder& operator=(const BrowserRecorder&) = delete;

  // The arguments of each launch so far, oldest first.
  std::vector<std::vector<std::string>> launches() const;
  bool wait_for_launches(std::size_t count, std::chrono::milliseconds limit = testkit::kWaitLimit) const;
  void clear() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

}  // namespace vorn::desktop::auth::test
