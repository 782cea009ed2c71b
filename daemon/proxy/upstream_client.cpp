#include "daemon/proxy/upstream_client.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/ascii.hpp"
#include "core/curl_handles.hpp"
#include "core/platform/proxy_env.hpp"
#include "core/platform/socket_identity.hpp"
#include "core/platform/socket_open.hpp"
#include "core/platform/socket_readiness.hpp"
#include "core/platform/unique_fd.hpp"
#include "daemon/http/descriptor_shortage.hpp"
#include "daemon/proxy/deadline_sweeper.hpp"
#include "daemon/proxy/direct_engine.hpp"
#include "daemon/proxy/forwarding_rules.hpp"
#include "daemon/proxy/upstream_head_parser.hpp"
#include "daemon/proxy/upstream_url.hpp"

namespace vorn::daemon {
namespace {

using core::append_line;
using core::CurlEasy;
using core::CurlMulti;
using core::CurlSlist;

using Clock = std::chrono::steady_clock;

// Exchanges with reports not yet delivered to their sessions.
using Reports = std::vector<std::shared_ptr<UpstreamExchange>>;

}  // namespace

// One request in flight: the easy handle with everything its options point
// at. Belongs to the engine from the moment it is added. Not in the
// anonymous namespace: the engine, a class of the program, holds it.
struct CurlTransfer {
  CurlEasy easy;
  CurlSlist headers;
  // The same without the credentials, for a hop to another origin; made at
  // the first such hop.
  CurlSlist headers_elsewhere;
  UpstreamRequest request;
  std::shared_ptr<UpstreamExchange> exchange;
  UpstreamHeadParser head;
  Reports* reports = nullptr;  // the engine's
  DeadlineSweeper* sweeper = nullptr;  // the engine's
  std::chrono::milliseconds read_timeout{};
  std::array<char, CURL_ERROR_SIZE> error{};
  // The body as libcurl reads it.
  std::size_t body_read = 0;
  // What the resend rule looks at when libcurl is about to send the request
  // again: since the last try began (libcurl's pre-request call), did any
  // of it go out, did any answer come?
  bool tried = false;
  long request_size_at_try = 0;  // libcurl's count of request bytes sent, then
  bool body_handed_out = false;
  bool answer_began = false;
  bool resend_refused = false;
  bool switched_protocols = false;
  bool no_descriptors = false;  // no descriptor was left for a connection
  std::uint64_t received = 0;  // body bytes handed over
  // When the read limit strikes; none before the request goes and while the
  // tool holds the answer back.
  Clock::time_point deadline = Clock::time_point::max();

  void report_head(UpstreamHead h) {
    exchange->on_head(std::move(h));
    reports->push_back(exchange);
  }
  // The upstream has moved: the read limit counts from now.
  void read_on() {
    deadline = Clock::now() + read_timeout;
    sweeper->sweep_by(deadline);
  }
  // The try that heard nothing; libcurl tries again only after a reused
  // connection failed.
  FailedTry failed_try() const {
    long sent = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_REQUEST_SIZE, &sent);
    return FailedTry{true, sent > request_size_at_try || body_handed_out, answer_began};
  }
  bool sends_again() const { return tried && !answer_began; }
};

namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return core::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (h.name.size() == name.size() && starts_with_ignoring_case(h.name, name)) return true;
  }
  return false;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) t->answer_began = true;
  t->read_on();
  if (auto head = t->head.feed(line)) {
    if (is_refused_answer(head->status)) {
      // Ends the transfer, and its connection with it.
      t->switched_protocols = true;
      return 0;
    }
    t->report_head(std::move(*head));
  }
  return n;
}

size_t on_body_wanted(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  const std::string_view rest = std::string_view(t->request.body).substr(t->body_read);
  const size_t n = std::min(size * count, rest.size());
  std::memcpy(data, rest.data(), n);
  t->body_read += n;
  t->body_handed_out = t->body_handed_out || n > 0;
  t->read_on();
  return n;
}

// libcurl rewinds the body to send it again: after a redirect that keeps
// it, where an answer came, or to retry on a new connection a request whose
// reused one closed without an answer, which the resend rule decides.
int on_body_rewind(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<CurlTransfer*>(user);
  if (t->sends_again() && !may_send_again(t->failed_try())) {
    t->resend_refused = true;
    return CURL_SEEKFUNC_FAIL;
  }
  if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > t->request.body.size()) {
    return CURL_SEEKFUNC_FAIL;
  }
  t->body_read = static_cast<std::size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// Opens a connection's socket as libcurl would, noting a failure for want
// of a descriptor, which libcurl tells only as a failure to connect.
curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto fd = core::platform::open_socket(address->family, address->socktype, address->protocol);
  if (fd) return *fd;
  if (user && is_descriptor_shortage(fd.error())) static_cast<CurlTransfer*>(user)->no_descriptors = true;
  return CURL_SOCKET_BAD;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<CurlTransfer*>(user);
  const size_t n = size * count;
  if (!t->head.complete()) {
    if (auto head = t->head.take_partial()) t->report_head(std::move(*head));
  }
  if (!t->exchange->on_body(std::string_view(data, n))) {
    // The tool holds the answer back; the upstream is not waited for.
    t->deadline = Clock::time_point::max();
    return CURL_WRITEFUNC_PAUSE;
  }
  t->received += n;
  t->read_on();
  t->reports->push_back(t->exchange);
  return n;
}

// "scheme://host:port" of a URL as libcurl reads it, lower-case.
std::optional<std::string> origin_of(const char* url) {
  core::CurlUrl u(curl_url());
  if (!u || !url || curl_url_set(u.get(), CURLUPART_URL, url, 0) != CURLUE_OK) return std::nullopt;
  std::string origin;
  for (const auto& [part, flags, after] : {std::tuple{CURLUPART_SCHEME, 0u, "://"}, std::tuple{CURLUPART_HOST, 0u, ":"},
                                          std::tuple{CURLUPART_PORT, unsigned{CURLU_DEFAULT_PORT}, ""}}) {
    char* text = nullptr;
    if (curl_url_get(u.get(), part, &text, flags) != CURLUE_OK) return std::nullopt;
    origin += text;
    origin += after;
    curl_free(text);
  }
  return core::ascii_lower(origin);
}

// The header lines of `lines` but those that carry a credential.
CurlSlist without_credentials(const curl_slist* lines) {
  CurlSlist kept;
  for (const curl_slist* l = lines; l; l = l->next) {
    const std::string_view line(l->data);
    const std::string_view name = line.substr(0, line.find_first_of(":;"));
    if (!is_credential_header(name)) append_line(kept, l->data);
  }
  return kept;
}

// Called before each try of the request, on a connection that is ready
// for it: the first, one after each redirect, and one before libcurl sends
// the request again after a try that heard nothing.
int on_try(void* user, char*, char*, int, int) {
  auto* t = static_cast<CurlTransfer*>(user);
  CURL* easy = t->easy.get();
  if (t->sends_again() && !may_send_again(t->failed_try())) {
    t->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (t->tried && t->answer_began) {
    // A hop of a redirect: credentials go only to the origin first asked.
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    const auto here = origin_of(url);
    const bool home = here && here == origin_of(t->request.url.c_str());
    if (!home && !t->headers_elsewhere) t->headers_elsewhere = without_credentials(t->headers.get());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, home ? t->headers.get() : t->headers_elsewhere.get());
  }
  t->tried = true;
  t->answer_began = false;
  t->body_handed_out = false;
  curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &t->request_size_at_try);
  t->read_on();
  return CURL_PREREQFUNC_OK;
}

// A pooled handle keeps the options of its previous request, so every option
// that decides the method and body is set each time: the body first (giving
// one makes a POST, read through `on_body_wanted`), then the method.
void set_method_and_body(CURL* easy, const UpstreamRequest& r, CurlSlist& headers) {
  const std::string& m = r.method;
  const bool sends_body = m != "HEAD" && (m == "POST" || m == "PUT" || m == "PATCH" || !r.body.empty());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sends_body ? r.body.size() : -1));
  curl_easy_setopt(easy, sends_body ? CURLOPT_POST : CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOBODY, m == "HEAD" ? 1L : 0L);
  // A GET with a body stays a GET.
  const bool custom = m != "POST" && m != "HEAD" && (m != "GET" || sends_body);
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, custom ? m.c_str() : nullptr);
  // libcurl would otherwise add a form content type of its own.
  if (sends_body && !has_header(r.headers, "content-type")) append_line(headers, "Content-Type:");
}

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

// Runs libcurl's multi interface on one serial executor: a strand, or the
// I/O context of a worker run by one thread. The executor's reactor watches
// libcurl's sockets directly; a wait is re-armed only while libcurl still
// wants that direction, and libcurl's timer is one steady timer.
class UpstreamClient::Engine : public std::enable_shared_from_this<Engine> {
 public:
  // `on_its_own_thread`: `serial` is a context run by one thread, so a
  // session of that context calls in from the engine's own thread.
  static core::Result<std::shared_ptr<Engine>> create(boost::asio::any_io_executor serial, bool on_its_own_thread,
                                                      UpstreamClientOptions options);
  ~Engine();

  const boost::asio::execution_context* context() const { return context_; }
  std::shared_ptr<UpstreamExchange> start(UpstreamRequest request, boost::asio::any_io_executor executor,
                                          bool caller_on_engine_thread);
  // Ends every transfer and stops watching, on the engine's executor; the
  // engine goes once the last pending operation has let go of it.
  void shut_down() {
    boost::asio::dispatch(executor_, [self = shared_from_this()] { self->close(); });
  }

 private:
  // How sessions reach a running transfer; outlives the engine.
  class Mailbox : public UpstreamMailbox {
   public:
    explicit Mailbox(std::weak_ptr<Engine> engine) : engine_(std::move(engine)) {}
    void cancel(std::uint64_t id) override {
      if (auto e = engine_.lock()) boost::asio::dispatch(e->executor_, [e, id] { e->drop(id); });
    }
    void resume(std::uint64_t id) override {
      if (auto e = engine_.lock()) boost::asio::dispatch(e->executor_, [e, id] { e->resume(id); });
    }

   private:
    std::weak_ptr<Engine> engine_;
  };

  // One socket libcurl asked to watch, shared with the waits armed on it:
  // they may complete after libcurl has let go of the socket.
  struct SocketWatch {
    SocketWatch(const boost::asio::any_io_executor& executor, curl_socket_t fd) : descriptor(executor), fd(fd) {}
    boost::asio::posix::stream_descriptor descriptor;
    curl_socket_t fd;
    bool want_read = false;
    bool want_write = false;
    bool reading = false;  // a read wait is armed
    bool writing = false;
    bool gone = false;  // libcurl let go of the socket; the descriptor is released
    // A connection's socket: libcurl closes a connection through the
    // engine, so its watch stays registered while the connection waits in
    // the pool. An attempt given up before it connected libcurl closes
    // itself, unannounced; `identity` tells when that happened.
    bool kept = false;
    std::optional<core::platform::SocketIdentity> identity;
    // The reactor watches for writability from the first write wait on.
    bool write_registered = false;
    // A connection's socket waiting in libcurl's pool, until libcurl asks
    // to watch it again.
    bool idle = false;
  };

  using Clock = std::chrono::steady_clock;

  Engine(boost::asio::any_io_executor serial, bool on_its_own_thread, UpstreamClientOptions options, CurlMulti multi);

  void close();
  void end(CurlTransfer& transfer, std::string error, bool no_descriptors = false);
  void deliver_reports();
  void deliver_reports_later();
  void add(std::unique_ptr<CurlTransfer> transfer);
  void drop(std::uint64_t id);
  void resume(std::uint64_t id);
  void finish(CURL* easy, CURLcode result);
  void collect_finished();
  void socket_action(curl_socket_t fd, int events);

  int watch_socket(curl_socket_t fd, int what);
  std::shared_ptr<SocketWatch> new_watch(curl_socket_t fd);
  void keep_socket(curl_socket_t fd);
  void forget_socket(curl_socket_t fd);
  void close_socket(curl_socket_t fd);
  void note_idle_connection(CURL* easy);
  void close_spoiled_idle_connections();
  void arm(const std::shared_ptr<SocketWatch>& watch);
  void on_socket_ready(const std::shared_ptr<SocketWatch>& watch, int direction, boost::system::error_code ec);

  void set_timer(long timeout_ms);
  void arm_timer(Clock::time_point deadline);
  void on_timer_due();

  std::optional<Clock::time_point> sweep(Clock::time_point now);
  static std::string body_break_of(const CurlTransfer& t, CURLcode result, std::string said);

  void configure_handle(CURL* easy);
  CurlEasy configured_easy(UpstreamRequest& request, CurlTransfer& transfer);
  CurlEasy take_pooled_easy();
  void return_easy(CurlEasy easy);

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* user, void* socket_user);
  static int on_timer(CURLM* multi, long timeout_ms, void* user);
  static int on_socket_opened(void* user, curl_socket_t fd, curlsocktype purpose);
  static int on_close_socket(void* user, curl_socket_t fd);

  const UpstreamClientOptions options_;
  const boost::asio::any_io_executor executor_;
  const boost::asio::execution_context* const context_;
  const bool on_its_own_thread_;
  CurlMulti multi_;
  boost::asio::steady_timer timer_;
  std::optional<DeadlineSweeper> sweeper_;  // over the read limits; made with the engine
  std::shared_ptr<Mailbox> mailbox_;
  std::atomic<std::uint64_t> next_id_{1};

  // On the executor only.
  std::unordered_map<std::uint64_t, std::unique_ptr<CurlTransfer>> transfers_;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  // When libcurl wants its time-outs looked at; none: it wants no timer.
  std::optional<Clock::time_point> timer_wanted_;
  // The deadline the steady timer waits for; it may be earlier than the
  // wanted one (libcurl moved it later), never later.
  std::optional<Clock::time_point> timer_armed_;
  bool timeout_now_posted_ = false;
  Reports reports_;
  bool delivery_posted_ = false;
  bool closed_ = false;

  std::mutex pool_mutex_;
  std::vector<CurlEasy> pool_;
};

UpstreamClient::Engine::Engine(boost::asio::any_io_executor serial, bool on_its_own_thread,
                               UpstreamClientOptions options, CurlMulti multi)
    : options_(std::move(options)),
      executor_(std::move(serial)),
      context_(&boost::asio::query(executor_, boost::asio::execution::context)),
      on_its_own_thread_(on_its_own_thread),
      multi_(std::move(multi)),
      timer_(executor_) {}

core::Result<std::shared_ptr<UpstreamClient::Engine>> UpstreamClient::Engine::create(
    boost::asio::any_io_executor serial, bool on_its_own_thread, UpstreamClientOptions options) {
  static std::once_flag global_init;
  static CURLcode init_result = CURLE_OK;
  std::call_once(global_init, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK) return core::fail(core::CoreError::other(curl_easy_strerror(init_result)));

  CurlMulti multi(curl_multi_init());
  if (!multi) return core::fail(core::CoreError::other("cannot create the HTTP client"));

  std::shared_ptr<Engine> engine(new Engine(std::move(serial), on_its_own_thread, std::move(options), std::move(multi)));
  CURLM* m = engine->multi_.get();
  curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &Engine::on_socket);
  curl_multi_setopt(m, CURLMOPT_SOCKETDATA, engine.get());
  curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &Engine::on_timer);
  curl_multi_setopt(m, CURLMOPT_TIMERDATA, engine.get());
  curl_multi_setopt(m, CURLMOPT_MAXCONNECTS, 128L);
  engine->mailbox_ = std::make_shared<Mailbox>(engine);
  engine->sweeper_.emplace(engine->executor_, [weak = std::weak_ptr<Engine>(engine)](Clock::time_point now) {
    auto self = weak.lock();
    return self ? self->sweep(now) : std::nullopt;
  });
  return engine;
}

UpstreamClient::Engine::~Engine() {
  for (auto& [id, t] : transfers_) {
    curl_multi_remove_handle(multi_.get(), t->easy.get());
    end(*t, "the HTTP client shut down");
  }
  transfers_.clear();
  deliver_reports();
  // Closing the pooled connections closes their sockets through the engine,
  // watches included, so before the watches go.
  multi_.reset();
  for (auto& [fd, watch] : sockets_) {
    watch->gone = true;
    watch->descriptor.release();
  }
}

void UpstreamClient::Engine::close() {
  closed_ = true;
  timer_.cancel();
  sweeper_->stop();
  for (auto& [id, t] : transfers_) {
    curl_multi_remove_handle(multi_.get(), t->easy.get());
    end(*t, "the HTTP client shut down");
  }
  transfers_.clear();
  deliver_reports();
  // Pending waits end now, so nothing keeps the engine past this.
  for (auto& [fd, watch] : sockets_) {
    boost::system::error_code ignored;
    watch->descriptor.cancel(ignored);
  }
}

void UpstreamClient::Engine::end(CurlTransfer& t, std::string error, bool no_descriptors) {
  t.exchange->on_end(std::move(error), no_descriptors);
  reports_.push_back(t.exchange);
}

// Runs waiting sessions right here; only from the engine's own handlers,
// never from a call a session made.
void UpstreamClient::Engine::deliver_reports() {
  while (!reports_.empty()) {
    Reports batch;
    batch.swap(reports_);
    for (const auto& exchange : batch) exchange->deliver();
  }
}

void UpstreamClient::Engine::deliver_reports_later() {
  if (reports_.empty() || std::exchange(delivery_posted_, true)) return;
  boost::asio::defer(executor_, [self = shared_from_this()] {
    self->delivery_posted_ = false;
    self->deliver_reports();
  });
}

// A handle keeps these from transfer to transfer.
void UpstreamClient::Engine::configure_handle(CURL* e) {
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // One connection per stream, so pausing a slow reader's stream pushes
  // back on that stream alone.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // 0: no limit on the whole exchange. The read limit is the engine's own
  // (see `sweep`).
  const auto whole = options_.total_timeout.value_or(std::chrono::milliseconds(0));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(whole.count()));
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(kMaxIdle.count()));
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (options_.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options_.ca_file->c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header_line);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body_bytes);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &on_body_wanted);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &on_body_rewind);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_try);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &Engine::on_socket_opened);
  curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Engine::on_close_socket);
  curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, this);
}

CurlEasy UpstreamClient::Engine::take_pooled_easy() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      CurlEasy easy = std::move(pool_.back());
      pool_.pop_back();
      return easy;
    }
  }
  CurlEasy easy(curl_easy_init());
  if (easy) configure_handle(easy.get());
  return easy;
}

void UpstreamClient::Engine::return_easy(CurlEasy easy) {
  // Nothing of the finished transfer may be reached through the handle.
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_READDATA, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_SEEKDATA, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, nullptr);
  std::lock_guard lock(pool_mutex_);
  if (pool_.size() < 64) pool_.push_back(std::move(easy));
}

// The options of one request; the rest were set when the handle was made.
CurlEasy UpstreamClient::Engine::configured_easy(UpstreamRequest& request, CurlTransfer& t) {
  CurlEasy easy = take_pooled_easy();
  if (!easy) return easy;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error.data());
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_READDATA, &t);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, starts_with_ignoring_case(request.url, "https://") ? "https" : "http,https");
  const auto proxy = core::platform::uppercase_http_proxy_for(request.url);
  curl_easy_setopt(e, CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr);

  t.headers = build_header_lines(request);
  set_method_and_body(e, request, t.headers);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers.get());
  return easy;
}

std::shared_ptr<UpstreamExchange> UpstreamClient::Engine::start(UpstreamRequest request,
                                                                boost::asio::any_io_executor executor,
                                                                bool caller_on_engine_thread) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto exchange = std::make_shared<UpstreamExchange>(std::move(executor), mailbox_, id);
  auto t = std::make_unique<CurlTransfer>();
  t->request = std::move(request);
  t->exchange = exchange;
  t->head = UpstreamHeadParser(options_.follow_redirects);
  t->reports = &reports_;
  t->sweeper = &*sweeper_;
  t->read_timeout = options_.read_timeout;
  // Options are set on the caller's side; the engine only moves bytes.
  t->easy = configured_easy(t->request, *t);
  if (!t->easy) {
    exchange->on_end("cannot create an HTTP transfer");
    exchange->deliver();
    return exchange;
  }
  if (caller_on_engine_thread && on_its_own_thread_) {
    add(std::move(t));
  } else {
    // A continuation: the caller is about to wait.
    boost::asio::defer(executor_, [self = shared_from_this(), t = std::move(t)]() mutable { self->add(std::move(t)); });
  }
  return exchange;
}

// Called from a session's own call: what libcurl reports meanwhile, about
// this transfer or others, reaches the sessions after the caller has gone
// back to waiting.
void UpstreamClient::Engine::add(std::unique_ptr<CurlTransfer> t) {
  if (closed_) {
    end(*t, "the HTTP client shut down");
    deliver_reports_later();
    return;
  }
  const std::uint64_t id = t->exchange->id();
  close_spoiled_idle_connections();
  const CURLMcode rc = curl_multi_add_handle(multi_.get(), t->easy.get());
  if (rc != CURLM_OK) {
    end(*t, curl_multi_strerror(rc));
    return_easy(std::move(t->easy));
    deliver_reports_later();
    return;
  }
  transfers_.emplace(id, std::move(t));
  // Adding asked for a time-out at once: the request goes now rather than
  // after a round through the event loop.
  on_timer_due();
  deliver_reports_later();
}

void UpstreamClient::Engine::drop(std::uint64_t id) {
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  std::unique_ptr<CurlTransfer> t = std::move(it->second);
  transfers_.erase(it);
  // Removing an unfinished transfer closes its connection at once.
  curl_multi_remove_handle(multi_.get(), t->easy.get());
  return_easy(std::move(t->easy));
}

void UpstreamClient::Engine::resume(std::uint64_t id) {
  if (auto it = transfers_.find(id); it != transfers_.end()) {
    // Only this transfer reports here, and its session is the caller.
    it->second->read_on();
    curl_easy_pause(it->second->easy.get(), CURLPAUSE_CONT);
    collect_finished();
    deliver_reports();
  }
}

void UpstreamClient::Engine::socket_action(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_.get(), fd, events, &running);
}

void UpstreamClient::Engine::collect_finished() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &left)) {
    if (msg->msg == CURLMSG_DONE) finish(msg->easy_handle, msg->data.result);
  }
}

void UpstreamClient::Engine::finish(CURL* easy, CURLcode result) {
  CurlTransfer* raw = nullptr;
  curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
  if (!raw) return;
  const std::uint64_t id = raw->exchange->id();
  auto it = transfers_.find(id);
  if (it == transfers_.end()) return;
  std::unique_ptr<CurlTransfer> t = std::move(it->second);
  transfers_.erase(it);
  note_idle_connection(easy);
  curl_multi_remove_handle(multi_.get(), easy);

  std::string error;
  if (t->switched_protocols) {
    error = kSwitchedProtocolsError;
  } else if (t->resend_refused) {
    error = "Empty reply from server";
  } else if (result != CURLE_OK) {
    error = t->error[0] != '\0' ? std::string(t->error.data()) : std::string(curl_easy_strerror(result));
    if (t->head.complete()) error = body_break_of(*t, result, error);
  } else if (!t->head.complete()) {
    if (auto head = t->head.take_partial()) {
      t->report_head(std::move(*head));
    } else {
      error = "the upstream sent no answer";
    }
  }
  end(*t, std::move(error), t->no_descriptors);
  return_easy(std::move(t->easy));
}

// libcurl reports a socket as no longer wanted before it closes it,
// except an attempt it gave up before it connected, which it closes first
// (both within one call on the engine's thread, so nothing this engine
// watches can have taken the number meanwhile). A watch lets go of its
// descriptor then; only a connection still open keeps its watch for the
// pool.
int UpstreamClient::Engine::watch_socket(curl_socket_t fd, int what) {
  auto it = sockets_.find(fd);
  if (what == CURL_POLL_REMOVE) {
    if (it == sockets_.end()) return 0;
    if (!it->second->kept || core::platform::socket_identity(fd) != it->second->identity) {
      forget_socket(fd);
      return 0;
    }
    it->second->want_read = it->second->want_write = false;
    return 0;
  }
  if (it == sockets_.end()) {
    auto watch = new_watch(fd);
    if (!watch) return -1;
    it = sockets_.emplace(fd, std::move(watch)).first;
  }
  const std::shared_ptr<SocketWatch>& watch = it->second;
  watch->idle = false;
  watch->want_read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
  watch->want_write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
  // Once registered for writability, the socket would wake the thread at
  // every acknowledgement the upstream sends; a socket done with writing
  // (a connection once its request has gone) is registered afresh.
  if (!watch->want_write && watch->write_registered && !watch->reading && !watch->writing) {
    watch->descriptor.release();
    boost::system::error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) {
      watch->gone = true;
      sockets_.erase(it);
      return -1;
    }
    watch->write_registered = false;
  }
  if (!closed_) arm(watch);
  return 0;
}

std::shared_ptr<UpstreamClient::Engine::SocketWatch> UpstreamClient::Engine::new_watch(curl_socket_t fd) {
  auto watch = std::make_shared<SocketWatch>(executor_, fd);
  boost::system::error_code ec;
  watch->descriptor.assign(fd, ec);
  if (ec) return nullptr;
  return watch;
}

// A new connection's socket, which libcurl will close through the engine
// once connected. A watch still held under its number belongs to a socket
// libcurl closed unannounced; its registration is of that closed socket,
// and would hear nothing of this one.
void UpstreamClient::Engine::keep_socket(curl_socket_t fd) {
  forget_socket(fd);
  if (auto watch = new_watch(fd)) {
    watch->kept = true;
    watch->identity = core::platform::socket_identity(fd);
    sockets_.emplace(fd, std::move(watch));
  }
}

void UpstreamClient::Engine::forget_socket(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  std::shared_ptr<SocketWatch> watch = std::move(it->second);
  sockets_.erase(it);
  watch->gone = true;
  // Ends the armed waits and unregisters the descriptor; libcurl keeps it.
  watch->descriptor.release();
}

void UpstreamClient::Engine::close_socket(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) {
    core::platform::UniqueFd closing(fd);
    return;
  }
  std::shared_ptr<SocketWatch> watch = std::move(it->second);
  sockets_.erase(it);
  watch->gone = true;
  boost::system::error_code ignored;
  watch->descriptor.close(ignored);
}

// The connection a finished transfer leaves in libcurl's pool, if any.
void UpstreamClient::Engine::note_idle_connection(CURL* easy) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) return;
  if (auto it = sockets_.find(fd); it != sockets_.end() && it->second->kept) it->second->idle = true;
}

// libcurl takes an idle connection with unread bytes for a live one, and
// the next request would read them as its answer. Such a connection is shut
// down and drained, so libcurl finds it closed and opens another.
void UpstreamClient::Engine::close_spoiled_idle_connections() {
  for (auto& [fd, watch] : sockets_) {
    if (watch->idle && idle_connection_spoiled(fd, false)) {
      core::platform::shut_and_drain(fd);
      watch->idle = false;
    }
  }
}

void UpstreamClient::Engine::arm(const std::shared_ptr<SocketWatch>& watch) {
  using Descriptor = boost::asio::posix::descriptor_base;
  if (watch->want_read && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(Descriptor::wait_read, [self = shared_from_this(), watch](boost::system::error_code ec) {
      self->on_socket_ready(watch, CURL_CSELECT_IN, ec);
    });
  }
  if (watch->want_write && !watch->writing) {
    watch->writing = true;
    watch->write_registered = true;
    watch->descriptor.async_wait(Descriptor::wait_write, [self = shared_from_this(), watch](boost::system::error_code ec) {
      self->on_socket_ready(watch, CURL_CSELECT_OUT, ec);
    });
  }
}

void UpstreamClient::Engine::on_socket_ready(const std::shared_ptr<SocketWatch>& watch, int direction,
                                             boost::system::error_code ec) {
  const bool reading = direction == CURL_CSELECT_IN;
  (reading ? watch->reading : watch->writing) = false;
  if (watch->gone || closed_ || ec == boost::asio::error::operation_aborted) return;
  // A wait armed for a direction libcurl no longer wants ends unheard.
  if (!(reading ? watch->want_read : watch->want_write)) return;
  // libcurl reads first when told both: an upstream that answered and
  // closed while the request was still going gets its answer read, not
  // lost to the failed write.
  if (!reading && !ec && watch->want_read && core::platform::readable_now(watch->fd)) direction |= CURL_CSELECT_IN;
  socket_action(watch->fd, ec ? CURL_CSELECT_ERR : direction);
  collect_finished();
  if (!watch->gone && !closed_) arm(watch);
  deliver_reports();
}

// libcurl asks for one time-out at a time; -1 drops it, 0 means at once.
// Moving the steady timer costs a system call, so a deadline that moves
// later leaves the timer as it is, and the timer, on firing early, waits on
// for the deadline libcurl wants.
void UpstreamClient::Engine::set_timer(long timeout_ms) {
  if (closed_) return;
  if (timeout_ms < 0) {
    timer_wanted_.reset();
    return;
  }
  const Clock::time_point now = Clock::now();
  timer_wanted_ = now + std::chrono::milliseconds(timeout_ms);
  if (timeout_ms == 0) {
    // libcurl must not be re-entered from its own callback.
    if (!std::exchange(timeout_now_posted_, true)) {
      boost::asio::defer(executor_, [self = shared_from_this()] {
        self->timeout_now_posted_ = false;
        self->on_timer_due();
        self->deliver_reports();
      });
    }
    return;
  }
  if (!timer_armed_ || *timer_wanted_ < *timer_armed_) arm_timer(*timer_wanted_);
}

void UpstreamClient::Engine::arm_timer(Clock::time_point deadline) {
  timer_armed_ = deadline;
  timer_.expires_at(deadline);
  timer_.async_wait([weak = weak_from_this(), deadline](boost::system::error_code ec) {
    auto self = weak.lock();
    if (!self || ec == boost::asio::error::operation_aborted) return;
    if (self->timer_armed_ == deadline) self->timer_armed_.reset();
    self->on_timer_due();
    self->deliver_reports();
  });
}

void UpstreamClient::Engine::on_timer_due() {
  if (closed_ || !timer_wanted_) return;
  if (*timer_wanted_ > Clock::now()) {
    if (!timer_armed_ || *timer_wanted_ < *timer_armed_) arm_timer(*timer_wanted_);
    return;
  }
  timer_wanted_.reset();
  socket_action(CURL_SOCKET_TIMEOUT, 0);
  collect_finished();
}

int UpstreamClient::Engine::on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
  return static_cast<Engine*>(user)->watch_socket(fd, what);
}

int UpstreamClient::Engine::on_timer(CURLM*, long timeout_ms, void* user) {
  static_cast<Engine*>(user)->set_timer(timeout_ms);
  return 0;
}

int UpstreamClient::Engine::on_socket_opened(void* user, curl_socket_t fd, curlsocktype purpose) {
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<Engine*>(user)->keep_socket(fd);
  return CURL_SOCKOPT_OK;
}

int UpstreamClient::Engine::on_close_socket(void* user, curl_socket_t fd) {
  static_cast<Engine*>(user)->close_socket(fd);
  return 0;
}

namespace {

std::optional<std::uint64_t> declared_length(CURL* easy) {
  curl_off_t length = -1;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

}  // namespace

// How the answer's body broke off, told as the direct engine tells it.
std::string UpstreamClient::Engine::body_break_of(const CurlTransfer& t, CURLcode result, std::string said) {
  const auto expected = declared_length(t.easy.get());
  if (result == CURLE_PARTIAL_FILE) return body_break_text(BodyBreak::CutOff, t.received, expected);
  // The whole-exchange limit, not the body, ended it.
  if (result == CURLE_OPERATION_TIMEDOUT) return said;
  // libcurl tells a broken chunk in its words only.
  if (said.find("chunked-encoding") != std::string::npos) {
    return body_break_text(BodyBreak::BadFraming, t.received, expected, "bad chunk");
  }
  return body_break_text(BodyBreak::CutOff, t.received, expected, said);
}

// The read limit: transfers that heard nothing from the upstream for that
// long end, as if the upstream had broken off.
std::optional<UpstreamClient::Engine::Clock::time_point> UpstreamClient::Engine::sweep(Clock::time_point now) {
  std::vector<std::uint64_t> due;
  std::optional<Clock::time_point> next;
  for (const auto& [id, t] : transfers_) {
    if (t->deadline <= now) {
      due.push_back(id);
    } else if (t->deadline != Clock::time_point::max()) {
      next = next ? std::min(*next, t->deadline) : t->deadline;
    }
  }
  for (const std::uint64_t id : due) {
    auto it = transfers_.find(id);
    std::unique_ptr<CurlTransfer> t = std::move(it->second);
    transfers_.erase(it);
    curl_multi_remove_handle(multi_.get(), t->easy.get());
    const std::string limit = limit_text(options_.read_timeout);
    end(*t, t->head.complete() ? body_break_text(BodyBreak::Stalled, t->received, declared_length(t->easy.get()),
                                                 "nothing for " + limit)
                               : no_answer_text(options_.read_timeout));
    return_easy(std::move(t->easy));
  }
  deliver_reports();
  if (closed_) return std::nullopt;
  return next;
}

namespace {

// The direct engines beside libcurl's, on the same executors; none when the
// options keep every request on libcurl.
core::Result<std::vector<std::shared_ptr<DirectEngine>>> direct_engines(
    std::span<const boost::asio::any_io_executor> executors, const UpstreamClientOptions& options) {
  std::vector<std::shared_ptr<DirectEngine>> engines;
  if (!options.direct_path) return engines;
  auto trust = DirectTrust::create(options);
  if (!trust) return core::fail(trust.error());
  for (const auto& executor : executors) engines.push_back(DirectEngine::create(executor, options, *trust));
  return engines;
}

}  // namespace

core::Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(boost::asio::any_io_executor io,
                                                                     UpstreamClientOptions options) {
  const boost::asio::any_io_executor strand = boost::asio::make_strand(io);
  auto engine = Engine::create(strand, false, options);
  if (!engine) return core::fail(engine.error());
  auto direct = direct_engines(std::span(&strand, 1), options);
  if (!direct) return core::fail(direct.error());
  return std::shared_ptr<UpstreamClient>(new UpstreamClient({std::move(*engine)}, std::move(*direct)));
}

core::Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create_per_worker(
    std::span<const boost::asio::any_io_executor> workers, UpstreamClientOptions options) {
  if (workers.empty()) return core::fail(core::CoreError::other("no worker for the HTTP client"));
  std::vector<std::shared_ptr<Engine>> engines;
  for (const auto& worker : workers) {
    auto engine = Engine::create(worker, true, options);
    if (!engine) return core::fail(engine.error());
    engines.push_back(std::move(*engine));
  }
  auto direct = direct_engines(workers, options);
  if (!direct) return core::fail(direct.error());
  return std::shared_ptr<UpstreamClient>(new UpstreamClient(std::move(engines), std::move(*direct)));
}

UpstreamClient::UpstreamClient(std::vector<std::shared_ptr<Engine>> engines,
                               std::vector<std::shared_ptr<DirectEngine>> direct)
    : engines_(std::move(engines)), direct_(std::move(direct)), proxied_(core::platform::http_proxy_variable_set()) {}

UpstreamClient::~UpstreamClient() {
  for (auto& engine : engines_) engine->shut_down();
  for (auto& engine : direct_) engine->shut_down();
}

std::size_t UpstreamClient::engine_for(const boost::asio::any_io_executor& session_executor) const {
  if (engines_.size() > 1) {
    const auto* context = &boost::asio::query(session_executor, boost::asio::execution::context);
    for (std::size_t i = 0; i < engines_.size(); ++i) {
      if (engines_[i]->context() == context) return i;
    }
  }
  return 0;
}

std::shared_ptr<UpstreamExchange> UpstreamClient::start(UpstreamRequest request,
                                                        boost::asio::any_io_executor session_executor) {
  const std::size_t index = engine_for(session_executor);
  if (!direct_.empty() && !proxied_) {
    std::optional<UpstreamUrl> url = std::move(request.direct_url);
    if (!url) url = parse_upstream_url(request.url);
    if (url) return direct_[index]->start(std::move(request), std::move(*url), std::move(session_executor));
  }
  Engine& engine = *engines_[index];
  const bool same_context =
      engine.context() == &boost::asio::query(session_executor, boost::asio::execution::context);
  return engine.start(std::move(request), std::move(session_executor), same_context);
}

}  // namespace vorn::daemon
