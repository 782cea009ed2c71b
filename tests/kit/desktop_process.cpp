/*
 * Runs the desktop program as a child whose HOME and XDG folders point into a folder tree made for
 * the test. The constructor makes the folders, builds the environment and spawns the child; the
 * other methods then read its output files or act on its pid. wait_exit stores the exit code, and
 * the destructor relies on that to know whether there is still a child to end.
 */
#include "tests/kit/desktop_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/kit/daemon_process.hpp"
#include "tests/kit/scratch_home.hpp"

extern char** environ;

namespace vorn::testkit {
namespace {

std::filesystem::path make_root() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorn-desktop-test-XXXXXX").string();
  // mkdtemp fills in the X's inside pattern, and the result points there; returning it as a path
  // copies it before pattern goes.
  const char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  return made;
}

void make_folders(const std::filesystem::path& root) {
  for (const char* sub : {"home/.config", "home/.local/share", "home/.cache"}) {
    std::filesystem::create_directories(root / sub);
  }
  std::filesystem::create_directories(root / "run");
  // create_directories follows the umask, so the mode is set explicitly.
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

std::vector<std::string> environment(const std::filesystem::path& root, const DesktopOptions& options) {
  std::map<std::string, std::optional<std::string>> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  vars["HOME"] = (root / "home").string();
  vars["XDG_CONFIG_HOME"] = (root / "home/.config").string();
  vars["XDG_DATA_HOME"] = (root / "home/.local/share").string();
  vars["XDG_CACHE_HOME"] = (root / "home/.cache").string();
  vars["XDG_RUNTIME_DIR"] = (root / "run").string();
  // A Wayland display named by its socket's path (in-session names sway's
  // so) is named as a desktop session names it, relative to the runtime
  // folder: WebKit's sandbox shows the web processes the socket only there.
  if (const auto display = vars["WAYLAND_DISPLAY"]; display && display->starts_with('/')) {
    // With a root shared by two processes the link is already there, and the error for it goes
    // unused.
    std::error_code ec;
    std::filesystem::create_symlink(*display, root / "run" / "wayland-0", ec);
    vars["WAYLAND_DISPLAY"] = "wayland-0";
  }
  vars["NO_COLOR"] = "1";
  vars["NO_AT_BRIDGE"] = "1";  // no accessibility bus of its own
  vars["VORN_DEV"] = "1";       // no first-run window unless a test asks
  // Applied last, so a test's choice wins over the values above; a name without a value stays in
  // the map as empty and is left out of the result below.
  for (const auto& [name, value] : options.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

}  // namespace

DesktopProcess::DesktopProcess(DesktopOptions options) {
  own_root_ = options.root.empty();
  root_ = own_root_ ? make_root() : options.root;
  make_folders(root_);
  // Processes sharing a root would otherwise overwrite each other's output; the first in the test
  // program writes desktop-0.out, the next desktop-1.out.
  static std::atomic<int> counter{0};
  const std::string name = "desktop-" + std::to_string(counter++);
  out_ = root_ / (name + ".out");
  err_ = root_ / (name + ".err");

  const std::string program =
      options.program.empty() ? std::string(VORN_BINARY_DIR) + "/bin/vorn-desktop" : options.program.string();
  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  // argv and envp point into args and env, so both vectors must stay untouched until posix_spawn
  // returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = environment(root_, options);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so the output files are opened before the child changes
  // folder.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0) << program;
  if (rc != 0) pid_ = -1;
}

DesktopProcess::~DesktopProcess() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // A root given by the caller may still serve another process, so only our own is removed, and
  // only after the child has ended.
  if (own_root_) {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
}

std::string DesktopProcess::out() const { return read_if_present(out_); }
std::string DesktopProcess::err() const { return read_if_present(err_); }

std::vector<std::string> DesktopProcess::lines() const {
  std::vector<std::string> lines;
  std::istringstream in(out());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::size_t DesktopProcess::count(std::string_view text) const {
  std::size_t n = 0;
  // A line counts once however often it holds the text.
  for (const auto& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

bool DesktopProcess::wait_for_line(std::string_view text, std::chrono::milliseconds limit) const {
  return eventually([&] { return count(text) > 0; }, limit);
}

void DesktopProcess::signal(int sig) const {
  // The guard matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, sig);
}

std::optional<int> DesktopProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  eventually(
      [&] {
        int status = 0;
        // Once set, the code stops further waitpid calls on a pid that is already reaped. A child
        // ended by SIGTERM (15) gives 143.
        if (!exit_code_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
          exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return exit_code_.has_value();
      },
      limit);
  return exit_code_;
}

}  // namespace vorn::testkit
