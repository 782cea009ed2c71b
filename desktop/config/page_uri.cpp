#include "desktop/config/page_uri.hpp"

#include "core/percent_encode.hpp"
#include "desktop/config/app_config.hpp"

namespace vorn::desktop::config {
namespace {

// Besides letters and digits, what a query value keeps as it is.
constexpr std::string_view kUnreserved = "-._~";

}  // namespace

std::string page_uri(std::string_view page, std::initializer_list<QueryParameter> query) {
  std::string uri(kPageOrigin);
  uri += '/';
  uri += page;
  char separator = '?';
  for (const auto& [key, value] : query) {
    uri += separator;
    uri += key;
    uri += '=';
    uri += core::percent_encode(value, kUnreserved);
    separator = '&';
  }
  return uri;
}

}  // namespace vorn::desktop::config
