/*
 * Signs in through the browser and blocks the calling thread until that ends.
 * obtain_key_in_browser() opens a loopback listener, sends the browser to the sign-in page, waits
 * for the code and trades it for an API key; browser_signin() then stores the key and passes it to
 * the client. An optional ticket can stop the run before it starts, during the wait, or until
 * commit() succeeds. A stop travels as the error text kSignInStopped, which browser_signin()
 * compares to tell it from a failure.
 */
#include "desktop/auth/browser_sign_in.hpp"

#include <optional>
#include <string_view>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/api_key.hpp"
#include "core/log.hpp"
#include "desktop/auth/api_key_store.hpp"
#include "desktop/auth/authorize_address.hpp"
#include "desktop/auth/callback_listener.hpp"
#include "desktop/auth/pkce.hpp"
#include "desktop/auth/token_exchange.hpp"
#include "desktop/client/ipc_client.hpp"
#include "desktop/config/log_targets.hpp"

namespace vorn::desktop::auth {
namespace {

using Outcome = std::expected<std::string, std::string>;

constexpr std::string_view kTimedOut = "sign-in timed out; the browser callback never arrived";

// The callback's code, or the wait's error, or the deadline's message, or
// the stop's when `ticket` is stopped meanwhile.
Outcome wait_under_deadline(asio::io_context& io, CallbackListener& listener, const std::string& state,
                            std::chrono::milliseconds deadline, SignInWaits::Ticket* ticket) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<Outcome> outcome;
  // A stop makes it expire now, which ends its wait whether that wait has
  // begun or not.
  asio::steady_timer stop_signal(io, asio::steady_timer::time_point::max());
  // Declared after the timer its callback refers to, so it is destroyed first.
  std::optional<SignInWaits::Waking> waking;
  if (ticket) {
    // The callback only posts, so the timer is touched inside io.run() whichever thread asks for
    // the stop.
    waking.emplace(ticket->wake_on_stop([&io, &stop_signal] {
      asio::post(io, [&stop_signal] { stop_signal.expires_after(std::chrono::seconds(0)); });
    }));
  }
  auto race = [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    // The first branch to succeed wins and the others are cancelled; index() is its position: 0
    // callback, 1 deadline, 2 stop. Moving the expiry of stop_signal aborts a wait already begun
    // with an error. as_tuple returns that error as a value, so the branch still completes and
    // wins; thrown as an exception, it would count as a failed branch and the race would go on.
    auto first = co_await (wait_for_callback(listener.acceptor, state) || timer.async_wait(asio::use_awaitable) ||
                           stop_signal.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (first.index() == 0) {
      outcome = std::move(std::get<0>(first));
    } else if (first.index() == 1) {
      outcome = std::unexpected(std::string(kTimedOut));
    } else {
      outcome = std::unexpected(std::string(kSignInStopped));
    }
  };
  // An exception that escapes the race becomes an error text, unless an outcome was already set.
  asio::co_spawn(io, race(), [&](std::exception_ptr failure) {
    if (failure && !outcome) outcome = std::unexpected(std::string("loopback accept: the wait ended unexpectedly"));
  });
  // Returns once no work is left, so the locals captured by reference outlive the coroutine that
  // uses them.
  io.run();
  return outcome.value_or(std::unexpected(std::string(kTimedOut)));
}

std::unexpected<ipc::IpcError> stopped_by_the_user() {
  log::info(config::kBrowserAuthLogTarget, "browser sign-in stopped; nothing stored");
  return std::unexpected(ipc::IpcError::internal(std::string(kSignInStopped)));
}

}  // namespace

std::expected<std::string, std::string> obtain_key_in_browser(const BrowserSignInSettings& settings,
                                                              SignInWaits::Ticket* ticket) {
  if (ticket && ticket->stopped()) return std::unexpected(std::string(kSignInStopped));
  // The verifier is kept back until the code exchange; the browser is given only the challenge
  // derived from it.
  const std::string verifier = random_state_token();
  const std::string challenge = pkce_challenge(verifier);
  const std::string state = random_state_token();

  asio::io_context io;
  // Opened before the browser, because its port is part of the redirect address and the callback
  // may arrive at once.
  auto listener = open_callback_listener(io.get_executor());
  if (!listener) return std::unexpected(listener.error());
  // The same string goes into the page address and the code exchange, as OAuth requires the two to
  // match.
  const std::string redirect_uri = loopback_redirect_uri(listener->port);
  auto address = authorize_address(settings.web_base, state, challenge, redirect_uri, device_name());
  if (!address) return std::unexpected(address.error());
  if (auto opened = settings.opener->open(*address); !opened) {
    return std::unexpected("could not open browser: " + opened.error());
  }
  log::info(config::kBrowserAuthLogTarget, "browser sign-in: waiting for loopback callback",
            {{"port", listener->port}});

  // The deadline covers this wait alone, not the exchange that follows.
  auto code = wait_under_deadline(io, *listener, state, settings.deadline, ticket);
  if (!code) return code;
  auto key = exchange_code_for_key({settings.web_base, settings.ca_file}, *code, verifier, redirect_uri);
  if (!key) return key;
  // Checked here, so a malformed key reaches neither the store nor the client.
  if (!core::is_valid_api_key_format(*key)) return std::unexpected(std::string("server returned a malformed API key"));
  return key;
}

std::expected<ipc::KeyStatus, ipc::IpcError> browser_signin(const BrowserSignInSettings& settings,
                                                            const ApiKeyStore& keys,
                                                            const client::IpcClient& client,
                                                            SignInWaits::Ticket* ticket) {
  auto key = obtain_key_in_browser(settings, ticket);
  if (!key && key.error() == kSignInStopped) return stopped_by_the_user();
  if (!key) return std::unexpected(ipc::IpcError::internal(key.error()));
  // A stop that came while the code was being traded still holds.
  if (ticket && !ticket->commit()) return stopped_by_the_user();
  // From here on a stop is no longer looked at. Storing comes first, so a key that could not be
  // stored is not handed to the client.
  if (auto stored = keys.write_api_key(*key); !stored) {
    return std::unexpected(ipc::IpcError::internal("keychain: " + stored.error().message()));
  }
  auto status = client.set_api_key(*key);
  if (!status) return status;
  log::info(config::kBrowserAuthLogTarget, "browser sign-in complete; key stored");
  return status;
}

}  // namespace vorn::desktop::auth
