#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace vorn::core::platform {

// Whether `file` may be handed to the dynamic loader: a regular file of the
// running user's, not writable by others, an ELF object of this machine
// whose program headers, and every loadable segment they name, lie inside
// the file. The loader maps those segments as they stand, so a file cut
// short (an interrupted copy) would end the program with SIGBUS at its first
// touch instead of failing. Never waits: a FIFO in its place is refused at
// once. The error says why, after the file's name.
std::expected<void, std::string> check_module_file(const std::filesystem::path& file);

}  // namespace vorn::core::platform
