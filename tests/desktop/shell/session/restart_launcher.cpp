// Stands in for the desktop before a restart: starts two children that end
// only once this process has exec'd the program given (the writing end of
// their pipe closes with the exec, as a WebKit helper's connection does),
// prints "left child pid=N" for each, then execs the program in its place.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return 1;
  for (int i = 0; i < 2; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      ::close(pipe[1]);
      char byte = 0;
      ssize_t got = 0;
      do got = ::read(pipe[0], &byte, 1);
      while (got > 0 || (got < 0 && errno == EINTR));
      ::_exit(0);
    }
    std::printf("left child pid=%d\n", static_cast<int>(pid));
  }
  std::fflush(stdout);
  ::close(pipe[0]);
  ::execv(argv[1], argv + 1);
  return 1;
}
