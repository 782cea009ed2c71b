#include "desktop/shell/daemon_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string_view>

#include "desktop/shell/terminal_escapes.hpp"

namespace vorn::desktop::shell {

using core::platform::UniqueFd;

struct DaemonOutput::Shared {
  mutable std::mutex mutex;
  std::deque<std::string> lines;
  // Readable once the readers are to stop.
  UniqueFd stop{::eventfd(0, EFD_CLOEXEC)};

  void keep(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    if (lines.size() > kKeptLines) lines.pop_front();
  }
};

namespace {

// Writes all of `bytes` to `fd`; a stream that is gone (a closed terminal)
// takes nothing.
void pass_on(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

}  // namespace

// One of a daemon's two streams: the bytes of a line not ended yet.
struct DaemonOutput::Stream {
  UniqueFd fd;
  int to;
  std::string partial;

  // Reads what is there; false once the daemon's end is closed.
  bool read_some(Shared& shared) {
    std::array<char, 16384> buffer;
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (got <= 0) {
      if (!partial.empty()) end_line(shared);
      return false;
    }
    for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
      if (c == '\n') {
        end_line(shared);
      } else if (partial.size() < DaemonOutput::kLongestLine) {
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
    pass_on(to, line + '\n');
    shared.keep(std::move(line));
  }
};

struct DaemonOutput::Reader {
  std::thread thread;
  std::atomic<bool> done{false};
};

core::Result<DaemonOutput::Pipes> DaemonOutput::Pipes::open() {
  Pipes pipes;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return core::fail(core::CoreError::io_errno(errno));
  pipes.out_read_.reset(out[0]);
  pipes.out_write_.reset(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return core::fail(core::CoreError::io_errno(errno));
  pipes.err_read_.reset(err[0]);
  pipes.err_write_.reset(err[1]);
  return pipes;
}

DaemonOutput::DaemonOutput(int out, int err) : out_(out), err_(err), shared_(std::make_shared<Shared>()) {}

DaemonOutput::~DaemonOutput() {
  const std::uint64_t one = 1;
  (void)!::write(shared_->stop.get(), &one, sizeof one);
  for (auto& reader : readers_) reader->thread.join();
}

void DaemonOutput::read(Pipes pipes) {
  pipes.out_write_.reset();
  pipes.err_write_.reset();
  // Those of daemons that ended are done.
  std::erase_if(readers_, [](const std::unique_ptr<Reader>& reader) {
    if (!reader->done) return false;
    reader->thread.join();
    return true;
  });
  auto reader = std::make_unique<Reader>();
  reader->thread = std::thread([shared = shared_, done = &reader->done,
                                out = Stream{std::move(pipes.out_read_), out_, {}},
                                err = Stream{std::move(pipes.err_read_), err_, {}}]() mutable {
    struct Done {
      std::atomic<bool>* flag;
      ~Done() { *flag = true; }
    } mark{done};
    std::array<Stream*, 2> streams{&out, &err};
    for (;;) {
      std::array<pollfd, 3> wanted{};
      nfds_t count = 0;
      for (Stream* stream : streams) {
        if (stream->fd) wanted[count++] = {stream->fd.get(), POLLIN, 0};
      }
      if (count == 0) return;
      wanted[count++] = {shared->stop.get(), POLLIN, 0};
      if (::poll(wanted.data(), count, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (wanted[count - 1].revents != 0) return;
      for (nfds_t i = 0; i + 1 < count; ++i) {
        if (wanted[i].revents == 0) continue;
        for (Stream* stream : streams) {
          if (stream->fd.get() == wanted[i].fd && !stream->read_some(*shared)) stream->fd.reset();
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
