#pragma once

#include <filesystem>
#include <vector>

namespace vorn::connectors {

// A shell start-up file that holds the block an earlier version of the
// Aider connector added to it (exports of OPENAI_API_BASE and
// OPENAI_API_KEY, which every program using an OpenAI library read).
struct EarlierShellBlock {
  std::filesystem::path file;
  // True when the block was exactly as Vorn wrote it and is gone now, the
  // rest of the file byte for byte as it was; false when it was edited
  // since and is left as it is.
  bool removed = false;
};

// Blocking; run once at start. Looks at the start-up files that connector
// could write (~/.zshrc, ~/.bashrc, ~/.profile, ~/.config/fish/config.fish)
// and removes such a block where it is exactly as written, with the empty
// line that was put before it when it was added at the end. A file that
// cannot be read or written is passed over.
std::vector<EarlierShellBlock> remove_earlier_shell_blocks();

// The start-up files that still hold such a block, as it was written or
// edited since; read only.
std::vector<std::filesystem::path> files_with_earlier_shell_blocks();

}  // namespace vorn::connectors
