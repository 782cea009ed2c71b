#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/kit/wait_limit.hpp"

namespace vorn::testkit {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A request as the fake upstream received it.
struct FakeRequest {
  std::string method;
  std::string target;   // as sent: origin form, or absolute form through a proxy
  HeaderPairs headers;  // names lower-case, every value in the order received
  std::string body;

  // The last value of the header, if any.
  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> header_values(std::string_view name) const;
};

// One scripted answer.
struct FakeReply {
  // A piece of the body, sent `delay` after the previous one, or, with
  // `hold`, when `FakeUpstream::release_held` lets it go. `make`, when set,
  // produces the bytes at the moment of sending (time stamps).
  struct Part {
    std::chrono::milliseconds delay{0};
    std::string bytes;
    std::function<std::string()> make;
    bool hold = false;
  };
  enum class Framing { ContentLength, Chunked, UntilClose };

  unsigned status = 200;
  HeaderPairs headers;
  std::vector<Part> body;
  Framing framing = Framing::ContentLength;
  std::chrono::milliseconds head_delay{0};
  bool hold_head = false;  // the head waits for `FakeUpstream::release_held`
  bool reset_after_body = false;  // after the body, the connection is reset instead of ended

  static FakeReply json(unsigned status, std::string body);
  static FakeReply text(unsigned status, std::string body);
  // An event stream: each event is sent as "data: <event>\n\n" after `gap`,
  // chunked.
  static FakeReply sse(const std::vector<std::string>& events, std::chrono::milliseconds gap);
  FakeReply& header(std::string name, std::string value);
};

struct TlsIdentity {
  std::string cert_chain_pem;
  std::string key_pem;
};

// An HTTP/1.1 server on a free loopback port that answers with scripted
// replies and records what it received. Serves keep-alive connections on its
// own threads; the handler may be called from any of them.
class FakeUpstream {
 public:
  struct Options {
    int threads = 1;
    bool record_requests = true;
    std::optional<TlsIdentity> tls;  // https instead of http
  };
  using Handler = std::function<FakeReply(const FakeRequest&)>;

  FakeUpstream();
  explicit FakeUpstream(Options options);
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:<port>" (https with TLS).
  std::string base_url() const;

  // Answers every request; by default 200 with the JSON body {}.
  void set_handler(Handler handler);
  void reply_always(FakeReply reply);

  std::vector<FakeRequest> requests() const;
  std::size_t request_count() const;

  // Heads and parts held by `hold_head` and `Part::hold` at the moment, and their release.
  std::size_t held() const;
  void release_held();

  // Connections accepted so far.
  std::size_t accepted() const;
  // Answers whose connection the client closed before the body was complete.
  std::size_t abandoned() const;
  // Answers whose body was sent completely.
  std::size_t completed() const;

  // Waits until the condition over this upstream holds; false on time-out.
  bool wait_until(const std::function<bool(const FakeUpstream&)>& condition,
                  std::chrono::milliseconds timeout = kWaitLimit) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::testkit
