/*
 * Decides on retries, pooled connections, refused statuses and credential headers, and words the
 * failure texts. The functions keep no state and judge by their arguments; idle_connection_spoiled
 * also asks the system about the socket it is given.
 */
#include "daemon/proxy/forwarding_rules.hpp"

#include <iterator>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/platform/socket_readiness.hpp"

namespace vorn::daemon {

bool idle_connection_spoiled(int fd, bool holds_unread_bytes) {
  // Bytes already held settle the matter without a look at the socket.
  return holds_unread_bytes || core::platform::readable_now(fd);
}

bool may_send_again(const FailedTry& failed) {
  return failed.pooled_connection && !failed.request_written && !failed.answer_began;
}

bool is_refused_answer(unsigned status) { return status == 101; }

bool is_credential_header(std::string_view name) {
  for (const std::string_view credential : kCredentialHeaders) {
    if (core::ascii_iequals(name, credential)) return true;
  }
  return false;
}

std::string limit_text(std::chrono::milliseconds limit) {
  // Whole seconds are told as seconds: 120000 gives "120 s", while 1500 stays "1500 ms".
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

std::string body_break_text(BodyBreak kind, std::uint64_t received, std::optional<std::uint64_t> expected,
                            std::string_view detail) {
  std::string text = "upstream answer ";
  switch (kind) {
    case BodyBreak::CutOff: text += "cut off"; break;
    case BodyBreak::BadFraming: text += "malformed"; break;
    case BodyBreak::Stalled: text += "stalled"; break;
  }
  fmt::format_to(std::back_inserter(text), " after {}", received);
  // Without a known length the text names only what came, as in "upstream answer stalled after 512
  // bytes".
  if (expected) fmt::format_to(std::back_inserter(text), " of {}", *expected);
  text += " bytes";
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return text;
}

std::string no_answer_text(std::chrono::milliseconds read_timeout) {
  return "no answer from the upstream for " + limit_text(read_timeout);
}

}  // namespace vorn::daemon
