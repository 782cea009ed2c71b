#pragma once

#include <string>

#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// Shows the tool's configuration file in the file manager: the descriptor's
// path, else the receipt's, which must be a regular file on disk.
Answer open_config_file(const Services& services, std::string tool_id);

}  // namespace vorn::desktop::commands
