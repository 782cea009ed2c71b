#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A tool names itself in the daemon's address: "/t/<tool id>" comes before
// the model API's own path ("/t/codex/v1/responses"), so every request it
// sends says which tool sent it. Connectors write the address, the data
// plane reads it.
namespace vorn::core {

inline constexpr std::size_t kToolIdMaxLength = 32;

// 1 to 32 bytes of lower-case ASCII letters, digits and "-": the connectors'
// ids, and any a tool wired by hand gives itself.
bool is_tool_id(std::string_view text);

// "/t/" and the tool id.
std::string tool_path(std::string_view tool_id);

}  // namespace vorn::core
