#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::manifest {

// While one is alive on a thread, the writers of atomic_write.hpp write
// nothing on that thread: the bytes meant for a tool file are kept here, and
// the system's own files (manifest, snapshots) are dropped. So a connect run
// under one tells what it would write and changes no file. A connect that
// read back a tool file it had just written would read the old bytes; none
// does. Not nested.
class DryRunWrites {
 public:
  struct File {
    std::filesystem::path path;
    std::string bytes;
  };

  DryRunWrites();
  ~DryRunWrites();
  DryRunWrites(const DryRunWrites&) = delete;
  DryRunWrites& operator=(const DryRunWrites&) = delete;

  // Each tool file once, with the last bytes meant for it, in the order of
  // the first write.
  const std::vector<File>& files() const { return files_; }

  // The one alive on this thread, or null.
  static DryRunWrites* active();
  void keep(const std::filesystem::path& path, std::string_view bytes);

 private:
  std::vector<File> files_;
};

}  // namespace vorn::manifest
