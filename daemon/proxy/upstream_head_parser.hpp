#pragma once

#include <optional>
#include <string_view>

#include "daemon/proxy/upstream_exchange.hpp"

namespace vorn::daemon {

// Picks the final answer's head out of the header lines that libcurl reports
// for one transfer: the heads of interim 1xx answers and of redirects that
// libcurl follows come first and are skipped, trailers after the final head
// are ignored.
class UpstreamHeadParser {
 public:
  // Without redirects followed, a redirect's head is the final one.
  explicit UpstreamHeadParser(bool redirects_followed = true) : redirects_followed_(redirects_followed) {}

  // One line as libcurl hands it over, line ending included. Returns the
  // head once the line completes the final one.
  std::optional<UpstreamHead> feed(std::string_view line);

  bool complete() const { return complete_; }
  // The head collected so far, for an answer that ends without a blank line.
  std::optional<UpstreamHead> take_partial();

 private:
  bool is_followed_redirect() const;

  bool redirects_followed_;
  UpstreamHead head_;
  bool started_ = false;
  bool complete_ = false;
};

}  // namespace vorn::daemon
