/*
 * Puts a FIFO, a folder or a symbolic link at a path, and checks whether a call finishes within
 * sixty seconds, so that a reader stuck on opening a FIFO yields false instead of hanging the
 * test.
 */
#include "tests/kit/not_a_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/kit/scratch_home.hpp"

namespace vorn::testkit {

void place_not_a_file(const std::filesystem::path& path, NotAFile kind, std::string_view text) {
  // mkfifo and create_symlink fail on an existing name. An old link is removed itself, not its
  // target.
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path.parent_path());
  switch (kind) {
    case NotAFile::Fifo:
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      break;
    case NotAFile::Folder:
      std::filesystem::create_directory(path);
      break;
    case NotAFile::Link: {
      const std::filesystem::path target = path.string() + ".target";
      write_file(target, text);
      std::filesystem::create_symlink(target, path);
      break;
    }
  }
}

bool returns(const std::function<void()>& call, const std::filesystem::path& fifo) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    call();
    done.set_value();
  });
  const bool in_time = finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!in_time) {
    // A reader blocked in open() goes on once a writer has the FIFO open.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // The open does not block, so without a reader it just fails.
    if (fd >= 0) ::close(fd);
  }
  // The worker uses this function's locals by reference, so it must end before they go.
  worker.join();
  return in_time;
}

}  // namespace vorn::testkit
