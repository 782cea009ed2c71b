#pragma once

#include <span>

#include "desktop/commands/command.hpp"

namespace vorn::desktop::commands {

// Every command the pages may invoke, by name.
std::span<const Command> command_table();

}  // namespace vorn::desktop::commands
