#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::daemon {

// The rules both ways of reaching the upstream keep, the direct engine and
// libcurl under a proxy variable, so they cannot drift apart: when a request
// may go again, when a pooled connection may carry one, which answer is
// refused, which headers stay with their origin, and how a broken answer is
// told.

// A pooled connection idle for longer is closed, not reused (libcurl's
// default age, which the libcurl path is given as well).
inline constexpr std::chrono::seconds kMaxIdle{118};

// Whether anything came on a pooled connection while it sat idle: bytes
// after its last answer (held by the caller or still in the socket), or the
// upstream's close. Either way it carries no more requests.
bool idle_connection_spoiled(int fd, bool holds_unread_bytes);

// One try of a request that failed before any answer came.
struct FailedTry {
  bool pooled_connection = false;  // the try went on a connection from the pool
  bool request_written = false;    // any byte of the request left for the upstream
  bool answer_began = false;       // any byte of an answer came back
};

// A request that reached the upstream may have been carried out (and a model
// request billed), so it goes again, once and on a new connection, only when
// its try on a pooled connection wrote none of it and heard nothing.
bool may_send_again(const FailedTry& failed);

// The data plane forwards HTTP answers and does not switch the connection to
// another protocol: a 101 ends the exchange as a failure.
bool is_refused_answer(unsigned status);

// The headers that carry a credential, by lower-case name. None the tool
// sends goes upstream (it holds the placeholder key; the daemon sends the
// user's key itself), and none goes along after a redirect to another
// scheme, host or port.
inline constexpr std::array<std::string_view, 6> kCredentialHeaders = {
    "authorization", "x-api-key", "api-key", "x-goog-api-key", "proxy-authorization", "cookie"};

// Whether the header, named in any letter case, is one of them.
bool is_credential_header(std::string_view name);

// How an answer's body ended before its framing said it would; the text
// goes to the tool's activity entry.
enum class BodyBreak { CutOff, BadFraming, Stalled };

// "upstream answer cut off after 2 of 1000000000 bytes", with the detail
// (the system's reason, the read limit) after a colon when there is one.
std::string body_break_text(BodyBreak kind, std::uint64_t received, std::optional<std::uint64_t> expected,
                            std::string_view detail = {});

// The read limit struck before the answer's head came.
std::string no_answer_text(std::chrono::milliseconds read_timeout);

// The read limit as the texts above name it: "120 s", "300 ms".
std::string limit_text(std::chrono::milliseconds limit);

}  // namespace vorn::daemon
