/*
 * Trims slashes from a URL's end; "/" alone becomes empty.
 */
#include "daemon/http/trailing_slashes.hpp"

namespace vorn::daemon {

std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace vorn::daemon
