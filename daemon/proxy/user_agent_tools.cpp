/*
 * Matches a User-Agent's first product name against a fixed table.
 */
#include "daemon/proxy/user_agent_tools.hpp"

namespace vorn::daemon {

std::optional<std::string_view> tool_of_user_agent(std::string_view user_agent) {
  // Without a separator, the whole header is the name.
  const std::string_view product = user_agent.substr(0, user_agent.find_first_of("/ \t"));
  for (const UserAgentTool& known : kUserAgentTools) {
    if (product == known.product) return known.tool_id;
  }
  return std::nullopt;
}

}  // namespace vorn::daemon
