#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/proxy/forwarding_rules.hpp"
#include "daemon/proxy/upstream_client.hpp"
#include "tests/kit/fake_upstream.hpp"
#include "tests/kit/scratch_home.hpp"
#include "tests/kit/test_ca.hpp"

namespace vorn::daemon {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::FakeReply;
using testkit::FakeUpstream;

// A loopback server that answers by script, one thread per connection, for
// what the fake upstream does not do: closing kept-alive connections,
// answers cut short, bytes after an answer. It reads each request's head
// only, so a body is left unread.
class ScriptedUpstream {
 public:
  struct Step {
    std::string bytes;
    bool close_after = false;
    // Sent on the same connection once `release_later` is called, after
    // the client has had the answer.
    std::string later;
    // With `close_after`: as servers do, stop sending and read on until the
    // client goes, instead of a close that resets what it still sends.
    bool linger = false;
  };
  // Called with the number of requests received before this one.
  using Script = std::function<Step(std::size_t)>;

  explicit ScriptedUpstream(Script script) : script_(std::move(script)) {
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    acceptor_thread_ = std::thread([this] { accept_all(); });
  }
  ~ScriptedUpstream() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    acceptor_thread_.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
      for (auto& socket : sockets_) ::shutdown(socket->native_handle(), SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::size_t accepted() const { return counted(accepted_); }
  std::size_t requests() const { return counted(requests_); }
  bool wait_until(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, testkit::kWaitLimit, condition);
  }
  std::size_t closed_unlocked() const { return closed_; }
  std::size_t requests_unlocked() const { return requests_; }
  // Lets the `later` bytes go (those of steps to come as well) and waits
  // until one more step's are written.
  bool release_later() {
    std::unique_lock lock(mutex_);
    later_released_ = true;
    const std::size_t before = later_written_;
    changed_.notify_all();
    return changed_.wait_for(lock, testkit::kWaitLimit, [&] { return later_written_ > before; });
  }

 private:
  std::size_t counted(const std::size_t& count) const {
    std::lock_guard lock(mutex_);
    return count;
  }
  void accept_all() {
    for (;;) {
      auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      if (ec) return;
      std::lock_guard lock(mutex_);
      ++accepted_;
      sockets_.push_back(socket);
      threads_.emplace_back([this, socket] { serve(*socket); });
    }
  }
  void serve(asio::ip::tcp::socket& socket) {
    std::string received;
    for (;;) {
      boost::system::error_code ec;
      const std::size_t head = asio::read_until(socket, asio::dynamic_buffer(received), "\r\n\r\n", ec);
      if (ec) return;
      received.erase(0, head);
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        index = requests_++;
      }
      changed_.notify_all();
      const Step step = script_(index);
      asio::write(socket, asio::buffer(step.bytes), ec);
      if (!step.later.empty() && !ec) write_later(socket, step.later);
      if (step.close_after && step.linger && !ec) drain(socket);
      if (step.close_after || ec) {
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket.close(ec);
        {
          std::lock_guard lock(mutex_);
          ++closed_;
        }
        changed_.notify_all();
        return;
      }
    }
  }

  static void drain(asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    std::array<char, 64 * 1024> sink;
    while (!ec) socket.read_some(asio::buffer(sink), ec);
  }

  void write_later(asio::ip::tcp::socket& socket, const std::string& bytes) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return later_released_ || stopping_; });
    }
    boost::system::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
    {
      std::lock_guard lock(mutex_);
      ++later_written_;
    }
    changed_.notify_all();
  }

  Script script_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> sockets_;
  std::thread acceptor_thread_;
  std::vector<std::thread> threads_;  // one per connection
  std::size_t accepted_ = 0;
  std::size_t requests_ = 0;
  std::size_t closed_ = 0;
  std::size_t later_written_ = 0;
  bool later_released_ = false;
  bool stopping_ = false;
};

constexpr std::string_view kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Collected {
  std::optional<UpstreamHead> head;
  std::string body;
  std::string error;
  // Whether the upstream had finished its answer when the first body bytes
  // arrived here.
  std::optional<bool> upstream_done_at_first_bytes;
  // Whether the head was taken without body bytes or the end beside it.
  std::optional<bool> head_came_alone;
};

// Runs exchanges on a session thread of its own, as the server would; each
// test runs with the direct path on (requests no proxy variable applies to
// go through the direct engine) and off (libcurl carries every request).
class UpstreamClientTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      proxy_env_.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
  }

  void TearDown() override {
    work_.reset();
    io_.stop();
    thread_.join();
  }

  std::shared_ptr<UpstreamClient> client(UpstreamClientOptions options = {}) {
    options.direct_path = GetParam();
    auto c = UpstreamClient::create(io_.get_executor(), std::move(options));
    EXPECT_TRUE(c.has_value());
    return *c;
  }

  // Runs one exchange on a strand of the client's I/O context, as a session
  // of the server would.
  std::future<Collected> fetch_async(UpstreamClient& client, UpstreamRequest request,
                                     const FakeUpstream* upstream = nullptr, std::chrono::milliseconds take_after = 0ms) {
    return asio::co_spawn(
        asio::make_strand(io_),
        [&client, request = std::move(request), upstream, take_after]() mutable -> asio::awaitable<Collected> {
          const asio::any_io_executor executor = co_await asio::this_coro::executor;
          auto exchange = client.start(std::move(request), executor);
          if (take_after.count() > 0) {
            asio::steady_timer timer(executor, take_after);
            co_await timer.async_wait(asio::use_awaitable);
          }
          Collected c;
          UpstreamExchange::Progress p;
          for (;;) {
            exchange->take(p);
            if (p.head) c.head_came_alone = p.body.empty() && !p.ended;
            if (p.head) c.head = std::move(p.head);
            p.head.reset();
            if (!p.body.empty() && !c.upstream_done_at_first_bytes && upstream) {
              c.upstream_done_at_first_bytes = upstream->completed() > 0;
            }
            c.body += p.body;
            if (p.ended) {
              c.error = p.error;
              co_return c;
            }
            co_await exchange->wait();
          }
        },
        asio::use_future);
  }

  Collected fetch(UpstreamClient& client, UpstreamRequest request, const FakeUpstream* upstream = nullptr,
                  std::chrono::milliseconds take_after = 0ms) {
    return fetch_async(client, std::move(request), upstream, take_after).get();
  }

  static UpstreamRequest request(std::string method, std::string url, std::string body = {},
                                 HeaderList headers = {}) {
    return UpstreamRequest{std::move(method), std::move(url), std::move(headers), std::move(body)};
  }

  static std::vector<std::string> values(const UpstreamHead& head, std::string_view name) {
    std::vector<std::string> out;
    for (const auto& h : head.headers) {
      if (h.name == name) out.push_back(h.value);
    }
    return out;
  }

  std::vector<std::unique_ptr<testkit::ScopedEnv>> proxy_env_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_{[this] { io_.run(); }};
};

TEST_P(UpstreamClientTest, ForwardsTheRequestAndReturnsTheAnswer) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::json(201, R"({"ok":true})").header("X-Twice", "a").header("x-twice", "b"));
  auto c = client();
  auto got = fetch(*c, request("POST", upstream.base_url() + "/v1/chat/completions?x=1&y",
                               R"({"model":"m"})",
                               {{"x-custom", "one"}, {"x-custom", "two"}, {"x-empty", ""}, {"accept", "*/*"}}));

  ASSERT_EQ(got.error, "");
  ASSERT_TRUE(got.head);
  EXPECT_EQ(got.head->status, 201u);
  EXPECT_EQ(values(*got.head, "x-twice"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(values(*got.head, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(got.body, R"({"ok":true})");

  ASSERT_EQ(upstream.requests().size(), 1u);
  const auto requests = upstream.requests();
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/v1/chat/completions?x=1&y");
  EXPECT_EQ(r.body, R"({"model":"m"})");
  EXPECT_EQ(r.header_values("x-custom"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(r.header("x-empty"), "");
  EXPECT_EQ(r.header("content-length"), "13");
  EXPECT_EQ(r.header("host"), "127.0.0.1:" + std::to_string(upstream.port()));
  EXPECT_FALSE(r.header("content-type"));  // none was sent, none is made up
  EXPECT_FALSE(r.header("expect"));
  EXPECT_FALSE(r.header("accept-encoding"));
}

TEST_P(UpstreamClientTest, MethodsAndBodylessAnswers) {
  FakeUpstream upstream;
  upstream.set_handler([](const testkit::FakeRequest& r) {
    if (r.target == "/no-content") return FakeReply::text(204, "");
    return FakeReply::text(200, "hello");
  });
  auto c = client();
  struct Row {
    std::string method;
    std::string path;
    std::string body;
    unsigned status;
    std::string answer;
    std::optional<std::string> sent_length;
  };
  const std::vector<Row> rows = {
      {"HEAD", "/x", "", 200, "", std::nullopt},
      {"GET", "/no-content", "", 204, "", std::nullopt},
      {"OPTIONS", "/x", "", 200, "hello", std::nullopt},
      {"DELETE", "/x", "gone", 200, "hello", "4"},
      {"GET", "/x", "get body", 200, "hello", "8"},
      {"PUT", "/x", "", 200, "hello", "0"},
      {"PATCH", "/x", "p", 200, "hello", "1"},
      // Handles are reused: what one request set must not reach the next.
      {"POST", "/x", "post body", 200, "hello", "9"},
      {"GET", "/x", "", 200, "hello", std::nullopt},
      {"BREW", "/x", "", 200, "hello", std::nullopt},
      {"HEAD", "/x", "", 200, "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method + " " + row.path);
    auto got = fetch(*c, request(row.method, upstream.base_url() + row.path, row.body));
    ASSERT_EQ(got.error, "");
    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, row.status);
    EXPECT_EQ(got.body, row.answer);
    const auto r = upstream.requests().back();
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.body, row.body);
    EXPECT_EQ(r.header("content-length"), row.sent_length);
  }
  if (auto head = fetch(*c, request("HEAD", upstream.base_url() + "/x")).head) {
    EXPECT_EQ(values(*head, "content-length"), std::vector<std::string>{"5"});
  }
  EXPECT_EQ(upstream.accepted(), 1u) << "connections are pooled and reused";
}

TEST_P(UpstreamClientTest, StreamsTheBodyAsItArrives) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::sse({"one", "two", "three"}, 100ms));
  auto c = client();
  auto got = fetch(*c, request("POST", upstream.base_url() + "/v1/responses", "{}"), &upstream);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.body, "data: one\n\ndata: two\n\ndata: three\n\n");
  ASSERT_TRUE(got.upstream_done_at_first_bytes);
  EXPECT_FALSE(*got.upstream_done_at_first_bytes);
}

TEST_P(UpstreamClientTest, SlowReaderPausesTheUpstream) {
  FakeUpstream upstream;
  std::string big(32 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + (i / 4096) % 26);
  upstream.reply_always(FakeReply::text(200, big));
  auto c = client();
  // Nothing is taken for a while: the upstream cannot finish, since neither
  // the client nor the socket buffers hold 32 MiB.
  auto got = fetch(*c, request("GET", upstream.base_url() + "/big"), &upstream, 500ms);
  ASSERT_EQ(got.error, "");
  ASSERT_TRUE(got.upstream_done_at_first_bytes);
  EXPECT_FALSE(*got.upstream_done_at_first_bytes);
  EXPECT_TRUE(got.body == big);
}

TEST_P(UpstreamClientTest, FailuresBeforeAndAfterTheHead) {
  FakeUpstream upstream;
  upstream.set_handler([](const testkit::FakeRequest& r) {
    FakeReply reply = FakeReply::sse({"a", "b"}, 10ms);
    if (r.target == "/reset") reply.reset_after_body = true;
    // The first event comes with the head, the rest long after the limit:
    // what came before it is known however slow the machine.
    if (r.target == "/slow" || r.target == "/slow-sized") {
      reply = FakeReply::sse({"a", "b", "c", "d"}, 30s);
      reply.body.front().delay = 0ms;
    }
    if (r.target == "/slow-sized") reply.framing = FakeReply::Framing::ContentLength;
    return reply;
  });
  // Only the slow answers meet a limit; the others end on their own
  // however loaded the machine.
  auto c = client();
  auto limited = client(UpstreamClientOptions{.total_timeout = 400ms});

  const auto refused = fetch(*c, request("GET", "http://127.0.0.1:1/v1/x"));
  EXPECT_FALSE(refused.head);
  EXPECT_NE(refused.error, "");

  const auto reset = fetch(*c, request("GET", upstream.base_url() + "/reset"));
  ASSERT_TRUE(reset.head);
  EXPECT_EQ(reset.body, "data: a\n\ndata: b\n\n");
  EXPECT_EQ(reset.error, "upstream answer cut off after 18 bytes: Recv failure: Connection reset by peer");

  const auto slow = fetch(*limited, request("GET", upstream.base_url() + "/slow"));
  ASSERT_TRUE(slow.head);
  EXPECT_EQ(slow.body, "data: a\n\n");
  EXPECT_TRUE(slow.error.starts_with("Operation timed out after ")) << slow.error;
  EXPECT_TRUE(slow.error.ends_with(" milliseconds with 9 bytes received")) << slow.error;

  const auto sized = fetch(*limited, request("GET", upstream.base_url() + "/slow-sized"));
  ASSERT_TRUE(sized.head);
  EXPECT_EQ(sized.body, "data: a\n\n");
  EXPECT_TRUE(sized.error.ends_with(" milliseconds with 9 out of 36 bytes received")) << sized.error;
}

// The read limit bounds each wait for the upstream, not the exchange: an
// answer that keeps coming lives however long it takes in all.
TEST_P(UpstreamClientTest, TheReadLimitBoundsEachWaitNotTheWhole) {
  static constexpr auto kLimit = 1500ms;
  const auto stalled = [](FakeReply::Framing framing) {
    FakeReply r = FakeReply::sse({"a", "b"}, 0ms);
    r.body.back().delay = 2 * kLimit;
    r.framing = framing;
    return r;
  };
  FakeReply silent = FakeReply::text(200, "late");
  silent.head_delay = 2 * kLimit;
  struct Row {
    std::string name;
    FakeReply reply;
    bool head;
    std::string body;
    std::string error;
  };
  // 2.5 s in all, 100 ms between two events.
  std::string long_stream;
  for (int i = 0; i < 25; ++i) long_stream += "data: x\n\n";
  const std::vector<Row> rows = {
      {"a stream that keeps sending for longer than the limit",
       FakeReply::sse(std::vector<std::string>(25, "x"), 100ms), true, long_stream, ""},
      {"a stream that goes quiet", stalled(FakeReply::Framing::Chunked), true, "data: a\n\n",
       "upstream answer stalled after 9 bytes: nothing for 1500 ms"},
      {"a sized answer that goes quiet", stalled(FakeReply::Framing::ContentLength), true, "data: a\n\n",
       "upstream answer stalled after 9 of 18 bytes: nothing for 1500 ms"},
      {"a head that does not come", silent, false, "", "no answer from the upstream for 1500 ms"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeUpstream upstream;
    upstream.reply_always(row.reply);
    auto c = client(UpstreamClientOptions{.read_timeout = kLimit});
    const auto got = fetch(*c, request("POST", upstream.base_url() + "/v1/responses", "{}"));
    EXPECT_EQ(got.head.has_value(), row.head);
    EXPECT_EQ(got.body, row.body);
    EXPECT_EQ(got.error, row.error);
  }
}

// An answer whose body ends before its framing says it would is told as
// such, with what had come, in the same words on both paths.
TEST_P(UpstreamClientTest, ABrokenAnswerSaysHowItBroke) {
  struct Row {
    std::string name;
    std::string answer;  // then the upstream closes
    std::string body;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"cut before its length", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\nab", "ab",
       "upstream answer cut off after 2 of 1000000000 bytes"},
      {"chunks without the last one", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", "ab",
       "upstream answer cut off after 2 bytes"},
      {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\nzz\r\nabc\r\n", "ab",
       "upstream answer malformed after 2 bytes: bad chunk"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUpstream upstream([&row](std::size_t) { return ScriptedUpstream::Step{row.answer, true}; });
    auto c = client();
    const auto got = fetch(*c, request("GET", upstream.base_url() + "/x"));
    ASSERT_TRUE(got.head);
    EXPECT_EQ(got.head->status, 200u);
    EXPECT_EQ(got.body, row.body);
    EXPECT_EQ(got.error, row.error);
  }
}

// The head of a sized answer goes on as soon as it is read, with the body
// bytes that came with it and without waiting for more.
TEST_P(UpstreamClientTest, ASizedAnswersHeadGoesOnAtOnce) {
  struct Row {
    std::string name;
    std::string first;  // the head and what comes with it
    std::string later;  // the rest of the body, sent once the head is in
    std::string body_with_head;
  };
  const std::vector<Row> rows = {
      {"body not yet sent", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", "hello", ""},
      {"body begun", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nfirst", "-rest", "first"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUpstream upstream([&row](std::size_t) { return ScriptedUpstream::Step{row.first, false, row.later}; });
    // Had the head waited for the rest, it would come with the time-out.
    auto c = client(UpstreamClientOptions{.total_timeout = 20s});
    struct Seen {
      bool head = false;
      bool ended_with_head = false;
      std::string with_head;
      std::string body;
      std::string error;
    };
    const Seen seen = asio::co_spawn(
        asio::make_strand(io_),
        [&]() -> asio::awaitable<Seen> {
          const asio::any_io_executor executor = co_await asio::this_coro::executor;
          auto exchange = c->start(request("GET", upstream.base_url() + "/x"), executor);
          Seen s;
          UpstreamExchange::Progress p;
          for (;;) {
            exchange->take(p);
            if (p.head && !s.head) {
              s.head = true;
              s.ended_with_head = p.ended;
              s.with_head = p.body;
              upstream.release_later();
            }
            p.head.reset();
            s.body += p.body;
            if (p.ended) {
              s.error = p.error;
              co_return s;
            }
            co_await exchange->wait();
          }
        },
        asio::use_future).get();
    EXPECT_TRUE(seen.head);
    EXPECT_FALSE(seen.ended_with_head);
    EXPECT_EQ(seen.with_head, row.body_with_head);
    EXPECT_EQ(seen.body, row.body_with_head + row.later);
    EXPECT_EQ(seen.error, "");
  }
}

TEST_P(UpstreamClientTest, CancelStopsTheTransferAtOnce) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::sse(std::vector<std::string>(200, "tick"), 50ms));
  auto c = client();
  auto done = asio::co_spawn(
      asio::make_strand(io_),
      [&]() -> asio::awaitable<void> {
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        auto exchange = c->start(request("GET", upstream.base_url() + "/stream"), executor);
        UpstreamExchange::Progress p;
        for (;;) {
          exchange->take(p);
          if (!p.body.empty() || p.ended) break;
          co_await exchange->wait();
        }
        exchange->cancel();
      },
      asio::use_future);
  done.get();
  EXPECT_TRUE(upstream.wait_until([](const FakeUpstream& u) { return u.abandoned() == 1; }));
  EXPECT_EQ(upstream.completed(), 0u);
}

// A request given up while its connection is still being made (its tool
// went away) leaves nothing that hears for the socket that next takes its
// descriptor's number: the request after it gets its answer at once, not
// when the connect limit strikes. The first goes to a listener whose queue
// is full, so it never connects.
TEST_P(UpstreamClientTest, ARequestGivenUpWhileConnectingLeavesNoWatchBehind) {
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::json(200, R"({"ok":true})"));
  asio::io_context side;
  asio::ip::tcp::acceptor full(side);
  full.open(asio::ip::tcp::v4());
  full.bind({asio::ip::make_address("127.0.0.1"), 0});
  full.listen(0);
  asio::ip::tcp::socket queued(side);
  queued.connect(full.local_endpoint());
  const std::string never_connects = "http://127.0.0.1:" + std::to_string(full.local_endpoint().port()) + "/v1/x";
  auto c = client({.connect_timeout = std::chrono::minutes(10)});
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    asio::co_spawn(
        asio::make_strand(io_),
        [&]() -> asio::awaitable<void> {
          const asio::any_io_executor executor = co_await asio::this_coro::executor;
          c->start(request("POST", never_connects, "{}"), executor)->cancel();
        },
        asio::use_future)
        .get();
    auto next = fetch_async(*c, request("POST", upstream.base_url() + "/v1/x", "{}"));
    ASSERT_EQ(next.wait_for(testkit::kWaitLimit), std::future_status::ready);
    const Collected got = next.get();
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.body, R"({"ok":true})");
  }
}

TEST_P(UpstreamClientTest, FollowsRedirectsWithTheFinalHeadOnly) {
  FakeUpstream upstream;
  upstream.set_handler([](const testkit::FakeRequest& r) {
    if (r.target == "/old") return FakeReply::text(307, "moved").header("location", "/new").header("x-hop", "1");
    if (r.target == "/loop") return FakeReply::text(302, "").header("location", "/loop");
    return FakeReply::text(200, "new " + r.method + " " + r.header("authorization").value_or("-"));
  });
  auto c = client();
  auto got = fetch(*c, request("POST", upstream.base_url() + "/old", "b", {{"authorization", "Bearer k"}}));
  ASSERT_EQ(got.error, "");
  ASSERT_TRUE(got.head);
  EXPECT_EQ(got.head->status, 200u);
  EXPECT_TRUE(values(*got.head, "x-hop").empty());
  EXPECT_EQ(got.body, "new POST Bearer k");  // same host keeps the key

  auto loop = fetch(*c, request("GET", upstream.base_url() + "/loop"));
  EXPECT_FALSE(loop.head);
  EXPECT_NE(loop.error, "");
  EXPECT_EQ(upstream.request_count(), 2u + 11u);  // the first try and 10 hops
}

// A request under any proxy variable goes to libcurl, so NO_PROXY decides
// as libcurl decides. libcurl reads the variables for every request, on a
// reused handle too; whether the direct path may carry requests is read
// when the client is made, as the daemon's environment stands from its
// start, so that path gets a client made under each environment.
TEST_P(UpstreamClientTest, ProxyVariablesAndNoProxyAreHonoured) {
  FakeUpstream proxy;
  proxy.reply_always(FakeReply::text(200, "via proxy"));
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::text(200, "direct"));
  auto c = client();
  const auto made_now = [&] { return GetParam() ? client() : c; };
  {
    testkit::ScopedEnv env("HTTP_PROXY", proxy.base_url());
    auto got = fetch(*made_now(), request("GET", "http://upstream.invalid/v1/models"));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://upstream.invalid/v1/models");
  }
  // The variable is read for every request, on a reused handle too.
  auto direct = fetch(*c, request("GET", upstream.base_url() + "/v1/models"));
  ASSERT_EQ(direct.error, "");
  EXPECT_EQ(direct.body, "direct");
  EXPECT_EQ(proxy.requests().size(), 1u);

  const std::string port = std::to_string(upstream.port());
  struct Row {
    std::string name;
    std::vector<std::pair<std::string, std::string>> env;
    std::string url;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"http_proxy", {{"http_proxy", proxy.base_url()}}, upstream.base_url() + "/x", "via proxy"},
      {"ALL_PROXY", {{"ALL_PROXY", proxy.base_url()}}, upstream.base_url() + "/x", "via proxy"},
      {"HTTPS_PROXY leaves http alone", {{"HTTPS_PROXY", proxy.base_url()}}, upstream.base_url() + "/x", "direct"},
      {"NO_PROXY names the host", {{"http_proxy", proxy.base_url()}, {"NO_PROXY", "127.0.0.1"}},
       upstream.base_url() + "/x", "direct"},
      {"no_proxy star", {{"all_proxy", proxy.base_url()}, {"no_proxy", "*"}}, upstream.base_url() + "/x", "direct"},
      {"NO_PROXY names a domain", {{"HTTP_PROXY", proxy.base_url()}, {"NO_PROXY", ".localhost"}},
       "http://localhost:" + port + "/x", "direct"},
      {"NO_PROXY names another host", {{"http_proxy", proxy.base_url()}, {"NO_PROXY", "example.com,10.0.0.0/8"}},
       upstream.base_url() + "/x", "via proxy"},
      {"an empty variable is unset", {{"http_proxy", ""}}, upstream.base_url() + "/x", "direct"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::unique_ptr<testkit::ScopedEnv>> env;
    for (const auto& [name, value] : row.env) env.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
    const auto got = fetch(*made_now(), request("GET", row.url));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.body, row.answer);
  }
}

TEST_P(UpstreamClientTest, HttpsIsVerified) {
  const testkit::TestCa ca = testkit::make_test_ca();
  FakeUpstream upstream(FakeUpstream::Options{.tls = ca.server});
  upstream.reply_always(FakeReply::json(200, R"({"secure":true})"));
  testkit::TempDir dir;
  testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);

  auto trusting = client(UpstreamClientOptions{.ca_file = dir.path() / "ca.pem"});
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    auto got = fetch(*trusting, request("GET", "https://" + host + ":" + std::to_string(upstream.port()) + "/v1/x"));
    EXPECT_EQ(got.error, "") << host;
    EXPECT_EQ(got.body, R"({"secure":true})");
  }

  auto system_roots = client();
  auto refused = fetch(*system_roots, request("GET", upstream.base_url() + "/v1/x"));
  EXPECT_FALSE(refused.head);
  EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
}

TEST_P(UpstreamClientTest, ConnectionsArePooledPerSchemeHostAndPort) {
  FakeUpstream a;
  FakeUpstream b;
  auto c = client();
  for (int round = 0; round < 3; ++round) {
    for (const FakeUpstream* upstream : {&a, &b}) {
      EXPECT_EQ(fetch(*c, request("GET", upstream->base_url() + "/x")).error, "");
    }
  }
  EXPECT_EQ(a.accepted(), 1u);
  EXPECT_EQ(b.accepted(), 1u);
}

// Two connections wait in the pool, both closed by the upstream while idle:
// the next request fails on one and goes once more on a new connection; had
// it gone on the other pooled one, it would have failed again.
TEST_P(UpstreamClientTest, AStalePooledConnectionIsRetriedOnANewOne) {
  ScriptedUpstream upstream([&upstream](std::size_t index) {
    if (index >= 2) return ScriptedUpstream::Step{std::string(kOk)};
    // Both first requests are in before either is answered, so they hold two
    // connections.
    upstream.wait_until([&] { return upstream.requests_unlocked() >= 2; });
    return ScriptedUpstream::Step{std::string(kOk), true};
  });
  auto c = client();
  auto first = fetch_async(*c, request("GET", upstream.base_url() + "/1"));
  auto second = fetch_async(*c, request("GET", upstream.base_url() + "/2"));
  EXPECT_EQ(first.get().body, "ok");
  EXPECT_EQ(second.get().body, "ok");
  ASSERT_TRUE(upstream.wait_until([&] { return upstream.closed_unlocked() == 2; }));

  const auto got = fetch(*c, request("GET", upstream.base_url() + "/3"));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.body, "ok");
  EXPECT_EQ(upstream.accepted(), 3u);
  EXPECT_EQ(upstream.requests(), 3u);
}

// Once any of the answer has come, the request may have been carried out:
// it is not sent again.
TEST_P(UpstreamClientTest, AnAnswerCutShortOnAPooledConnectionIsNotRetried) {
  ScriptedUpstream upstream([](std::size_t index) {
    if (index == 0) return ScriptedUpstream::Step{std::string(kOk)};
    return ScriptedUpstream::Step{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab", true};
  });
  auto c = client();
  EXPECT_EQ(fetch(*c, request("POST", upstream.base_url() + "/1", "{}")).body, "ok");
  const auto cut = fetch(*c, request("POST", upstream.base_url() + "/2", "{}"));
  EXPECT_TRUE(cut.head);
  EXPECT_EQ(cut.body, "ab");
  EXPECT_NE(cut.error, "");
  EXPECT_EQ(upstream.accepted(), 1u);
  EXPECT_EQ(upstream.requests(), 2u);
}

// The connect limit covers the secure handshake and nothing after it.
TEST_P(UpstreamClientTest, TheConnectLimitCoversTheHandshakeOnly) {
  // Connections complete in the kernel's backlog and are never served.
  asio::io_context io;
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto c = client(UpstreamClientOptions{.connect_timeout = 200ms, .total_timeout = 600s});
  const auto hung = fetch(*c, request("GET", "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/x"));
  EXPECT_FALSE(hung.head);
  EXPECT_EQ(hung.error, "SSL connection timeout");

  FakeUpstream upstream;
  FakeReply slow = FakeReply::text(200, "late");
  slow.head_delay = 600ms;
  upstream.reply_always(slow);
  const auto late = fetch(*c, request("GET", upstream.base_url() + "/x"));
  EXPECT_EQ(late.error, "");
  EXPECT_EQ(late.body, "late");
}

TEST_P(UpstreamClientTest, AnswersAreNotDecompressed) {
  const std::string gzip_bytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00", 25);
  FakeUpstream upstream;
  upstream.reply_always(FakeReply::text(200, gzip_bytes).header("content-encoding", "gzip"));
  auto c = client();
  const auto got = fetch(*c, request("GET", upstream.base_url() + "/x", "", {{"accept-encoding", "gzip"}}));
  ASSERT_EQ(got.error, "");
  EXPECT_TRUE(got.body == gzip_bytes);
  ASSERT_TRUE(got.head);
  EXPECT_EQ(values(*got.head, "content-encoding"), std::vector<std::string>{"gzip"});
}

TEST_P(UpstreamClientTest, RedirectsChangeMethodAndCredentialsAsLibcurlDoes) {
  FakeUpstream other;
  other.set_handler([](const testkit::FakeRequest& r) {
    return FakeReply::text(200, r.method + " " + r.header("authorization").value_or("-") + " " + r.body);
  });
  FakeUpstream upstream;
  upstream.set_handler([&other](const testkit::FakeRequest& r) {
    const unsigned status = static_cast<unsigned>(std::stoi(r.target.substr(1, 3)));
    if (r.target.size() > 4) return FakeReply::text(200, r.method + " " + r.header("authorization").value_or("-") + " " + r.body);
    const std::string to = r.header("x-to").value_or("") == "other" ? other.base_url() + "/landed" : "/" + std::to_string(status) + "/landed";
    return FakeReply::text(status, "").header("location", to);
  });
  auto c = client();
  struct Row {
    std::string name;
    std::string method;
    unsigned status;
    std::string to;
    std::string answer;
  };
  const std::vector<Row> rows = {
      {"307 keeps the method and body", "POST", 307, "same", "POST Bearer k b"},
      {"308 keeps the method and body", "PUT", 308, "same", "PUT Bearer k b"},
      {"302 turns a POST into a GET", "POST", 302, "same", "GET Bearer k "},
      {"301 turns a POST into a GET", "POST", 301, "same", "GET Bearer k "},
      {"303 turns a POST into a GET", "POST", 303, "same", "GET Bearer k "},
      {"303 keeps a GET", "GET", 303, "same", "GET Bearer k "},
      {"another port gets no credentials", "POST", 307, "other", "POST - b"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = fetch(*c, request(row.method, upstream.base_url() + "/" + std::to_string(row.status),
                                       row.method == "GET" ? "" : "b",
                                       {{"authorization", "Bearer k"}, {"x-to", row.to}}));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.body, row.answer);
  }
}

// Credentials go to the origin the request was meant for: after a redirect
// to another scheme, host or port none of them goes along; the other headers
// do. The list is the one the data plane drops from the tool's request.
TEST_P(UpstreamClientTest, CredentialsStayWithTheirOrigin) {
  const auto echo = [](const testkit::FakeRequest& r) {
    std::string seen;
    for (const std::string_view name : kCredentialHeaders) {
      seen += std::string(name) + "=" + r.header(name).value_or("-") + " ";
    }
    return FakeReply::text(200, seen + "x-custom=" + r.header("x-custom").value_or("-"));
  };
  FakeUpstream other;
  other.set_handler(echo);
  FakeUpstream upstream;
  const std::string port = std::to_string(upstream.port());
  upstream.set_handler([&](const testkit::FakeRequest& r) {
    if (r.target == "/landed") return echo(r);
    return FakeReply::text(307, "").header("location", r.header("x-to").value_or(""));
  });
  std::string kept;
  std::string dropped;
  HeaderList headers;
  for (const std::string_view name : kCredentialHeaders) {
    const std::string value = "secret-" + std::string(name);
    kept += std::string(name) + "=" + value + " ";
    dropped += std::string(name) + "=- ";
    headers.push_back({std::string(name), value});
  }
  headers.push_back({"x-custom", "kept"});
  EXPECT_NE(kept.find("x-goog-api-key=secret-x-goog-api-key"), std::string::npos);
  struct Row {
    std::string name;
    std::string to;
    std::string seen;
  };
  const std::vector<Row> rows = {
      {"the same origin", "/landed", kept},
      {"the same origin, named in full", "http://127.0.0.1:" + port + "/landed", kept},
      {"another port", other.base_url() + "/landed", dropped},
      {"another host", "http://localhost:" + port + "/landed", dropped},
  };
  auto c = client();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HeaderList sent = headers;
    sent.push_back({"x-to", row.to});
    const auto got = fetch(*c, request("POST", upstream.base_url() + "/hop", "b", sent));
    ASSERT_EQ(got.error, "");
    EXPECT_EQ(got.body, row.seen + "x-custom=kept");
  }
}

TEST_P(UpstreamClientTest, HostNamesAreVerified) {
  const testkit::TestCa ca = testkit::make_test_ca("DNS:elsewhere.invalid");
  FakeUpstream upstream(FakeUpstream::Options{.tls = ca.server});
  testkit::TempDir dir;
  testkit::write_file(dir.path() / "ca.pem", ca.ca_cert_pem);
  auto trusting = client(UpstreamClientOptions{.ca_file = dir.path() / "ca.pem"});
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    const auto got = fetch(*trusting, request("GET", "https://" + host + ":" + std::to_string(upstream.port()) + "/v1/x"));
    EXPECT_FALSE(got.head);
    EXPECT_EQ(got.error, "SSL: no alternative certificate subject name matches target host name '" + host + "'");
  }
  EXPECT_EQ(upstream.request_count(), 0u);
}

constexpr std::string_view kSecond = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
// What an upstream sends after an answer, shaped as an answer itself, so a
// request that read it would take it for its own.
constexpr std::string_view kStale = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale";

// Bytes that come after an answer's end leave its connection out of the
// pool, arriving before or while it waits there; the next request gets an
// answer of its own.
TEST_P(UpstreamClientTest, BytesAfterAnAnswerNeverReachTheNextRequest) {
  struct Row {
    std::string name;
    std::string method;
    std::string answer;
    bool stale_with_answer;  // in the same write; otherwise once the answer is in
    unsigned status;
    std::string body;
  };
  const std::vector<Row> rows = {
      {"late bytes after a sized body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", false, 200,
       "first"},
      {"bytes right after a sized body", "GET", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", true, 200,
       "first"},
      {"a body on a 204", "GET", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
      {"a body on a 304", "GET", "HTTP/1.1 304 Not Modified\r\n\r\n", false, 304, ""},
      {"a body on a HEAD answer", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, 200, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUpstream upstream([&row](std::size_t index) {
      if (index > 0) return ScriptedUpstream::Step{std::string(kSecond)};
      if (row.stale_with_answer) return ScriptedUpstream::Step{row.answer + std::string(kStale)};
      return ScriptedUpstream::Step{row.answer, false, std::string(kStale)};
    });
    auto c = client();
    const auto first = fetch(*c, request(row.method, upstream.base_url() + "/1"));
    ASSERT_TRUE(first.head);
    EXPECT_EQ(first.head->status, row.status);
    EXPECT_EQ(first.body, row.body);
    if (!row.stale_with_answer) {
      ASSERT_TRUE(upstream.release_later());
    }

    const auto second = fetch(*c, request("GET", upstream.base_url() + "/2"));
    EXPECT_EQ(second.error, "");
    EXPECT_EQ(second.body, "second");
    EXPECT_EQ(upstream.accepted(), 2u);
  }
}

// The data plane does not switch protocols: a 101 is no answer, and its
// connection, which now speaks something else, is not used again.
TEST_P(UpstreamClientTest, ASwitchOfProtocolsIsNoAnswer) {
  ScriptedUpstream upstream([](std::size_t index) {
    if (index > 0) return ScriptedUpstream::Step{std::string(kSecond)};
    return ScriptedUpstream::Step{
        "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n" +
        std::string(kStale)};
  });
  auto c = client();
  const auto upgraded = fetch(*c, request("GET", upstream.base_url() + "/1"));
  EXPECT_FALSE(upgraded.head);
  EXPECT_EQ(upgraded.error, kSwitchedProtocolsError);

  const auto next = fetch(*c, request("GET", upstream.base_url() + "/2"));
  EXPECT_EQ(next.error, "");
  EXPECT_EQ(next.body, "second");
}

// An upstream may answer before it has read the whole body, and close: the
// answer is passed on. Only with no answer is it a failure to send. The
// direct path reads the answer even after a close that resets the body's
// writes; libcurl reads it only while its writes still go, so on its path
// the upstream closes as servers do, reading on until the client goes.
TEST_P(UpstreamClientTest, AnAnswerBeforeTheWholeBodyIsPassedOn) {
  const std::string large(32 * 1024 * 1024, 'b');
  const bool direct = GetParam();
  ScriptedUpstream early([direct](std::size_t) {
    return ScriptedUpstream::Step{
        .bytes = "HTTP/1.1 413 Payload Too Large\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo large",
        .close_after = true,
        .linger = !direct};
  });
  auto c = client();
  const auto got = fetch(*c, request("POST", early.base_url() + "/v1/x", large));
  ASSERT_TRUE(got.head) << got.error;
  EXPECT_EQ(got.head->status, 413u);
  EXPECT_EQ(got.body, "too large");
  EXPECT_EQ(got.error, "");

  ScriptedUpstream silent([](std::size_t) { return ScriptedUpstream::Step{"", true}; });
  const auto none = fetch(*c, request("POST", silent.base_url() + "/v1/x", large));
  EXPECT_FALSE(none.head);
  EXPECT_NE(none.error, "");
  EXPECT_EQ(silent.requests(), 1u);
}

// A request that reached the upstream may have been carried out (and a
// model request billed), so a close after it is an error, not a reason to
// send it again.
TEST_P(UpstreamClientTest, AWrittenRequestIsNeverSentTwice) {
  ScriptedUpstream upstream([](std::size_t index) {
    if (index == 1) return ScriptedUpstream::Step{"", true};
    return ScriptedUpstream::Step{std::string(kOk)};
  });
  auto c = client();
  EXPECT_EQ(fetch(*c, request("POST", upstream.base_url() + "/1", "{}")).body, "ok");
  const auto closed = fetch(*c, request("POST", upstream.base_url() + "/2", "{}"));
  EXPECT_FALSE(closed.head);
  EXPECT_EQ(closed.error, "Empty reply from server");
  // libcurl may open the connection for a second try before it asks to
  // rewind the body; nothing is sent on it.
  EXPECT_EQ(upstream.requests(), 2u);
}

// The rules both paths share, on both: a request that reached the upstream
// is not sent again, with or without a body; a pooled connection that the
// upstream closed while idle carries no request; a 101 is refused and its
// connection not used again.
TEST_P(UpstreamClientTest, OneSetOfRulesOnBothPaths) {
  struct Ask {
    std::string method;
    std::string body;
    std::string error;
    std::string answer;
  };
  struct Row {
    std::string name;
    ScriptedUpstream::Step first_step;  // what the upstream does with the first request
    Ask first;
    ScriptedUpstream::Step second_step;  // with the second; a third would be answered "ok"
    Ask second;
    std::size_t requests;
    std::optional<std::size_t> connections;
  };
  const ScriptedUpstream::Step ok{std::string(kOk)};
  const ScriptedUpstream::Step no_answer{"", true};
  const Ask get_ok{"GET", "", "", "ok"};
  const auto not_again = [&](std::string name, std::string method, std::string body) {
    const Ask refused{std::move(method), std::move(body), "Empty reply from server", ""};
    return Row{std::move(name), ok, get_ok, no_answer, refused, 2, std::nullopt};
  };
  const std::vector<Row> rows = {
      not_again("a written POST with a body", "POST", "{}"),
      not_again("a written POST without body bytes", "POST", ""),
      not_again("a written GET", "GET", ""),
      not_again("a written DELETE", "DELETE", ""),
      not_again("a written HEAD", "HEAD", ""),
      {"an idle connection the upstream closed", {std::string(kOk), true}, get_ok, ok, get_ok, 2, 2},
      {"a switch of protocols",
       {"HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n" +
        std::string(kStale)},
       {"GET", "", std::string(kSwitchedProtocolsError), ""},
       {std::string(kSecond)},
       {"GET", "", "", "second"},
       2,
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUpstream upstream([&row, &ok](std::size_t index) {
      if (index == 0) return row.first_step;
      if (index == 1) return row.second_step;
      return ok;
    });
    auto c = client();
    for (const Ask* e : {&row.first, &row.second}) {
      const auto got = fetch(*c, request(e->method, upstream.base_url() + "/x", e->body));
      EXPECT_EQ(got.error, e->error);
      EXPECT_EQ(got.body, e->answer);
      // A close that follows an answer has reached the client before it asks again.
      if (e == &row.first && row.first_step.close_after) {
        ASSERT_TRUE(upstream.wait_until([&] { return upstream.closed_unlocked() == 1; }));
      }
    }
    EXPECT_EQ(upstream.requests(), row.requests);
    // libcurl may open a connection for another try before it asks whether
    // it may; nothing is sent on it.
    if (row.connections) {
      EXPECT_EQ(upstream.accepted(), *row.connections);
    }
  }
}

// Answers that libcurl reads as well, and those the direct path refuses
// where libcurl guesses.
TEST_P(UpstreamClientTest, OddAnswerHeads) {
  struct Row {
    std::string name;
    std::string answer;
    bool direct_refuses;
  };
  const std::vector<Row> rows = {
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false},
      {"an empty reason phrase", "HTTP/1.1 200 \r\nContent-Length: 2\r\n\r\nok", false},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", true},
      {"a signed length", "HTTP/1.1 200 OK\r\nContent-Length: +2\r\n\r\nok", true},
      {"a length beside a coding",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedUpstream upstream([&row](std::size_t) { return ScriptedUpstream::Step{row.answer, true}; });
    auto c = client();
    const auto got = fetch(*c, request("GET", upstream.base_url() + "/x"));
    if (GetParam() && row.direct_refuses) {
      EXPECT_FALSE(got.head);
      EXPECT_EQ(got.error, "Weird server reply");
    } else {
      ASSERT_TRUE(got.head) << got.error;
      EXPECT_EQ(got.head->status, 200u);
      EXPECT_EQ(got.body, "ok");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, UpstreamClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Libcurl"; });

}  // namespace
}  // namespace vorn::daemon
