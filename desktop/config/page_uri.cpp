#include "desktop/config/page_uri.hpp"

#include "desktop/config/app_config.hpp"

namespace vorn::desktop::config {
namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xf]);
    }
  }
  return out;
}

std::string page_uri(std::string_view page, std::initializer_list<QueryParameter> query) {
  std::string uri(kPageOrigin);
  uri += '/';
  uri += page;
  char separator = '?';
  for (const auto& [key, value] : query) {
    uri += separator;
    uri += key;
    uri += '=';
    uri += percent_encode(value);
    separator = '&';
  }
  return uri;
}

}  // namespace vorn::desktop::config
