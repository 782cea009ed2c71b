#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/platform/unique_fd.hpp"

namespace vorn::core::platform {

// A module file opened once and checked through that descriptor, for the
// dynamic loader to load through the same descriptor: a file moved into its
// place after the check (an install's rename, an update's swap) is never
// the one loaded.
class ModuleFile {
 public:
  // Opens `file` and checks that it may be handed to the dynamic loader: a
  // regular file of the running user's or root's (a package's install is
  // root's) that no one else may change (not writable by others, nor by a
  // group with any member but its owner, nor by anyone its ACL names), an
  // ELF object of this machine whose program headers, and every loadable
  // segment they name, lie inside the file. The loader maps those segments
  // as they stand, so a file cut short
  // (an interrupted copy) would end the program with SIGBUS at its first
  // touch instead of failing. Never waits: a FIFO in its place is refused at
  // once. The error says why, after the file's name.
  static std::expected<ModuleFile, std::string> open(const std::filesystem::path& file);

  // The name it was opened by.
  const std::filesystem::path& file() const { return file_; }
  // The name by which the loader opens the checked file itself:
  // /proc/self/fd/N, valid while this object (or take_descriptor's) holds N.
  std::string loader_name() const;
  UniqueFd take_descriptor() && { return std::move(fd_); }

 private:
  ModuleFile(std::filesystem::path file, UniqueFd fd) : file_(std::move(file)), fd_(std::move(fd)) {}

  std::filesystem::path file_;
  UniqueFd fd_;
};

}  // namespace vorn::core::platform
