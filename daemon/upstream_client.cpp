/*
 * Sends HTTP requests through libcurl's multi interface and reports each answer to an exchange as
 * a head, body pieces and an end. `start` configures an easy handle on the caller's thread, then
 * defers the transfer to the engine's strand, where it is added and driven. libcurl's callbacks
 * register sockets with the poller and arm the timer; when either fires, the strand tells libcurl
 * and then collects finished transfers. Sessions cancel or resume a transfer by its id through a
 * mailbox that holds the engine weakly.
 */
#include "daemon/upstream_client.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/platform/env.hpp"
#include "core/platform/readiness_poller.hpp"
#include "daemon/curl_handles.hpp"
#include "daemon/upstream_head_parser.hpp"

namespace vorn::daemon {
namespace {

using Clock = std::chrono::steady_clock;

// One request in flight: the easy handle with everything its options point
// at. Lives on the client thread from the moment it is added.
struct Transfer {
  CurlEasy easy;
  CurlSlist headers;
  // libcurl keeps a pointer to the body, not a copy, so the request must stay here unchanged while
  // the transfer runs.
  UpstreamRequest request;
  std::shared_ptr<UpstreamExchange> exchange;
  UpstreamHeadParser head;
  // Starts zeroed: an empty first byte tells `finish` that libcurl wrote no message of its own.
  std::array<char, CURL_ERROR_SIZE> error{};
};

// Only `text` is folded, so `prefix` must already be lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    // With equal lengths the prefix test is a test for the whole name; `name` must be lower case.
    if (h.name.size() == name.size() && starts_with_ignoring_case(h.name, name)) return true;
  }
  return false;
}

// libcurl reads lower-case http_proxy only (a CGI precaution that does not
// apply here), so the upper-case variable is passed on by hand.
std::optional<std::string> uppercase_http_proxy_for(std::string_view url) {
  if (!starts_with_ignoring_case(url, "http://")) return std::nullopt;
  if (core::platform::env_var("http_proxy")) return std::nullopt;
  return core::platform::env_var_nonempty("HTTP_PROXY");
}

// libcurl calls this once for each complete header line. The parser yields a head only at some of
// them, and returning anything but `n` would abort the transfer.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (auto head = t->head.feed(std::string_view(data, n))) t->exchange->on_head(std::move(*head));
  return n;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Body bytes can come before the parser considers the head complete; what it has is handed over
  // first, so the exchange gets a head ahead of the body.
  if (!t->head.complete()) {
    if (auto head = t->head.take_partial()) t->exchange->on_head(std::move(*head));
  }
  // The pause value tells libcurl that none of these bytes were taken. It keeps them and offers
  // them again after `resume`.
  return t->exchange->on_body(std::string_view(data, n)) ? n : CURL_WRITEFUNC_PAUSE;
}

void set_method_and_body(CURL* easy, const UpstreamRequest& r, CurlSlist& headers) {
  const std::string& m = r.method;
  // NOBODY makes libcurl expect no body after the head; with only the method name changed it would
  // wait for one.
  if (m == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  // An empty POST, PUT or PATCH still sets the body options and so announces a length of 0, while
  // a DELETE with an empty body returns early without them.
  const bool sends_body = m == "POST" || m == "PUT" || m == "PATCH" || !r.body.empty();
  if (m != "GET" && m != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m.c_str());
  if (!sends_body) return;
  // The explicit size lets the body contain zero bytes; without it libcurl would measure the data
  // as a C string.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body.data());
  // libcurl would otherwise add a form content type of its own.
  if (!has_header(r.headers, "content-type")) append_line(headers, "Content-Type:");
}

// A header "X-A" with value "1" becomes "X-A: 1", and with an empty value "X-A;". A plain "X-A:"
// would instead tell libcurl to leave the header out.
CurlSlist build_header_lines(const UpstreamRequest& r) {
  CurlSlist list;
  std::string line;
  for (const auto& h : r.headers) {
    line.assign(h.name);
    // "Name;" is libcurl's way to send a header with an empty value.
    if (h.value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += h.value;
    }
    append_line(list, line.c_str());
  }
  // The body is always sent whole; waiting for "100 Continue" only adds delay.
  append_line(list, "Expect:");
  return list;
}

}  // namespace

// Runs libcurl's multi interface on a strand of the caller's I/O context, so
// a request and its answer move between the tool's connection and the
// upstream's without crossing to another thread. libcurl wants level-
// triggered readiness; the engine keeps its sockets in a readiness poller of
// its own and has the I/O context watch only that poller's descriptor.
class UpstreamClient::Engine : public std::enable_shared_from_this<Engine> {
 public:
  static core::Result<std::shared_ptr<Engine>> create(boost::asio::any_io_executor io, UpstreamClientOptions options);
  ~Engine();

  std::shared_ptr<UpstreamExchange> start(UpstreamRequest request, boost::asio::any_io_executor executor);
  // Ends every transfer and stops watching, on the strand; the engine goes
  // once the last pending operation has let go of it.
  void shut_down() {
    boost::asio::dispatch(strand_, [self = shared_from_this()] { self->close(); });
  }

 private:
  // How sessions reach a running transfer; outlives the engine.
  class Mailbox : public UpstreamMailbox {
   public:
    // Weak, because the engine owns the mailbox and each exchange is given it too; a strong
    // pointer back would keep the engine alive forever.
    explicit Mailbox(std::weak_ptr<Engine> engine) : engine_(std::move(engine)) {}
    void cancel(std::uint64_t id) override {
      // The posted work holds the engine, so it cannot go away between this call and the drop on
      // the strand. With the engine already gone the call does nothing.
      if (auto e = engine_.lock()) boost::asio::dispatch(e->strand_, [e, id] { e->drop(id); });
    }
    void resume(std::uint64_t id) override {
      if (auto e = engine_.lock()) boost::asio::dispatch(e->strand_, [e, id] { e->resume(id); });
    }

   private:
    std::weak_ptr<Engine> engine_;
  };

  Engine(boost::asio::any_io_executor io, UpstreamClientOptions options, CurlMulti multi,
         core::platform::ReadinessPoller poller);

  void close();
  void add(std::unique_ptr<Transfer> transfer);
  void drop(std::uint64_t id);
  void resume(std::uint64_t id);
  void finish(CURL* easy, CURLcode result);
  void collect_finished();
  void socket_action(curl_socket_t fd, int events);
  void watch_poller();
  void drain_ready();
  void on_timeout();
  CurlEasy configured_easy(UpstreamRequest& request, Transfer& transfer);
  CurlEasy take_pooled_easy();
  void return_easy(CurlEasy easy);

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_user);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);

  const UpstreamClientOptions options_;
  boost::asio::strand<boost::asio::any_io_executor> strand_;
  CurlMulti multi_;
  // Must be declared before `poller_watch_`, which is constructed from this poller's descriptor.
  core::platform::ReadinessPoller poller_;
  boost::asio::posix::stream_descriptor poller_watch_;
  boost::asio::steady_timer timer_;
  std::shared_ptr<Mailbox> mailbox_;
  std::atomic<std::uint64_t> next_id_{1};

  // On the strand only.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
  // True while a wait on the poller's descriptor is outstanding, so that a second one is not
  // started beside it.
  bool watching_ = false;
  // Set once by `close` and never cleared; from then on new transfers are refused, and neither the
  // wait nor the timer is armed again.
  bool closed_ = false;

  // The pool needs a lock although the rest is bound to the strand: `start` takes handles on the
  // caller's thread while finished transfers return them on the strand.
  std::mutex pool_mutex_;
  std::vector<CurlEasy> pool_;
};

UpstreamClient::Engine::Engine(boost::asio::any_io_executor io, UpstreamClientOptions options, CurlMulti multi,
                               core::platform::ReadinessPoller poller)
    : options_(std::move(options)),
      strand_(boost::asio::make_strand(io)),
      multi_(std::move(multi)),
      poller_(std::move(poller)),
      poller_watch_(strand_, poller_.native_handle()),
      timer_(strand_) {}

core::Result<std::shared_ptr<UpstreamClient::Engine>> UpstreamClient::Engine::create(boost::asio::any_io_executor io,
                                                                                       UpstreamClientOptions options) {
  static std::once_flag global_init;
  // Static like the flag, so each later call sees the result of the one initialisation, including
  // its failure.
  static CURLcode init_result = CURLE_OK;
  std::call_once(global_init, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK) return core::fail(core::CoreError::other(curl_easy_strerror(init_result)));

  CurlMulti multi(curl_multi_init());
  if (!multi) return core::fail(core::CoreError::other("cannot create the HTTP client"));
  auto poller = core::platform::ReadinessPoller::create();
  if (!poller) return core::fail(poller.error());

  std::shared_ptr<Engine> engine(new Engine(std::move(io), std::move(options), std::move(multi), std::move(*poller)));
  CURLM* m = engine->multi_.get();
  curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
  // A raw pointer is enough: the engine owns the multi handle, so the callbacks cannot outlast it.
  curl_multi_setopt(m, CURLMOPT_SOCKETDATA, engine.get());
  curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
  curl_multi_setopt(m, CURLMOPT_TIMERDATA, engine.get());
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 128L);
  // Made after the constructor, since a weak pointer to the engine needs the shared pointer that
  // now owns it.
  engine->mailbox_ = std::make_shared<Mailbox>(engine);
  return engine;
}

// Pending strand work and the descriptor wait hold the engine, so this runs only after they have
// let go. Transfers still in the map, when `close` never ran, get their end here. The multi handle
// is reset by hand because member order would destroy it after the poller its socket callback
// uses.
UpstreamClient::Engine::~Engine() {
  for (auto& [id, t] : transfers_) {
    curl_multi_remove_handle(multi_.get(), t->easy.get());
    t->exchange->on_end("the HTTP client shut down");
  }
  transfers_.clear();
  // Closing the pooled connections reports to the poller, so before it goes;
  // the poller owns the descriptor the I/O context watched.
  multi_.reset();
  poller_watch_.release();
}

void UpstreamClient::Engine::close() {
  // Set first, because removing handles below can make libcurl call `on_timer`, which then returns
  // without arming anything.
  closed_ = true;
  timer_.cancel();
  boost::system::error_code ignored;
  // The cancelled wait completes with an error, and its handler then drops its hold on the engine.
  poller_watch_.cancel(ignored);
  for (auto& [id, t] : transfers_) {
    curl_multi_remove_handle(multi_.get(), t->easy.get());
    t->exchange->on_end("the HTTP client shut down");
  }
  transfers_.clear();
}

CurlEasy UpstreamClient::Engine::take_pooled_easy() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      CurlEasy easy = std::move(pool_.back());
      pool_.pop_back();
      // Clears the previous request's options, among them pointers into a transfer that no longer
      // exists.
      curl_easy_reset(easy.get());
      return easy;
    }
  }
  return CurlEasy(curl_easy_init());
}

void UpstreamClient::Engine::return_easy(CurlEasy easy) {
  std::lock_guard lock(pool_mutex_);
  // With 64 handles already kept, a further one is freed when the parameter goes out of scope.
  if (pool_.size() < 64) pool_.push_back(std::move(easy));
}

CurlEasy UpstreamClient::Engine::configured_easy(UpstreamRequest& request, Transfer& t) {
  CurlEasy easy = take_pooled_easy();
  if (!easy) return easy;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // Lets `finish` get from the easy handle back to its transfer. The address stays valid because
  // the transfer is on the heap and only its unique pointer is moved.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error.data());
  // Keeps libcurl from using signals for timeouts, which would be unsafe in a process with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // A request that began on https may be redirected to https only, so a redirect cannot move it to
  // plain text; one that began on http may go to either.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, starts_with_ignoring_case(request.url, "https://") ? "https" : "http,https");
  // Sends the path as given; libcurl would otherwise fold "/a/../b" into "/b".
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // One connection per stream, so pausing a slow reader's stream pushes
  // back on that stream alone.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // For libcurl a total timeout of 0 means no limit, while a connect timeout of 0 means its own
  // default.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout.count()));
  // Keeps a proxy's reply to CONNECT away from `on_header_line`, where it would be parsed as if it
  // were the upstream's head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options_.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file->c_str());
  // `proxy` lives only for this statement, which is enough because libcurl copies string options;
  // the body set further down is the exception.
  if (auto proxy = uppercase_http_proxy_for(request.url)) curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  // The list is built first, may gain a line in the next call, and is handed over last. libcurl
  // keeps the pointer and not a copy, so the list stays in the transfer.
  t.headers = build_header_lines(request);
  set_method_and_body(e, request, t.headers);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());
  return easy;
}

std::shared_ptr<UpstreamExchange> UpstreamClient::Engine::start(UpstreamRequest request,
                                                                boost::asio::any_io_executor executor) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto exchange = std::make_shared<UpstreamExchange>(std::move(executor), mailbox_, id);
  auto t = std::make_unique<Transfer>();
  // Moved into the transfer before configuring, so that the options point at the request's final
  // place.
  t->request = std::move(request);
  t->exchange = exchange;
  t->head = UpstreamHeadParser(options_.follow_redirects);
  // Options are set on the caller's strand; the engine's only moves bytes.
  t->easy = configured_easy(t->request, *t);
  // The failure is reported through the exchange, which is returned as usual, so the caller has
  // one path for errors.
  if (!t->easy) {
    exchange->on_end("cannot create an HTTP transfer");
    return exchange;
  }
  // A continuation: the caller is about to wait, so the transfer starts on
  // this thread as soon as it does.
  boost::asio::defer(strand_, [self = shared_from_this(), t = std::move(t)]() mutable { self->add(std::move(t)); });
  return exchange;
}

void UpstreamClient::Engine::add(std::unique_ptr<Transfer> t) {
  // The engine may have closed between the deferral in `start` and this call.
  if (closed_) {
    t->exchange->on_end("the HTTP client shut down");
    return;
  }
  const std::uint64_t id = t->exchange->id();
  // Adding makes libcurl ask for a timer, and that drives the first step. `on_timer` never runs
  // libcurl directly, so the transfer is in the map below before it can finish.
  const CURLMcode rc = curl_multi_add_handle(multi_.get(), t->easy.get());
  if (rc != CURLM_OK) {
    t->exchange->on_end(curl_multi_strerror(rc));
    return_easy(std::move(t->easy));
    return;
  }
  transfers_.emplace(id, std::move(t));
}

// Used for a session's cancel, so the exchange is not told of an end. An id that is no longer in
// the map, such as that of a finished transfer, is ignored.
void UpstreamClient::Engine::drop(std::uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  // Removing an unfinished transfer closes its connection at once.
  curl_multi_remove_handle(multi_.get(), t->easy.get());
  return_easy(std::move(t->easy));
}

void UpstreamClient::Engine::resume(std::uint64_t id) {
  if (auto it = transfers_.find(id); it != transfers_.end()) {
    // Unpausing can deliver the held-back bytes from inside this call, and `on_body_bytes` may
    // pause the transfer again.
    curl_easy_pause(it->second->easy.get(), CURLPAUSE_CONT);
    collect_finished();
  }
}

void UpstreamClient::Engine::socket_action(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), fd, events, &running);
}

// Keeps one wait on the poller's descriptor armed. The wait is armed before
// the poller is drained, so readiness that comes after the drain finds it.
void UpstreamClient::Engine::watch_poller() {
  if (watching_ || closed_) return;
  watching_ = true;
  poller_watch_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                           boost::asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code ec) {
                             // Cleared before anything else, or `watch_poller` below would return
                             // without arming the next wait.
                             self->watching_ = false;
                             if (ec || self->closed_) return;
                             self->watch_poller();
                             self->drain_ready();
                           }));
}

void UpstreamClient::Engine::drain_ready() {
  std::array<core::platform::ReadinessPoller::Event, 64> events;
  for (;;) {
    // A zero timeout only asks what is ready now and never blocks the strand. With 100 sockets
    // ready, the first round takes at most 64 and the loop returns for the rest until a round
    // finds none.
    const std::size_t n = poller_.wait(events, std::chrono::milliseconds(0));
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      const auto& ev = events[i];
      int bits = 0;
      if (ev.readable) bits |= CURL_CSELECT_IN;
      if (ev.writable) bits |= CURL_CSELECT_OUT;
      if (ev.failed) bits |= CURL_CSELECT_ERR;
      socket_action(ev.fd, bits);
    }
    collect_finished();
  }
}

void UpstreamClient::Engine::on_timeout() {
  if (closed_) return;
  // This special descriptor tells libcurl that its timer has expired, so it can start transfers
  // and check timeouts.
  socket_action(CURL_SOCKET_TIMEOUT, 0);
  collect_finished();
}

void UpstreamClient::Engine::collect_finished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
    // The handle and result are passed as values, because `finish` removes the handle and the
    // message is not valid after that.
    if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
  }
}

void UpstreamClient::Engine::finish(CURL* easy, CURLcode result) {
  Transfer* raw = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
  if (!raw) return;
  const std::uint64_t id = raw->exchange->id();
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  // Taken out of the map first, so a later cancel or resume for this id finds nothing, while `t`
  // keeps the buffers alive to the end of the function.
  std::unique_ptr<Transfer> t = std::move(it->second);
  transfers_.erase(it);
  curl_multi_remove_handle(multi_.get(), easy);

  std::string error;
  if (result != CURLE_OK) {
    // libcurl's own message is preferred since it has the details; the general text for the code
    // is used when the buffer is empty.
    error = t->error[0] != '\0' ? std::string(t->error.data()) : std::string(curl_easy_strerror(result));
  } else if (!t->head.complete()) {
    // A transfer can succeed without a complete head. What was parsed is then delivered as the
    // head, and only when there is nothing does the success become an error.
    if (auto head = t->head.take_partial()) {
      t->exchange->on_head(std::move(*head));
    } else {
      error = "the upstream sent no answer";
    }
  }
  // The string is empty when the transfer succeeded and a head was delivered.
  t->exchange->on_end(std::move(error));
  return_easy(std::move(t->easy));
}

// libcurl calls this when its interest in a socket changes. Removal must reach the poller, as the
// descriptor number may be reused by a later connection.
int UpstreamClient::Engine::on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
  auto* self = static_cast<Engine*>(user);
  if (what == CURL_POLL_REMOVE) {
    self->poller_.forget(fd);
    return 0;
  }
  const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
  const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
  // Returning -1 tells libcurl that the callback failed, instead of leaving a transfer waiting on
  // a socket nobody watches.
  if (!self->poller_.watch(fd, read, write)) return -1;
  self->watch_poller();
  return 0;
}

int UpstreamClient::Engine::on_timer(CURLM*, long timeout_ms, void* user) {
  auto* self = static_cast<Engine*>(user);
  if (self->closed_) return 0;
  if (timeout_ms < 0) {
    self->timer_.cancel();
    return 0;
  }
  // Holds the engine weakly, so a long timeout does not delay its destruction. A cancelled or
  // replaced wait arrives with an error and is ignored.
  auto fire = [weak = self->weak_from_this()](boost::system::error_code ec) {
    if (ec) return;
    if (auto e = weak.lock()) e->on_timeout();
  };
  if (timeout_ms == 0) {
    // libcurl must not be re-entered from its own callback.
    self->timer_.cancel();
    boost::asio::defer(self->strand_, [fire] { fire({}); });
  } else {
    // libcurl has one timer per multi handle, so a new value replaces the old; setting the expiry
    // cancels the wait still pending.
    self->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    self->timer_.async_wait(boost::asio::bind_executor(self->strand_, fire));
  }
  return 0;
}

core::Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(boost::asio::any_io_executor io,
                                                                     UpstreamClientOptions options) {
  auto engine = Engine::create(std::move(io), std::move(options));
  if (!engine) return core::fail(engine.error());
  return std::shared_ptr<UpstreamClient>(new UpstreamClient(std::move(*engine)));
}

UpstreamClient::UpstreamClient(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

UpstreamClient::~UpstreamClient() {
  // The engine closes on its strand, possibly after this destructor has returned; transfers still
  // running then are ended with an error.
  engine_->shut_down();
}

std::shared_ptr<UpstreamExchange> UpstreamClient::start(UpstreamRequest request,
                                                        boost::asio::any_io_executor session_executor) {
  return engine_->start(std::move(request), std::move(session_executor));
}

}  // namespace vorn::daemon
