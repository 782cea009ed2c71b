/*
 * Checks a tool id by its length and characters, and builds the path prefix from the id exactly as
 * given, without that check.
 */
#include "core/tool_address.hpp"

#include <algorithm>

namespace vorn::core {

bool is_tool_id(std::string_view text) {
  return !text.empty() && text.size() <= kToolIdMaxLength && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

std::string tool_path(std::string_view tool_id) { return "/t/" + std::string(tool_id); }

}  // namespace vorn::core
