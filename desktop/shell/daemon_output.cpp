/*
 * Passes each line a daemon writes on to our own streams and keeps the newest ones in memory.
 * read() hands the reading ends of the pipes to a new thread, which waits on both streams and on
 * the shared stop event. Stream gathers bytes into lines, and Shared holds the kept lines under a
 * mutex for last_lines(). The destructor raises the stop event before it joins, since a reader may
 * still be waiting on a running daemon.
 */
#include "desktop/shell/daemon_output.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <string_view>

#include "core/platform/descriptor_io.hpp"
#include "core/platform/descriptor_wait.hpp"
#include "core/platform/pipe.hpp"
#include "desktop/shell/terminal_escapes.hpp"

namespace vorn::desktop::shell {

using core::platform::UniqueFd;

struct DaemonOutput::Shared {
  mutable std::mutex mutex;
  std::deque<std::string> lines;
  // Raised once the readers are to stop.
  core::platform::WakeEvent stop;

  void keep(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    // Drops the oldest line once there are too many: the 21st pushes out the first.
    if (lines.size() > kKeptLines) lines.pop_front();
  }
};

// One of a daemon's two streams: the bytes of a line not ended yet.
struct DaemonOutput::Stream {
  UniqueFd fd;
  int to;
  std::string partial;

  // Reads what is there; false once the daemon's end is closed.
  bool read_some(Shared& shared) {
    std::array<char, 16384> buffer;
    const auto got = core::platform::read_some(fd.get(), buffer);
    if (!got) {
      // A last line without a newline still goes out before the stream is given up.
      if (!partial.empty()) end_line(shared);
      return false;
    }
    for (const char c : *got) {
      if (c == '\n') {
        end_line(shared);
      } else if (partial.size() < DaemonOutput::kLongestLine) {
        // Bytes past the limit are dropped until the next newline: of a 5000-byte line the first
        // 4096 stay, counted before escapes are removed.
        partial.push_back(c);
      }
    }
    return true;
  }

  // Plain text both ways: what the desktop shows (the notice, Diagnostics)
  // and what it writes, which need not be a terminal.
  void end_line(Shared& shared) {
    std::string line = without_terminal_escapes(partial);
    partial.clear();
    // A stream that is gone (a closed terminal) takes nothing.
    (void)core::platform::write_all(to, line + '\n');
    shared.keep(std::move(line));
  }
};

struct DaemonOutput::Reader {
  std::thread thread;
  // Set as the thread returns, so read() can tell which readers it can join without a long wait.
  std::atomic<bool> done{false};
};

core::Result<DaemonOutput::Pipes> DaemonOutput::Pipes::open() {
  auto out = core::platform::Pipe::open();
  if (!out) return std::unexpected(out.error());
  auto err = core::platform::Pipe::open();
  if (!err) return std::unexpected(err.error());
  Pipes pipes;
  pipes.out_read_ = std::move(out->read_end);
  pipes.out_write_ = std::move(out->write_end);
  pipes.err_read_ = std::move(err->read_end);
  pipes.err_write_ = std::move(err->write_end);
  return pipes;
}

DaemonOutput::DaemonOutput(int out, int err) : out_(out), err_(err), shared_(std::make_shared<Shared>()) {}

DaemonOutput::~DaemonOutput() {
  shared_->stop.raise();
  for (auto& reader : readers_) reader->thread.join();
}

void DaemonOutput::read(Pipes pipes) {
  pipes.out_write_.reset();
  pipes.err_write_.reset();
  // Those of daemons that ended are done.
  std::erase_if(readers_, [](const std::unique_ptr<Reader>& reader) {
    // Joining a reader still at work would block the caller until its daemon closes both streams.
    if (!reader->done) return false;
    reader->thread.join();
    return true;
  });
  auto reader = std::make_unique<Reader>();
  // The thread keeps a bare pointer to `done`; the Reader sits on the heap, so its address holds
  // when readers_ grows or shifts.
  reader->thread = std::thread([shared = shared_, done = &reader->done,
                                out = Stream{std::move(pipes.out_read_), out_, {}},
                                err = Stream{std::move(pipes.err_read_), err_, {}}]() mutable {
    struct Done {
      std::atomic<bool>* flag;
      ~Done() { *flag = true; }
    } mark{done};
    std::array<Stream*, 2> streams{&out, &err};
    for (;;) {
      // Built anew each round, so a stream that closed is no longer waited on.
      std::vector<int> watched;
      for (Stream* stream : streams) {
        if (stream->fd) watched.push_back(stream->fd.get());
      }
      if (watched.empty()) return;
      watched.push_back(shared->stop.fd());
      const std::vector<int> ready = core::platform::wait_until_readable(watched);
      // A stop wins over output that is ready in the same round; that output is left unread.
      if (ready.empty() || std::ranges::find(ready, shared->stop.fd()) != ready.end()) return;
      for (const int fd : ready) {
        for (Stream* stream : streams) {
          if (stream->fd.get() == fd && !stream->read_some(*shared)) stream->fd.reset();
        }
      }
    }
  });
  readers_.push_back(std::move(reader));
}

std::vector<std::string> DaemonOutput::last_lines() const {
  std::lock_guard lock(shared_->mutex);
  return {shared_->lines.begin(), shared_->lines.end()};
}

}  // namespace vorn::desktop::shell
