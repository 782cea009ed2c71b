/*
 * Keeps the bytes a dry run would have written, one entry for each path, and makes the live
 * instance known to its thread.
 */
#include "manifest/dry_run_writes.hpp"

#include <cassert>

namespace vorn::manifest {
namespace {

// One pointer for each thread, so a dry run leaves writes on other threads real.
thread_local DryRunWrites* current = nullptr;

}  // namespace

DryRunWrites::DryRunWrites() {
  assert(current == nullptr);
  current = this;
}

DryRunWrites::~DryRunWrites() { current = nullptr; }

DryRunWrites* DryRunWrites::active() { return current; }

void DryRunWrites::keep(const std::filesystem::path& path, std::string_view bytes) {
  for (File& file : files_) {
    if (file.path == path) {
      // A later write replaces the bytes but keeps the entry's place.
      file.bytes = bytes;
      return;
    }
  }
  files_.push_back({path, std::string(bytes)});
}

}  // namespace vorn::manifest
