#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::testkit {

// Records every log event of every target (or of `target` alone), at every
// level, while it lives. Lines read "LEVEL target: message".
class LogCapture {
 public:
  explicit LogCapture(std::string target = {});
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  // Lines that contain the text.
  std::size_t count(std::string_view text) const;
  // True when any line contains the text.
  bool contains(std::string_view text) const { return count(text) > 0; }

  class Sink;

 private:
  std::shared_ptr<Sink> sink_;
  int previous_level_;
};

}  // namespace vorn::testkit
