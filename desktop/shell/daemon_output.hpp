#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "core/platform/session_child.hpp"
#include "core/platform/unique_fd.hpp"

namespace vorn::desktop::shell {

// The standard output and error of the daemons the desktop starts, read
// through pipes as they write them: each line goes on to our own stream of
// the same name at once, so a terminal shows the daemon's lines as it
// always did, and the last lines are kept for the notice that says the
// service keeps stopping. Both are plain text: any terminal escape
// sequence a line holds is left out. Each daemon's pipes are read on a
// thread of their own, which waits on them and ends with the daemon: the
// daemon never waits on our main loop to write a line.
class DaemonOutput {
 public:
  static constexpr std::size_t kKeptLines = 20;
  // A longer line is kept and passed on cut at this length.
  static constexpr std::size_t kLongestLine = 4096;

  // Where a daemon's streams go: `child()` is given to the daemon, read()
  // starts reading the other ends.
  class Pipes {
   public:
    static core::Result<Pipes> open();
    core::platform::ChildStreams child() const { return {out_write_.get(), err_write_.get()}; }

   private:
    friend class DaemonOutput;
    core::platform::UniqueFd out_read_, out_write_, err_read_, err_write_;
  };

  // `out` and `err` are where the lines go on to (ours: 1 and 2).
  explicit DaemonOutput(int out = 1, int err = 2);
  // Ends the reading of daemons still running, then joins every reader.
  ~DaemonOutput();
  DaemonOutput(const DaemonOutput&) = delete;
  DaemonOutput& operator=(const DaemonOutput&) = delete;

  // Reads `pipes` from now on (the daemon started with them runs): their
  // writing ends are closed here, so the reading ends once the daemon ends.
  void read(Pipes pipes);

  // The last lines, oldest first, of whichever daemons wrote them. Any
  // thread.
  std::vector<std::string> last_lines() const;

 private:
  struct Shared;
  struct Stream;
  struct Reader;

  int out_;
  int err_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace vorn::desktop::shell
