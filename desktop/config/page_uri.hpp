#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vorn::desktop::config {

using QueryParameter = std::pair<std::string_view, std::string_view>;

// The address of a page of our own origin: "vorn-ui://app/" + page, then the
// query with each value percent-encoded, so a tool id holding "&", "#", "+"
// or a blank reaches the page as it was.
std::string page_uri(std::string_view page, std::initializer_list<QueryParameter> query = {});

}  // namespace vorn::desktop::config
