#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace vorn::testkit {

// What can stand where a program expects a plain file.
enum class NotAFile { Fifo, Folder, Link };

struct NotAFileRow {
  const char* name;
  NotAFile kind;
};

inline constexpr NotAFileRow kNotAFileRows[] = {
    {"FIFO", NotAFile::Fifo},
    {"folder", NotAFile::Folder},
    {"link to a plain file", NotAFile::Link},
};

// Replaces whatever is at `path` by `kind`. A link points to a plain file
// beside it holding `text`, so only the link itself is out of place.
void place_not_a_file(const std::filesystem::path& path, NotAFile kind, std::string_view text);

// Runs `call` on a thread and waits for it to return. A call still blocked
// after 60 s (in opening the FIFO at `fifo`) is released by a writer opening
// the FIFO, and the answer is false.
bool returns(const std::function<void()>& call, const std::filesystem::path& fifo);

}  // namespace vorn::testkit
