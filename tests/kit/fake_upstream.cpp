#include "tests/kit/fake_upstream.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <cctype>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fmt/format.h>

namespace vorn::testkit {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// The name must be given in lower case, as only the header's side is lowered.
bool has_header(const HeaderPairs& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return core::ascii_lower(h.first) == name; });
}

std::string reason_of(unsigned status) {
  const std::string_view reason = http::obsolete_reason(http::int_to_status(status));
  // A code Beast does not know, such as 299, gets an empty reason in the status line.
  return reason == "<unknown-status>" ? std::string() : std::string(reason);
}

}  // namespace

// Compares names exactly, and serve stores them in lower case, so ask in lower case; of a repeated
// header the last value is returned.
std::optional<std::string> FakeRequest::header(std::string_view name) const {
  std::optional<std::string> last;
  for (const auto& [n, v] : headers) {
    if (n == name) last = v;
  }
  return last;
}

std::vector<std::string> FakeRequest::header_values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (n == name) out.push_back(v);
  }
  return out;
}

FakeReply FakeReply::json(unsigned status, std::string body) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("content-type", "application/json");
  r.body.push_back({{}, std::move(body), {}});
  return r;
}

FakeReply FakeReply::text(unsigned status, std::string body) {
  FakeReply r;
  r.status = status;
  r.headers.emplace_back("content-type", "text/plain");
  r.body.push_back({{}, std::move(body), {}});
  return r;
}

FakeReply FakeReply::sse(const std::vector<std::string>& events, std::chrono::milliseconds gap) {
  FakeReply r;
  r.headers.emplace_back("content-type", "text/event-stream");
  r.framing = Framing::Chunked;
  // The event "a" becomes the 9 bytes of "data: a" and two line feeds; gap passes before each
  // event, the first included.
  for (const auto& e : events) r.body.push_back({gap, "data: " + e + "\n\n", {}});
  return r;
}

FakeReply& FakeReply::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

class FakeUpstream::Impl {
 public:
  explicit Impl(Options options);
  ~Impl();

  asio::awaitable<void> accept_loop();
  template <class Stream>
  asio::awaitable<void> serve(Stream& stream, tcp::socket& raw);
  asio::awaitable<void> serve_plain(tcp::socket socket);
  asio::awaitable<void> serve_tls(tcp::socket socket);
  template <class Stream>
  asio::awaitable<bool> send(Stream& stream, tcp::socket& raw, FakeReply& reply, bool head_request,
                             bool keep_alive);
  asio::awaitable<bool> wait_watching(tcp::socket& raw, asio::steady_timer& timer, bool watch_peer);
  asio::awaitable<bool> pause(tcp::socket& raw, std::chrono::milliseconds delay, bool watch_peer);
  asio::awaitable<bool> hold(tcp::socket& raw, bool watch_peer);
  FakeReply answer(FakeRequest request);
  void note(std::size_t FakeUpstream::Impl::*counter);

  Options options;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  std::vector<std::thread> threads;

  // Guards handler and the members after it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  Handler handler;
  std::vector<FakeRequest> requests;
  std::size_t request_count = 0;
  std::size_t accepted = 0;
  std::size_t abandoned = 0;
  std::size_t completed = 0;
  // Timers of the replies now on hold; release_held ends their waits by cancelling them.
  std::vector<std::shared_ptr<asio::steady_timer>> held;
};

FakeUpstream::Impl::Impl(Options opts) : options(std::move(opts)) {
  handler = [](const FakeRequest&) { return FakeReply::json(200, "{}"); };
  if (options.tls) {
    tls.emplace(asio::ssl::context::tls_server);
    tls->use_certificate_chain(asio::buffer(options.tls->cert_chain_pem));
    tls->use_private_key(asio::buffer(options.tls->key_pem), asio::ssl::context::pem);
  }
  // Port 0 lets the kernel choose a free port, which port() reads back. The socket listens before
  // the constructor returns, so a client can connect at once.
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  // Spawned before the threads start, so that run() finds work; with none it would return straight
  // away.
  asio::co_spawn(io, accept_loop(), asio::detached);
  for (int i = 0; i < std::max(1, options.threads); ++i) threads.emplace_back([this] { io.run(); });
}

FakeUpstream::Impl::~Impl() {
  // Ends run() in each thread without waiting for open connections; their coroutines are destroyed
  // with io, after the threads are joined.
  io.stop();
  for (auto& t : threads) t.join();
  held.clear();
}

void FakeUpstream::Impl::note(std::size_t FakeUpstream::Impl::*counter) {
  {
    std::lock_guard lock(mutex);
    ++(this->*counter);
  }
  changed.notify_all();
}

asio::awaitable<void> FakeUpstream::Impl::accept_loop() {
  for (;;) {
    beast::error_code ec;
    // Each connection gets a strand, so its coroutine never runs on two threads at once, however
    // many run io.
    tcp::socket socket =
        co_await acceptor.async_accept(asio::make_strand(io), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // Counted before any TLS handshake, so a client that fails it still counts as accepted.
    note(&Impl::accepted);
    socket.set_option(tcp::no_delay(true), ec);
    auto executor = socket.get_executor();
    if (tls) {
      asio::co_spawn(executor, serve_tls(std::move(socket)), asio::detached);
    } else {
      asio::co_spawn(executor, serve_plain(std::move(socket)), asio::detached);
    }
  }
}

asio::awaitable<void> FakeUpstream::Impl::serve_plain(tcp::socket socket) { co_await serve(socket, socket); }

asio::awaitable<void> FakeUpstream::Impl::serve_tls(tcp::socket socket) {
  asio::ssl::stream<tcp::socket> stream(std::move(socket), *tls);
  beast::error_code ec;
  co_await stream.async_handshake(asio::ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  co_await serve(stream, stream.next_layer());
}

FakeReply FakeUpstream::Impl::answer(FakeRequest request) {
  // The handler is copied and called without the lock, so it may call methods that take the mutex,
  // and a slow one does not hold up other users of it.
  Handler h;
  {
    std::lock_guard lock(mutex);
    h = handler;
  }
  FakeReply reply = h(request);
  {
    std::lock_guard lock(mutex);
    // Counted before the reply is sent, so a client that has its answer is already in the count.
    ++request_count;
    if (options.record_requests) requests.push_back(std::move(request));
  }
  changed.notify_all();
  return reply;
}

template <class Stream>
asio::awaitable<void> FakeUpstream::Impl::serve(Stream& stream, tcp::socket& raw) {
  // Kept across requests, as a read may take in the start of the next one; a parser serves one
  // message only.
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    // Beast's default limits would refuse large bodies and headers; here only headers are limited,
    // to 1048576 bytes.
    parser.body_limit(boost::none);
    parser.header_limit(1 << 20);
    beast::error_code ec;
    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    const auto& msg = parser.get();
    FakeRequest request;
    request.method = std::string(msg.method_string());
    request.target = std::string(msg.target());
    for (const auto& field : msg)
      request.headers.emplace_back(core::ascii_lower(field.name_string()), std::string(field.value()));
    request.body = msg.body();
    const bool head_request = msg.method() == http::verb::head;
    const bool keep_alive = msg.keep_alive();
    FakeReply reply = answer(std::move(request));
    const bool reusable = co_await send(stream, raw, reply, head_request, keep_alive);
    if (!reusable) co_return;
  }
}

// Waits until the timer fires; while waiting, notices a client that goes
// away. False when it did.
asio::awaitable<bool> FakeUpstream::Impl::wait_watching(tcp::socket& raw, asio::steady_timer& timer,
                                                        bool watch_peer) {
  beast::error_code ec;
  // Taken for TLS, where the wait ends with true whether or not the client is still there.
  if (!watch_peer) {
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    co_return true;
  }
  char c = 0;
  beast::error_code peek_ec;
  // Whichever finishes first cancels the other. Peeking leaves the byte in the socket for the next
  // request read.
  const auto first = co_await (timer.async_wait(asio::redirect_error(asio::use_awaitable, ec)) ||
                               raw.async_receive(asio::buffer(&c, 1), tcp::socket::message_peek,
                                                 asio::redirect_error(asio::use_awaitable, peek_ec)));
  // Index 0 is the timer, whether it ran out or was cancelled by release_held; ec is not looked
  // at.
  if (first.index() == 0) co_return true;
  // Zero bytes without an error means the client closed its side.
  if (peek_ec || std::get<1>(first) == 0) co_return false;
  // The client sent more (a pipelined request): just sit out the wait.
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return true;
}

asio::awaitable<bool> FakeUpstream::Impl::pause(tcp::socket& raw, std::chrono::milliseconds delay, bool watch_peer) {
  if (delay.count() <= 0) co_return true;
  asio::steady_timer timer(raw.get_executor(), delay);
  const bool still_there = co_await wait_watching(raw, timer, watch_peer);
  co_return still_there;
}

asio::awaitable<bool> FakeUpstream::Impl::hold(tcp::socket& raw, bool watch_peer) {
  // This time never comes, so only release_held or a client seen leaving ends the wait. The shared
  // pointer keeps the timer alive for the cancel that release_held posts.
  auto timer = std::make_shared<asio::steady_timer>(raw.get_executor(), asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(mutex);
    held.push_back(timer);
  }
  changed.notify_all();
  const bool still_there = co_await wait_watching(raw, *timer, watch_peer);
  {
    std::lock_guard lock(mutex);
    // Finds nothing after release_held, which has emptied the list; needed when the client left.
    std::erase(held, timer);
  }
  changed.notify_all();
  co_return still_there;
}

template <class Stream>
asio::awaitable<bool> FakeUpstream::Impl::send(Stream& stream, tcp::socket& raw, FakeReply& reply,
                                               bool head_request, bool keep_alive) {
  constexpr bool plain = std::is_same_v<Stream, tcp::socket>;
  beast::error_code ec;
  const bool waited = co_await pause(raw, reply.head_delay, plain);
  bool held_through = true;
  if (reply.hold_head) held_through = co_await hold(raw, plain);
  if (!waited || !held_through) {
    note(&Impl::abandoned);
    co_return false;
  }

  const bool until_close = reply.framing == FakeReply::Framing::UntilClose;
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", reply.status, reason_of(reply.status));
  for (const auto& [name, value] : reply.headers) head += fmt::format("{}: {}\r\n", name, value);
  // A content-length set by the handler goes out as it is, even if it differs from the body. The
  // sum covers only bytes, so a part with make needs another framing or a header of its own.
  if (reply.framing == FakeReply::Framing::ContentLength && !has_header(reply.headers, "content-length")) {
    std::size_t length = 0;
    for (const auto& part : reply.body) length += part.bytes.size();
    head += fmt::format("content-length: {}\r\n", length);
  } else if (reply.framing == FakeReply::Framing::Chunked) {
    head += "transfer-encoding: chunked\r\n";
  }
  if (until_close || !keep_alive) head += "connection: close\r\n";
  head += "\r\n";
  co_await asio::async_write(stream, asio::buffer(head), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) {
    note(&Impl::abandoned);
    co_return false;
  }

  // HTTP allows no body in these cases; a HEAD reply still carries the content-length of the body
  // it leaves out.
  const bool has_body = !head_request && reply.status != 204 && reply.status != 304;
  for (auto& part : reply.body) {
    if (!has_body) break;
    const bool still_there = part.hold ? co_await hold(raw, plain) : co_await pause(raw, part.delay, plain);
    if (!still_there) {
      note(&Impl::abandoned);
      co_return false;
    }
    // make runs only now, after the part's wait, so its bytes can depend on what happened
    // meanwhile.
    std::string bytes = part.make ? part.make() : std::move(part.bytes);
    // An empty chunk would read "0" and two line ends, the mark that closes a chunked body.
    if (bytes.empty()) continue;
    // Sizes are in hex: 26 bytes go out after "1a".
    if (reply.framing == FakeReply::Framing::Chunked) bytes = fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes);
    co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      note(&Impl::abandoned);
      co_return false;
    }
  }
  if (reply.reset_after_body) {
    // Lingering for zero seconds makes close send a reset instead of an orderly end. Such a reply
    // counts as neither completed nor abandoned.
    raw.set_option(asio::socket_base::linger(true, 0), ec);
    raw.close(ec);
    co_return false;
  }
  if (has_body && reply.framing == FakeReply::Framing::Chunked) {
    co_await asio::async_write(stream, asio::buffer(std::string_view("0\r\n\r\n")),
                               asio::redirect_error(asio::use_awaitable, ec));
  }
  if (ec) {
    note(&Impl::abandoned);
    co_return false;
  }
  note(&Impl::completed);
  // For UntilClose the end of the stream is what ends the body. False makes serve return, which
  // closes the socket.
  if (until_close || !keep_alive) {
    raw.shutdown(tcp::socket::shutdown_send, ec);
    co_return false;
  }
  co_return true;
}

FakeUpstream::FakeUpstream() : FakeUpstream(Options{}) {}
FakeUpstream::FakeUpstream(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
FakeUpstream::~FakeUpstream() = default;

std::uint16_t FakeUpstream::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeUpstream::base_url() const {
  return fmt::format("{}://127.0.0.1:{}", impl_->options.tls ? "https" : "http", port());
}

void FakeUpstream::set_handler(Handler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void FakeUpstream::reply_always(FakeReply reply) {
  // Each request gets a copy, since send moves the bytes out of its reply.
  set_handler([reply = std::move(reply)](const FakeRequest&) { return reply; });
}

std::vector<FakeRequest> FakeUpstream::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Stays empty when record_requests is off, while request_count goes on.
  return impl_->requests;
}

std::size_t FakeUpstream::request_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->request_count;
}

std::size_t FakeUpstream::held() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->held.size();
}

void FakeUpstream::release_held() {
  std::vector<std::shared_ptr<asio::steady_timer>> timers;
  {
    std::lock_guard lock(impl_->mutex);
    timers.swap(impl_->held);
  }
  // Timers are not thread-safe, so each is cancelled on its connection's strand, not on the
  // caller's thread.
  for (auto& timer : timers) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
}

std::size_t FakeUpstream::accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

std::size_t FakeUpstream::abandoned() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->abandoned;
}

std::size_t FakeUpstream::completed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->completed;
}

bool FakeUpstream::wait_until(const std::function<bool(const FakeUpstream&)>& condition,
                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(impl_->mutex);
  for (;;) {
    // The condition calls accessors that take the mutex, so it must run unlocked. A change made in
    // that gap can go unnoticed by the wait, which is why each wait lasts at most 20 ms.
    lock.unlock();
    if (condition(*this)) return true;
    lock.lock();
    if (impl_->changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                               std::chrono::milliseconds(20))) ==
            std::cv_status::timeout &&
        std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
  }
}

}  // namespace vorn::testkit
