/*
 * Sends raw HTTP bytes to the loopback listener and checks both the exact reply and what the
 * waiting coroutine returns. Waiting opens the listener, runs wait_for_callback on a thread of its
 * own and passes the outcome on through a future, while send_request plays the client on the
 * test's thread. Requests fall into three groups: those that are not the callback get a 204 and
 * leave the wait running, verified callbacks end it with the code, and unverified ones end it with
 * an error.
 */
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "desktop/auth/callback_listener.hpp"
#include "tests/kit/loopback_client.hpp"

namespace vorn::desktop::auth {
namespace {

const std::string kState(64, 'c');

// One raw connection: sends the bytes (nothing when empty and `send` is
// false), then reads until the server closes.
std::string send_request(std::uint16_t port, const std::string& bytes) {
  const int fd = testkit::connect_loopback(testkit::LoopbackClient::IPv4, port);
  if (fd < 0) return "<connect failed>";
  // The sending side is shut down right after this, so the server sees the end of the input even
  // for an empty or unfinished request.
  if (!bytes.empty()) (void)!::write(fd, bytes.data(), bytes.size());
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return reply;
}

// Builds the whole reply, headers included, so a comparison also fixes header order and length; an
// empty body gives Content-Length: 0.
std::string reply_of(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// A listener with its wait running on a thread of its own.
struct Waiting {
  // Declared first and so destroyed last, after the listener whose acceptor runs on it.
  asio::io_context io;
  CallbackListener listener;
  std::future<std::expected<std::string, std::string>> result;
  std::thread runner;

  Waiting() : listener(*open_callback_listener(io.get_executor())) {
    std::promise<std::expected<std::string, std::string>> promise;
    // The future has to be taken before the promise moves into the completion handler.
    result = promise.get_future();
    asio::co_spawn(io, wait_for_callback(listener.acceptor, kState),
                   [p = std::move(promise)](std::exception_ptr, std::expected<std::string, std::string> r) mutable {
                     p.set_value(std::move(r));
                   });
    runner = std::thread([this] { io.run(); });
  }
  ~Waiting() {
    // Stopping first lets run() return even if no callback ever came; otherwise the join would
    // wait for good.
    io.stop();
    runner.join();
  }
  // A wait of zero only looks at the state, so it can be asked repeatedly without using up the
  // result.
  bool ended() { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }
};

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(CallbackListener, PagesHaveTheirExactLengths) {
  EXPECT_EQ(kSignedInPage.size(), 311u);
  EXPECT_EQ(kNotVerifiedPage.size(), 319u);
}

TEST(CallbackListener, OtherRequestsGet204AndTheWaitGoesOn) {
  const std::string no_content = reply_of("204 No Content", "");
  struct Row {
    const char* name;
    std::string request;
  };
  // In the last row 5 bytes of "GET /" and 8200 of filler come before "/callback", so it starts at
  // byte 8205, past the first 8192, and must not count as a callback.
  const Row rows[] = {
      {"favicon", get("/favicon.ico")},
      {"nothing sent", ""},
      {"single word", "GET\r\n\r\n"},
      {"capital path", get("/CALLBACK?code=a&state=" + kState)},
      {"root", get("/")},
      {"callback after 8192 bytes", "GET /" + std::string(8200, 'a') + "/callback?code=a&state=" + kState},
  };
  // One listener serves all the rows, because none of them may end its wait.
  Waiting w;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(send_request(w.listener.port, row.request), no_content);
    EXPECT_FALSE(w.ended());
  }
  // A proper callback afterwards shows that the wait was still able to finish.
  EXPECT_EQ(send_request(w.listener.port, get("/callback?code=abc&state=" + kState)), reply_of("200 OK", kSignedInPage));
  EXPECT_EQ(w.result.get(), "abc");
}

TEST(CallbackListener, VerifiedCallbacksGiveTheCode) {
  struct Row {
    const char* name;
    std::string request;
    std::string code;
  };
  // The path has to begin with /callback, but more may follow. Values are form-decoded: %2B gives
  // a plus and a bare plus gives a space. An empty code still counts as present.
  const Row rows[] = {
      {"get", get("/callback?code=abc&state=" + kState), "abc"},
      {"post", "POST /callback?code=abc&state=" + kState + " HTTP/1.1\r\n\r\n", "abc"},
      {"slash after", get("/callback/?state=" + kState + "&code=abc"), "abc"},
      {"letter after", get("/callbackx?code=abc&state=" + kState), "abc"},
      {"percent plus", get("/callback?code=a%2Bb&state=" + kState), "a+b"},
      {"plus is space", get("/callback?code=a+b&state=" + kState), "a b"},
      {"last code wins", get("/callback?code=1&code=2&state=" + kState), "2"},
      {"empty code", get("/callback?code=&state=" + kState), ""},
      {"bare line feed", "GET /callback?code=lf&state=" + kState + " HTTP/1.1\nHost: x\n\n", "lf"},
      {"fragment ignored", get("/callback?code=abc&state=" + kState + "#state=x"), "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A callback ends the wait, so each row needs a listener of its own.
    Waiting w;
    EXPECT_EQ(send_request(w.listener.port, row.request), reply_of("200 OK", kSignedInPage));
    EXPECT_EQ(w.result.get(), row.code);
  }
}

TEST(CallbackListener, UnverifiedCallbacksEndTheWait) {
  // The first 63 characters agree and the last is 'd' instead of 'c', so a comparison that stopped
  // early would accept it.
  const std::string last_differs = kState.substr(0, 63) + "d";
  struct Row {
    const char* name;
    std::string request;
  };
  // The last row carries the right state, but behind 8200 bytes of padding, so it is treated as if
  // it were missing.
  const Row rows[] = {
      {"last character differs", get("/callback?code=abc&state=" + last_differs)},
      {"other length", get("/callback?code=abc&state=" + kState + "c")},
      {"missing state", get("/callback?code=abc")},
      {"missing code", get("/callback?state=" + kState)},
      {"error only", get("/callback?error=access_denied&state=" + kState)},
      {"no query", get("/callback")},
      {"state beyond 8192 bytes", get("/callback?code=abc&pad=" + std::string(8200, 'p') + "&state=" + kState)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Waiting w;
    EXPECT_EQ(send_request(w.listener.port, row.request), reply_of("400 Bad Request", kNotVerifiedPage));
    // A future gives up its value once, so the result is kept for both checks.
    const auto result = w.result.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "sign-in callback failed verification");
  }
}

}  // namespace
}  // namespace vorn::desktop::auth
