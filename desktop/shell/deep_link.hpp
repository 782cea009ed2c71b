#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorn::desktop::shell {

class EventHub;

inline constexpr std::string_view kNewUrlEvent = "deep-link://new-url";

// The link a launch hands over: only when its arguments are the program and
// exactly one more, an absolute URL of one of our link schemes. The URL's
// scheme comes back lower-cased, the rest as given.
std::optional<std::string> link_of_launch(std::span<const std::string> argv);

// The links opened from outside: the current one, announced to the
// in-process listeners as "deep-link://new-url" with a one-element array.
// No page hears it: a sign-in link holds the key.
class DeepLinks {
 public:
  explicit DeepLinks(EventHub& events);

  // Makes `url` the current link and announces it. Main thread.
  void open(std::string url);

  const std::vector<std::string>& current() const { return current_; }

 private:
  EventHub& events_;
  std::vector<std::string> current_;
};

}  // namespace vorn::desktop::shell
