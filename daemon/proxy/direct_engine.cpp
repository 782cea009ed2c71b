#include "daemon/proxy/direct_engine.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "core/curl_handles.hpp"
#include "daemon/http/descriptor_shortage.hpp"
#include "daemon/proxy/answer_parser.hpp"
#include "daemon/proxy/forwarding_rules.hpp"

// Coroutines here keep every co_await in a statement of its own, never in a
// condition or next to temporaries: g++ 12 mishandles both.

namespace vorn::daemon {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
struct DirectEngine::Hop {
  UpstreamUrl url;
  std::string method;
  bool with_body = false;
  // Credentials go only to the scheme, host and port first asked.
  bool with_credentials = true;
};

struct DirectEngine::Attempt {
  enum class Outcome { Done, Redirect, Failed };
  Outcome outcome = Outcome::Failed;
  std::string error;
  std::string location;
  unsigned status = 0;
  bool reusable = false;
  // Failed before any answer came: what the resend rule looks at.
  std::optional<FailedTry> failed_try;
};

struct DirectEngine::Connection {
  Connection(const asio::any_io_executor& executor, asio::ssl::context* tls_context, std::string pool_key)
      : key(std::move(pool_key)) {
    // Room for a usual answer in one read; the buffer keeps it from answer
    // to answer.
    buffer.reserve(kChunk);
    if (tls_context) {
      tls.emplace(executor, *tls_context);
    } else {
      plain.emplace(executor);
    }
  }
  tcp::socket& socket() { return tls ? tls->next_layer() : *plain; }
  bool spoiled() {
    bool held = buffer.size() != 0;
    if (tls && !held) {
      SSL* ssl = tls->native_handle();
      held = SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0;
    }
    return idle_connection_spoiled(socket().native_handle(), held);
  }

  static constexpr std::size_t kChunk = 16 * 1024;

  std::optional<tcp::socket> plain;
  std::optional<asio::ssl::stream<tcp::socket>> tls;
  boost::beast::flat_buffer buffer;
  // Where the answer's body is read to on its way to the session.
  std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  std::string key;
  DirectEngine::Clock::time_point idle_since;
  bool pooled = false;  // taken from the pool for the request at hand
};

// One exchange in flight. Its limits and a session's cancel stop it by
// closing the connection in use, which ends whatever waits on it.
struct DirectEngine::Transfer {

  void cut() {
    if (resolver) resolver->cancel();
    if (connection) {
      boost::system::error_code ignored;
      connection->socket().close(ignored);
    }
    if (resume_signal) resume_signal->cancel();
  }

  UpstreamRequest request;
  UpstreamUrl url;
  std::shared_ptr<UpstreamExchange> exchange;
  std::optional<asio::steady_timer> resume_signal;  // made when first paused
  std::optional<tcp::resolver> resolver;
  Connection* connection = nullptr;  // the one in use
  Clock::time_point start;
  Clock::time_point deadline = Clock::time_point::max();  // the limit in force
  Clock::time_point whole = Clock::time_point::max();     // the limit on the whole exchange, if any
  std::uint64_t received = 0;  // body bytes handed over
  std::optional<std::uint64_t> expected;  // the answer's declared length
  bool connecting = false;
  bool handshaking = false;
  bool head_reported = false;
  bool timed_out = false;
  std::string timeout_error;  // said when the limit struck, of the stage it cut short
  bool cancelled = false;
  bool resumed = false;  // the session took the full buffer
  bool no_descriptors = false;  // no descriptor was left for a connection
};

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxPooled = 128;
constexpr std::uint32_t kHeadLimit = 1024 * 1024;
// The most a request write hands the socket at a time, as asio's own
// whole-buffer writes do.
constexpr std::size_t kWritePiece = 64 * 1024;

// As libcurl is set up for it: a POST, PUT or PATCH always carries its body
// and length, any other method but HEAD only a body it has.
bool sends_body(std::string_view method, const std::string& body) {
  return method != "HEAD" && (method == "POST" || method == "PUT" || method == "PATCH" || !body.empty());
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string request_head(const DirectEngine::Hop& hop, const HeaderList& headers, std::size_t body_size) {
  std::string out;
  out.reserve(256);
  out += hop.method;
  out += ' ';
  out += hop.url.target;
  out += " HTTP/1.1\r\nHost: ";
  out += hop.url.host_header;
  out += "\r\n";
  bool accept = false;
  for (const auto& h : headers) {
    if (!hop.with_credentials && is_credential_header(h.name)) continue;
    accept = accept || h.name == "accept";
    out += h.name;
    out += ':';
    if (!h.value.empty()) {
      out += ' ';
      out += h.value;
    }
    out += "\r\n";
  }
  if (!accept) out += "Accept: */*\r\n";
  if (hop.with_body) fmt::format_to(std::back_inserter(out), "Content-Length: {}\r\n", body_size);
  out += "\r\n";
  return out;
}

// The next request after a redirect, with libcurl's method rules: 301 and
// 302 turn a POST into a GET, 303 anything but GET and HEAD; the body goes
// with the method.
DirectEngine::Hop next_hop(const DirectEngine::Hop& hop, unsigned status, UpstreamUrl url, const UpstreamUrl& first) {
  DirectEngine::Hop next{std::move(url), hop.method, hop.with_body, true};
  const bool to_get = (status == 303 && hop.method != "GET" && hop.method != "HEAD") ||
                      ((status == 301 || status == 302) && hop.method == "POST");
  if (to_get) {
    next.method = "GET";
    next.with_body = false;
  }
  next.with_credentials = next.url.same_origin(first);
  return next;
}

long long elapsed_ms(const DirectEngine::Transfer& t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(DirectEngine::Clock::now() - t.start).count();
}

// What the limit that struck at `now` cut short.
std::string timeout_text(const DirectEngine::Transfer& t, DirectEngine::Clock::time_point now,
                         std::chrono::milliseconds read_timeout) {
  if (t.handshaking) return "SSL connection timeout";
  if (t.connecting) return fmt::format("Connection timed out after {} milliseconds", elapsed_ms(t));
  if (now < t.whole) {
    if (!t.head_reported) return no_answer_text(read_timeout);
    return body_break_text(BodyBreak::Stalled, t.received, t.expected, "nothing for " + limit_text(read_timeout));
  }
  if (t.expected) {
    return fmt::format("Operation timed out after {} milliseconds with {} out of {} bytes received", elapsed_ms(t),
                       t.received, *t.expected);
  }
  return fmt::format("Operation timed out after {} milliseconds with {} bytes received", elapsed_ms(t), t.received);
}

DirectEngine::Attempt failure(const DirectEngine::Transfer& t, std::string error,
                              std::optional<FailedTry> failed_try = std::nullopt) {
  DirectEngine::Attempt a;
  a.error = t.timed_out ? t.timeout_error : std::move(error);
  if (!t.timed_out) a.failed_try = failed_try;
  return a;
}

bool is_end_of_stream(const boost::system::error_code& ec) {
  return ec == asio::error::eof || ec == http::error::end_of_stream || ec == asio::ssl::error::stream_truncated;
}

std::string read_error_text(const boost::system::error_code& ec, bool nothing_back) {
  if (is_end_of_stream(ec)) {
    return nothing_back ? "Empty reply from server" : "transfer closed with outstanding read data remaining";
  }
  if (ec == http::error::partial_message) return "transfer closed with outstanding read data remaining";
  if (ec == http::error::header_limit) return "Too large response headers";
  if (&ec.category() == &http::make_error_code(http::error::end_of_stream).category()) return "Weird server reply";
  return "Recv failure: " + ec.message();
}

// How the final answer's body broke off.
std::string body_error_text(const DirectEngine::Transfer& t, const boost::system::error_code& ec) {
  if (is_end_of_stream(ec) || ec == http::error::partial_message) {
    return body_break_text(BodyBreak::CutOff, t.received, t.expected);
  }
  if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension) {
    return body_break_text(BodyBreak::BadFraming, t.received, t.expected, "bad chunk");
  }
  if (&ec.category() == &http::make_error_code(http::error::end_of_stream).category()) {
    return body_break_text(BodyBreak::BadFraming, t.received, t.expected, ec.message());
  }
  return body_break_text(BodyBreak::CutOff, t.received, t.expected, read_error_text(ec, false));
}

// Real servers send a status line without a reason phrase ("HTTP/1.1 200");
// the parser wants at least the space before one. Puts that space in when
// the buffer starts with such a line; false when it does not.
bool mend_bare_status_line(boost::beast::flat_buffer& buffer) {
  static constexpr std::size_t kCodeEnd = 12;  // "HTTP/1.1 200"
  const std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
  const auto digit = [&](std::size_t i) { return bytes[i] >= '0' && bytes[i] <= '9'; };
  const bool bare = bytes.size() >= kCodeEnd + 2 && bytes.starts_with("HTTP/") && digit(5) && bytes[6] == '.' &&
                    digit(7) && bytes[8] == ' ' && digit(9) && digit(10) && digit(11) &&
                    bytes.substr(kCodeEnd, 2) == "\r\n";
  if (!bare) return false;
  buffer.commit(asio::buffer_copy(buffer.prepare(1), asio::buffer(" ", 1)));
  char* line = static_cast<char*>(buffer.data().data());
  std::memmove(line + kCodeEnd + 1, line + kCodeEnd, buffer.size() - kCodeEnd - 1);
  line[kCodeEnd] = ' ';
  return true;
}

// Body bytes the kernel already holds behind the head, taken without
// waiting: an upstream that writes the head and the body apart then still
// reaches the tool in one write.
void take_arrived(tcp::socket& socket, boost::beast::flat_buffer& buffer, std::size_t most) {
  boost::system::error_code ec;
  const std::size_t ready = socket.available(ec);
  if (ec || ready == 0) return;
  buffer.commit(socket.read_some(buffer.prepare(std::min(ready, most)), ec));
}

// Over TLS the bytes at hand may be part of a record, which could not be
// read without waiting for the rest.
void take_arrived(asio::ssl::stream<tcp::socket>&, boost::beast::flat_buffer&, std::size_t) {}

// Host names are checked against the certificate and sent as SNI; an
// address is checked as one and not sent.
bool prepare_tls(asio::ssl::stream<tcp::socket>& stream, const std::string& host) {
  SSL* ssl = stream.native_handle();
  if (is_ip_literal(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
  return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

std::string handshake_error_text(asio::ssl::stream<tcp::socket>& stream, const boost::system::error_code& ec,
                                 const std::string& host) {
  const long verified = SSL_get_verify_result(stream.native_handle());
  if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    return "SSL: no alternative certificate subject name matches target host name '" + host + "'";
  }
  if (verified != X509_V_OK) return std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verified);
  return "OpenSSL SSL_connect: " + ec.message();
}

}  // namespace

class DirectEngine::Mailbox : public UpstreamMailbox {
 public:
  explicit Mailbox(std::weak_ptr<DirectEngine> engine) : engine_(std::move(engine)) {}
  // Queued behind the transfer's start, which may not have run yet.
  void cancel(std::uint64_t id) override {
    if (auto e = engine_.lock()) asio::post(e->executor_, [e, id] { e->drop(id); });
  }
  void resume(std::uint64_t id) override {
    if (auto e = engine_.lock()) asio::dispatch(e->executor_, [e, id] { e->resume(id); });
  }

 private:
  std::weak_ptr<DirectEngine> engine_;
};

core::Result<std::shared_ptr<DirectTrust>> DirectTrust::create(const UpstreamClientOptions& options) {
  core::CurlEasy easy(curl_easy_init());
  if (!easy) return core::fail(core::CoreError::other("cannot create the HTTP client"));
  char* curl_file = nullptr;
  char* curl_path = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &curl_file);
  curl_easy_getinfo(easy.get(), CURLINFO_CAPATH, &curl_path);
  std::string file = options.ca_file ? options.ca_file->string() : std::string(curl_file ? curl_file : "");
  return std::shared_ptr<DirectTrust>(new DirectTrust(std::move(file), curl_path ? curl_path : ""));
}

DirectTrust::DirectTrust(std::string ca_file, std::string ca_path)
    : ca_file_(std::move(ca_file)), ca_path_(std::move(ca_path)) {}

asio::ssl::context& DirectTrust::context() {
  std::call_once(loaded_, [this] {
    context_.emplace(asio::ssl::context::tls_client);
    context_->set_verify_mode(asio::ssl::verify_peer);
    // A bundle that cannot be read leaves its roots untrusted, so the
    // handshake fails on verification as libcurl's would.
    boost::system::error_code ignored;
    if (!ca_file_.empty()) context_->load_verify_file(ca_file_, ignored);
    if (!ca_path_.empty()) context_->add_verify_path(ca_path_, ignored);
    static constexpr unsigned char kAlpn[] = "\x08http/1.1";
    SSL_CTX_set_alpn_protos(context_->native_handle(), kAlpn, sizeof kAlpn - 1);
  });
  return *context_;
}

DirectEngine::DirectEngine(asio::any_io_executor serial, UpstreamClientOptions options,
                           std::shared_ptr<DirectTrust> trust)
    : options_(std::move(options)), executor_(std::move(serial)), trust_(std::move(trust)) {}

// The limit in force from now on, never later than the whole exchange's.
// The sweeper is left running when the deadline moves later, so the usual
// request, which moves it with every piece, moves no timer.
void DirectEngine::watch_until(Transfer& t, Clock::time_point deadline) {
  t.deadline = std::min(deadline, t.whole);
  sweeper_->sweep_by(t.deadline);
}

void DirectEngine::read_on(Transfer& t) { watch_until(t, Clock::now() + options_.read_timeout); }

std::optional<DirectEngine::Clock::time_point> DirectEngine::sweep(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto& [id, t] : transfers_) {
    if (t->deadline <= now) {
      t->deadline = Clock::time_point::max();
      t->timed_out = true;
      t->timeout_error = timeout_text(*t, now, options_.read_timeout);
      t->cut();
    } else if (t->deadline != Clock::time_point::max()) {
      next = next ? std::min(*next, t->deadline) : t->deadline;
    }
  }
  if (closed_) return std::nullopt;
  return next;
}

DirectEngine::~DirectEngine() = default;

std::shared_ptr<DirectEngine> DirectEngine::create(asio::any_io_executor serial, UpstreamClientOptions options,
                                                   std::shared_ptr<DirectTrust> trust) {
  std::shared_ptr<DirectEngine> engine(new DirectEngine(std::move(serial), std::move(options), std::move(trust)));
  engine->mailbox_ = std::make_shared<Mailbox>(engine);
  engine->sweeper_.emplace(engine->executor_, [weak = std::weak_ptr<DirectEngine>(engine)](Clock::time_point now) {
    auto self = weak.lock();
    return self ? self->sweep(now) : std::nullopt;
  });
  return engine;
}

std::shared_ptr<UpstreamExchange> DirectEngine::start(UpstreamRequest request, UpstreamUrl url,
                                                      asio::any_io_executor session_executor) {
  auto exchange = std::make_shared<UpstreamExchange>(std::move(session_executor), mailbox_, next_id_.fetch_add(1));
  auto t = std::make_shared<Transfer>();
  t->request = std::move(request);
  t->url = std::move(url);
  t->exchange = exchange;
  t->start = Clock::now();
  asio::co_spawn(executor_, [self = shared_from_this(), t = std::move(t)] { return self->run(t); }, asio::detached);
  return exchange;
}

void DirectEngine::shut_down() {
  asio::dispatch(executor_, [self = shared_from_this()] { self->close(); });
}

void DirectEngine::close() {
  closed_ = true;
  sweeper_->stop();
  std::vector<std::shared_ptr<Transfer>> running;
  for (auto& [id, t] : transfers_) running.push_back(t);
  for (auto& t : running) {
    t->cut();
    if (std::exchange(t->cancelled, true)) continue;
    t->exchange->on_end("the HTTP client shut down");
    t->exchange->deliver();
  }
  pool_.clear();
  pooled_ = 0;
}

void DirectEngine::drop(std::uint64_t id) {
  if (auto it = transfers_.find(id); it != transfers_.end()) {
    it->second->cancelled = true;
    it->second->cut();
  }
}

void DirectEngine::resume(std::uint64_t id) {
  if (auto it = transfers_.find(id); it != transfers_.end()) {
    it->second->resumed = true;
    if (it->second->resume_signal) it->second->resume_signal->cancel();
  }
}

// The newest idle connection that is still clean, looked at just before
// use; the spoiled ones it passes are closed.
std::unique_ptr<DirectEngine::Connection> DirectEngine::take_pooled(const UpstreamUrl& url) {
  url.write_pool_key(pool_key_);
  auto it = pool_.find(pool_key_);
  if (it == pool_.end()) return nullptr;
  auto& idle = it->second;
  // Oldest first: those idle too long go.
  const auto too_old = Clock::now() - kMaxIdle;
  const auto fresh = std::find_if(idle.begin(), idle.end(), [&](const auto& c) { return c->idle_since >= too_old; });
  pooled_ -= static_cast<std::size_t>(fresh - idle.begin());
  idle.erase(idle.begin(), fresh);
  while (!idle.empty()) {
    std::unique_ptr<Connection> c = std::move(idle.back());
    idle.pop_back();
    --pooled_;
    if (!c->spoiled()) {
      c->pooled = true;
      return c;
    }
  }
  return nullptr;
}

void DirectEngine::pool(std::unique_ptr<Connection> c) {
  if (closed_ || pooled_ >= kMaxPooled) return;
  ++pooled_;
  c->idle_since = Clock::now();
  auto& idle = pool_[c->key];
  idle.push_back(std::move(c));
}

// The request and the redirects it leads to; the exchange ends with the
// failure that ended them, or with none.
asio::awaitable<void> DirectEngine::run(std::shared_ptr<Transfer> t) {
  if (closed_) {
    t->exchange->on_end("the HTTP client shut down");
    t->exchange->deliver();
    co_return;
  }
  const std::uint64_t id = t->exchange->id();
  transfers_.emplace(id, t);
  if (options_.total_timeout) t->whole = t->start + *options_.total_timeout;
  watch_until(*t, t->whole);
  const UpstreamUrl& first = t->url;
  Hop hop{t->url, t->request.method, sends_body(t->request.method, t->request.body), true};
  std::string error;
  for (int redirects = 0;; ++redirects) {
    Attempt a = co_await attempt(*t, hop);
    if (a.outcome == Attempt::Outcome::Done) break;
    if (a.outcome == Attempt::Outcome::Failed) {
      error = std::move(a.error);
      break;
    }
    if (redirects == kMaxRedirects) {
      error = fmt::format("Maximum ({}) redirects followed", kMaxRedirects);
      break;
    }
    std::optional<UpstreamUrl> next = redirect_target(hop.url, a.location);
    if (!next) {
      error = "cannot follow the redirect to " + a.location;
      break;
    }
    // As libcurl is told: from https only to https.
    if (first.tls && !next->tls) {
      error = "cannot follow the redirect from https to " + a.location;
      break;
    }
    hop = next_hop(hop, a.status, std::move(*next), first);
  }
  t->deadline = Clock::time_point::max();
  transfers_.erase(id);
  if (t->cancelled) co_return;
  t->exchange->on_end(std::move(error), t->no_descriptors);
  t->exchange->deliver();
}

// One request on a pooled connection, or on a new one. A request that a
// pooled connection could not carry goes once more, on a new connection,
// only as the resend rule allows.
asio::awaitable<DirectEngine::Attempt> DirectEngine::attempt(Transfer& t, const Hop& hop) {
  std::unique_ptr<Connection> c = take_pooled(hop.url);
  for (;;) {
    if (!c) {
      std::string error;
      c = co_await connect(t, hop.url, error);
      if (!c) co_return failure(t, std::move(error));
    }
    t.connection = c.get();
    Attempt a;
    if (c->tls) {
      a = co_await exchange_on(*c->tls, t, hop, *c);
    } else {
      a = co_await exchange_on(*c->plain, t, hop, *c);
    }
    t.connection = nullptr;
    if (a.reusable && !t.cancelled && !t.timed_out) pool(std::move(c));
    const bool again = a.outcome == Attempt::Outcome::Failed && a.failed_try && may_send_again(*a.failed_try) &&
                       !t.cancelled && !t.timed_out;
    if (!again) co_return a;
    c.reset();
  }
}

asio::awaitable<std::unique_ptr<DirectEngine::Connection>> DirectEngine::connect(Transfer& t, const UpstreamUrl& url,
                                                                                 std::string& error) {
  // The connect limit covers resolving, connecting and the handshake.
  t.connecting = true;
  watch_until(t, Clock::now() + options_.connect_timeout);
  auto c = std::make_unique<Connection>(executor_, url.tls ? &trust_->context() : nullptr, url.pool_key());
  t.connection = c.get();
  const auto port = std::to_string(url.port);
  std::vector<tcp::endpoint> endpoints;
  boost::system::error_code ec;
  if (const auto address = asio::ip::make_address(url.host, ec); !ec) {
    endpoints.emplace_back(address, url.port);
  } else {
    t.resolver.emplace(executor_);
    const auto [resolve_ec, results] = co_await t.resolver->async_resolve(url.host, port, kTuple);
    t.resolver.reset();
    if (resolve_ec) error = "Could not resolve host: " + url.host;
    for (const auto& entry : results) endpoints.push_back(entry.endpoint());
  }
  if (error.empty() && !t.cancelled && !t.timed_out) {
    // Each address in turn. The socket is opened here rather than by asio's
    // connect, which tells a socket that could not be opened as an aborted
    // connect, and so would hide the want of a descriptor.
    boost::system::error_code connect_ec = asio::error::not_found;
    for (const tcp::endpoint& endpoint : endpoints) {
      c->socket().open(endpoint.protocol(), connect_ec);
      if (is_descriptor_shortage(connect_ec)) break;
      if (connect_ec) continue;
      const auto [attempt_ec] = co_await c->socket().async_connect(endpoint, kTuple);
      connect_ec = attempt_ec;
      if (!connect_ec || t.cancelled || t.timed_out) break;
      c->socket().close(ec);
    }
    if (is_descriptor_shortage(connect_ec)) {
      t.no_descriptors = true;
      error = "Could not open a socket: " + connect_ec.message();
    } else if (connect_ec) {
      error = fmt::format("Failed to connect to {} port {} after {} ms: Couldn't connect to server", url.host, url.port,
                          elapsed_ms(t));
    }
  }
  if (error.empty() && !t.cancelled && !t.timed_out) {
    boost::system::error_code ignored;
    c->socket().set_option(tcp::no_delay(true), ignored);
    if (c->tls && !prepare_tls(*c->tls, url.host)) error = "cannot set up TLS for " + url.host;
    if (c->tls && error.empty()) {
      t.handshaking = true;
      const auto [handshake_ec] = co_await c->tls->async_handshake(asio::ssl::stream_base::client, kTuple);
      t.handshaking = false;
      if (handshake_ec) error = handshake_error_text(*c->tls, handshake_ec, url.host);
    }
  }
  if (t.timed_out) error = t.timeout_error;
  t.connecting = false;
  t.connection = nullptr;
  if (t.cancelled && error.empty()) error = "cancelled";
  if (!error.empty()) co_return nullptr;
  co_return c;
}

template <class Stream>
asio::awaitable<DirectEngine::Attempt> DirectEngine::exchange_on(Stream& stream, Transfer& t, const Hop& hop,
                                                                 Connection& c) {
  const std::string head = request_head(hop, t.request.headers, t.request.body.size());
  const std::array<asio::const_buffer, 2> out{asio::buffer(head),
                                              asio::buffer(hop.with_body ? std::string_view(t.request.body) : "")};
  // Each piece of the request the upstream takes moves the read limit on.
  std::size_t taken = 0;
  const auto on_progress = [this, &t, &taken](const boost::system::error_code& ec, std::size_t n) -> std::size_t {
    if (ec) return 0;
    if (n > taken) {
      taken = n;
      read_on(t);
    }
    return kWritePiece;
  };
  read_on(t);
  // An upstream may answer before it has read the whole request (a body
  // too large) and close: a failed write still reads the answer it gave.
  const auto [write_ec, written] = co_await asio::async_write(stream, out, on_progress, kTuple);
  read_on(t);

  // Interim 1xx answers are read past.
  std::optional<AnswerParser> parser;
  bool got_some = false;
  for (;;) {
    parser.emplace();
    parser->header_limit(kHeadLimit);
    parser->body_limit(boost::none);
    if (hop.method == "HEAD") parser->skip(true);
    const auto [read_ec, read] = co_await http::async_read_header(stream, c.buffer, *parser, kTuple);
    got_some = got_some || parser->got_some();
    if (read_ec == http::error::bad_status && mend_bare_status_line(c.buffer)) continue;
    const FailedTry failed{c.pooled, written > 0, got_some};
    if (read_ec && write_ec && !got_some) co_return failure(t, "Send failure: " + write_ec.message(), failed);
    if (read_ec) co_return failure(t, read_error_text(read_ec, !got_some), failed);
    const unsigned status = parser->status();
    if (is_refused_answer(status)) co_return failure(t, std::string(kSwitchedProtocolsError));
    if (status < 100 || status > 199) break;
    read_on(t);
  }

  const unsigned status = parser->status();
  if (options_.follow_redirects && status >= 300 && status <= 399) {
    if (const auto location = parser->location()) {
      // The redirect's own body is read past, so its connection can serve
      // the next hop.
      Attempt a = co_await read_body(stream, t, c, *parser, false);
      if (t.cancelled || t.timed_out) co_return failure(t, "cancelled");
      a.outcome = Attempt::Outcome::Redirect;
      a.location = std::string(*location);
      a.status = status;
      a.reusable = a.reusable && !write_ec;
      co_return a;
    }
  }
  t.head_reported = true;
  t.exchange->on_head(UpstreamHead{status, std::move(parser->headers())});
  Attempt a = co_await read_body(stream, t, c, *parser, true);
  a.reusable = a.reusable && !write_ec;
  co_return a;
}

template <class Stream>
asio::awaitable<DirectEngine::Attempt> DirectEngine::read_body(Stream& stream, Transfer& t, Connection& c,
                                                               AnswerParser& parser, bool hand_over_bytes) {
  // What was reported goes to the session before each wait for more. The
  // body bytes read with the head are parsed first, without waiting, so the
  // tool gets the head with them in one write (and an answer that came whole
  // in one piece, with its end); the head never waits for more.
  const auto remaining = parser.content_length_remaining();
  if (hand_over_bytes && remaining) t.expected = *remaining;
  if (hand_over_bytes && c.buffer.size() == 0 && !parser.is_done()) take_arrived(stream, c.buffer, Connection::kChunk);
  bool buffered = c.buffer.size() > 0;
  while (!parser.is_done()) {
    if (t.cancelled) co_return failure(t, "cancelled");
    parser.body_into(c.chunk.get(), Connection::kChunk);
    boost::system::error_code read_ec;
    if (buffered) {
      const std::size_t used = parser.put(c.buffer.data(), read_ec);
      c.buffer.consume(used);
      buffered = used > 0 && c.buffer.size() > 0 && read_ec != http::error::need_more;
      if (read_ec == http::error::need_more) read_ec = {};
    } else {
      if (hand_over_bytes) t.exchange->deliver();
      const auto [ec, read] = co_await http::async_read_some(stream, c.buffer, parser, kTuple);
      read_ec = ec;
      if (read > 0) read_on(t);
    }
    const std::size_t got = Connection::kChunk - parser.room_left();
    if (got > 0 && hand_over_bytes) {
      const std::string_view bytes(c.chunk.get(), got);
      if (t.exchange->on_body(bytes)) {
        t.received += got;
      } else {
        const std::string stopped = co_await wait_to_hand_over(t, bytes);
        if (!stopped.empty()) co_return failure(t, stopped);
      }
    }
    if (read_ec && read_ec != http::error::need_buffer) {
      co_return failure(t, hand_over_bytes ? body_error_text(t, read_ec) : read_error_text(read_ec, false));
    }
  }
  Attempt a;
  a.outcome = Attempt::Outcome::Done;
  a.reusable = parser.keep_alive() && c.buffer.size() == 0;
  co_return a;
}

// Reports the bytes the session's full buffer refused once it has taken
// what is there, reading nothing meanwhile, so the upstream slows down.
// The upstream is not waited for meanwhile: the read limit rests.
asio::awaitable<std::string> DirectEngine::wait_to_hand_over(Transfer& t, std::string_view bytes) {
  t.deadline = t.whole;
  do {
    t.exchange->deliver();
    if (!std::exchange(t.resumed, false) && !t.cancelled && !t.timed_out) {
      if (!t.resume_signal) t.resume_signal.emplace(executor_);
      t.resume_signal->expires_at(Clock::time_point::max());
      [[maybe_unused]] const auto [ignored] = co_await t.resume_signal->async_wait(kTuple);
      t.resumed = false;
    }
    if (t.cancelled || t.timed_out) co_return std::string("stopped");
  } while (!t.exchange->on_body(bytes));
  t.received += bytes.size();
  read_on(t);
  co_return std::string();
}

}  // namespace vorn::daemon
