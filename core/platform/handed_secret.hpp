#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/platform/pipe.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// A secret handed from one program to the one it starts through an
// inherited pipe, never its command line (which every local user can read)
// nor its environment (which its own children inherit). The starter keeps
// the writing end, the program started gets the reading end under a number
// it is told, and the starter writes the secret whenever it has it, then
// closes: an end with nothing written means "none".
using SecretPipe = Pipe;

// Writes all of `secret` and closes the end. The pipe holds far more than a
// key, so this never waits for the reader.
Status hand_secret(UniqueFd write_end, std::string_view secret);

// The text read from the inherited descriptor `fd` until its writer closed
// it, then closed here; at most `limit` bytes, waiting at most `wait` for
// the writer. A descriptor that is not open, a read failure, a text longer
// than the limit or a writer that takes longer are errors; the descriptor
// is closed in every case.
Result<std::string> take_handed_secret(int fd, std::size_t limit, std::chrono::milliseconds wait);

}  // namespace vorn::core::platform
