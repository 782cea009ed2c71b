/*
 * Runs a function on a new POSIX thread with a stack size the caller picks and blocks until it
 * ends; ThreadAttr releases the attributes on each return path.
 */
#include "core/platform/thread_with_stack.hpp"

#include <pthread.h>

#include <cstring>

namespace vorn::core::platform {
namespace {

class ThreadAttr {
 public:
  ThreadAttr() { ::pthread_attr_init(&attr_); }
  ~ThreadAttr() { ::pthread_attr_destroy(&attr_); }
  ThreadAttr(const ThreadAttr&) = delete;
  ThreadAttr& operator=(const ThreadAttr&) = delete;
  pthread_attr_t* get() { return &attr_; }

 private:
  pthread_attr_t attr_;
};

void* run(void* work) {
  (*static_cast<std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

Status run_on_own_thread(std::size_t stack_bytes, const std::string& name, std::function<void()> work) {
  ThreadAttr attr;
  // The pthread calls return their error number, so errno is not read here.
  if (int rc = ::pthread_attr_setstacksize(attr.get(), stack_bytes)) return fail(CoreError::io_errno(rc));
  pthread_t thread;
  // The thread works on this call's own `work`, which stays alive because the join comes before
  // the return.
  if (int rc = ::pthread_create(&thread, attr.get(), &run, &work)) return fail(CoreError::io_errno(rc));
  ::pthread_setname_np(thread, name.substr(0, 15).c_str());
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace vorn::core::platform
