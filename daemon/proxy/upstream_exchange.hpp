#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "daemon/http/http_types.hpp"

namespace vorn::daemon {

// The status and headers of the final upstream answer (interim 1xx answers
// and followed redirects are left out), in the order received.
struct UpstreamHead {
  unsigned status = 0;
  HeaderList headers;
};

// The failure of an exchange whose upstream answered 101: the data plane
// forwards HTTP answers and does not switch a connection to another protocol.
inline constexpr std::string_view kSwitchedProtocolsError =
    "the upstream switched protocols (101), which the data plane does not do";

// Where sessions send what they ask of a running transfer; the client
// thread carries the requests out. Safe from any thread.
class UpstreamMailbox {
 public:
  virtual ~UpstreamMailbox() = default;
  virtual void cancel(std::uint64_t id) = 0;
  virtual void resume(std::uint64_t id) = 0;
};

// One request in flight, shared by the session that asked for it and the
// client engine that carries it. The engine reports the answer's head, body
// bytes and end, and delivers them once it is out of libcurl; the session
// takes them in batches and waits for more. The body is buffered only up to a
// small limit: past it the transfer pauses until the session has taken what
// is buffered, so a slow tool slows the upstream down instead of filling
// memory.
class UpstreamExchange : public std::enable_shared_from_this<UpstreamExchange> {
 public:
  // What arrived since the session last took.
  struct Progress {
    std::optional<UpstreamHead> head;
    std::string body;
    bool ended = false;
    std::string error;  // the failure that ended the exchange; empty after a clean end
    // The failure was this process's: no file descriptor was left for the
    // upstream connection.
    bool no_descriptors = false;
    bool cancelled = false;  // `cancel` was called; nothing more comes
  };

  UpstreamExchange(boost::asio::any_io_executor session_executor, std::shared_ptr<UpstreamMailbox> mailbox,
                   std::uint64_t id);
  UpstreamExchange(const UpstreamExchange&) = delete;
  UpstreamExchange& operator=(const UpstreamExchange&) = delete;

  // Session side. `take` replaces `out.body` with the buffered bytes (the
  // old buffer is kept for reuse) and reports the head once.
  void take(Progress& out);
  // Completes when there may be something new to take (spuriously at
  // times); supports cancellation.
  boost::asio::awaitable<void> wait();
  // Stops the transfer at once; nothing more is reported, and a pending
  // `wait` completes. Safe from any thread; idempotent.
  void cancel();

  // Engine side. Reports are made inside libcurl's callbacks, where no
  // session may run; `deliver` hands them over afterwards.
  void on_head(UpstreamHead head);
  // False when the buffer is full: the bytes were not taken and the client
  // must pause the transfer until `resume` is requested.
  bool on_body(std::string_view bytes);
  void on_end(std::string error, bool no_descriptors = false);
  // Wakes the session if something was reported since the last delivery:
  // completes a pending `wait` (running the session right here when it
  // waits on this thread), or makes the next one complete at once.
  void deliver();

  std::uint64_t id() const { return id_; }

  // Bytes buffered before the transfer is paused.
  static constexpr std::size_t kBufferLimit = 64 * 1024;

 private:
  // A suspended `wait`. It keeps the session's executor busy, so the session
  // outlives it; otherwise the exchange holds nothing of the session's.
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code)>;
  struct Waiter {
    Handler handler;
    boost::asio::any_io_executor executor;
  };

  void start_wait(Handler handler);
  void wake(std::unique_lock<std::mutex> lock);

  const std::uint64_t id_;
  const std::shared_ptr<UpstreamMailbox> mailbox_;
  const boost::asio::any_io_executor session_executor_;

  std::mutex mutex_;
  std::optional<Waiter> waiter_;
  bool signalled_ = false;
  bool news_ = false;  // reported, not yet delivered
  std::optional<UpstreamHead> head_;
  std::string body_;
  bool ended_ = false;
  std::string error_;
  bool no_descriptors_ = false;
  bool paused_ = false;
  bool cancelled_ = false;
};

}  // namespace vorn::daemon
