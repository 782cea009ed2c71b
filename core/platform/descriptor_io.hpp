#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/error.hpp"

namespace vorn::core::platform {

// Writes every byte of `bytes` to `fd`, repeating interrupted and partial
// writes; a descriptor that takes nothing more is an error.
Status write_all(int fd, std::string_view bytes);

// What one read of `fd` got, in `buffer`: the bytes; empty when there was
// nothing to take for now (a signal came, or a descriptor that does not
// wait had nothing); none once the writer closed its end or the read
// failed.
std::optional<std::string_view> read_some(int fd, std::span<char> buffer);

}  // namespace vorn::core::platform
