#include "core/platform/session_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

#include "core/platform/process_fd.hpp"

extern char** environ;

namespace vorn::core::platform {
namespace {

// The number the handed descriptor takes in the program.
constexpr int kHandedNumber = 3;

// Tells the parent why the child did not exec, and ends it.
[[noreturn]] void report_and_end(int report, int error) {
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child's side, between fork and exec: system calls only, since the
// fork copied no thread but ours and a lock another thread held stays held.
[[noreturn]] void become_program(const char* path, char* const argv[], char* const envp[], pid_t parent, int report,
                                 ChildStreams streams, int handed) {
  const auto fail = [&report](int error) { report_and_end(report, error); };
  // Our handlers must not run here, and the signals we catch or ignore
  // start at their defaults in the program.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    const bool ours = action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
    if (ours || sig == SIGPIPE || sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGCHLD) {
      action = {};
      action.sa_handler = SIG_DFL;
      ::sigaction(sig, &action, nullptr);
    }
  }
  if (::setsid() < 0) fail(errno);
  // Ends as on a SIGTERM when we end, however we end. Had we ended before
  // this took hold, the child is another's already: it ends here.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);
  if (streams.out >= 0 && ::dup2(streams.out, STDOUT_FILENO) < 0) fail(errno);
  if (streams.err >= 0 && ::dup2(streams.err, STDERR_FILENO) < 0) fail(errno);
  int first_closed = kHandedNumber;
  if (handed >= 0) {
    // The report's end makes way for the handed descriptor.
    if (report == kHandedNumber) {
      const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, kHandedNumber + 1);
      if (moved < 0) fail(errno);
      report = moved;
    }
    if (handed == kHandedNumber) {
      if (::fcntl(handed, F_SETFD, 0) != 0) fail(errno);
    } else if (::dup2(handed, kHandedNumber) < 0) {
      fail(errno);
    }
    first_closed = kHandedNumber + 1;
  }
  // No bus, X11 or web-process connection of ours reaches the program.
  if (report > first_closed && ::close_range(static_cast<unsigned>(first_closed), static_cast<unsigned>(report) - 1, 0) != 0) {
    fail(errno);
  }
  if (::close_range(static_cast<unsigned>(report) + 1, ~0U, 0) != 0) fail(errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(path, argv, envp);
  report_and_end(report, errno);
}

// Our environment without the variables `added` sets, then `added`.
std::vector<std::string> environment_with(const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::ranges::any_of(added, [&](const std::string& set) {
      return set.size() > name.size() && set.starts_with(name) && set[name.size()] == '=';
    });
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

// What execve takes: pointers into `texts`, then null.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// waitid's idtype for a pidfd (Linux 5.4), which glibc 2.36 does not name.
constexpr idtype_t kByPidfd = static_cast<idtype_t>(3);

// Waits up to `limit` (forever when negative) for the process to end.
bool ended_within(int pidfd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int wait = -1;
    if (limit.count() >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd ready{pidfd, POLLIN, 0};
    const int got = ::poll(&ready, 1, wait);
    if (got > 0) return true;
    if (got == 0) return false;
    if (errno != EINTR) return true;  // nothing left to wait on
  }
}

// Without a pidfd: the pid names the child until it is reaped here.
bool reaped_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<SessionChild> SessionChild::spawn(const std::filesystem::path& program, const SpawnOptions& options) {
  // Made before the fork: the child may only make system calls.
  std::vector<std::string> arguments{program.string()};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<char*> argv = pointers_to(arguments);
  std::vector<std::string> environment = environment_with(options.environment);
  const std::vector<char*> envp = pointers_to(environment);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(CoreError::io_errno(errno));
  UniqueFd from_child(ends[0]);
  UniqueFd report(ends[1]);
  const pid_t parent = ::getpid();
  // No signal reaches the child before it has put our handlers aside.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  if (pid == 0) become_program(argv[0], argv.data(), envp.data(), parent, report.get(), options.streams, options.handed);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return fail(CoreError::io_errno(fork_error));
  report.reset();
  // Nothing comes once the exec closed the child's end: it runs.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(from_child.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    reap(pid);
    return fail(CoreError::io_errno(got == sizeof error ? error : EIO));
  }
  // Not reaped yet, so the pid names it still.
  return SessionChild(pid, process_fd(pid));
}

SessionChild::SessionChild(SessionChild&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}

void SessionChild::stop(std::chrono::milliseconds grace) {
  const pid_t pid = std::exchange(pid_, -1);
  if (pid <= 0) return;
  const UniqueFd pidfd = std::move(pidfd_);
  if (!pidfd) {
    ::kill(pid, SIGTERM);
    if (reaped_within(pid, grace)) return;
    ::kill(pid, SIGKILL);
    reap(pid);
    return;
  }
  signal_process(pidfd.get(), SIGTERM);
  if (!ended_within(pidfd.get(), grace)) {
    signal_process(pidfd.get(), SIGKILL);
    ended_within(pidfd.get(), std::chrono::milliseconds(-1));
  }
  // ECHILD when a child watch reaped it already.
  siginfo_t info{};
  while (::waitid(kByPidfd, static_cast<id_t>(pidfd.get()), &info, WEXITED) < 0 && errno == EINTR) {
  }
}

}  // namespace vorn::core::platform
