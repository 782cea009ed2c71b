/*
 * Commands that set, report and remove the API key, which lives in two places: the keychain behind
 * services.keys and the daemon reached through state.ipc. Each command works through its steps in
 * order and returns at the first failure, so the order decides what is left behind. Browser
 * sign-in is handed on to the auth code, with services.sign_ins linking a running attempt to a
 * later cancel by its name.
 */
#include "desktop/commands/account_key_commands.hpp"

#include <fmt/format.h>

#include "core/api_key.hpp"
#include "core/log.hpp"
#include "desktop/auth/browser_sign_in.hpp"
#include "desktop/commands/daemon_answer.hpp"
#include "desktop/config/log_targets.hpp"
#include "ipc/api_key_shape.hpp"

namespace vorn::desktop::commands {
namespace {

constexpr std::size_t kTailCharacters = 4;

std::unexpected<ipc::IpcError> keychain_failure(const auth::KeychainError& error) {
  return std::unexpected(ipc::IpcError::internal("keychain: " + error.message()));
}

bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The last four characters, not bytes; a shorter key is its own tail.
std::string key_tail(std::string key) {
  // Walks back from the end, stepping over continuation bytes to the lead byte of each character.
  // For "abcdé", 6 bytes long, start goes from 6 to 4 for "é", then 3, 2 and 1, which gives
  // "bcdé". An empty key gives an empty tail.
  std::size_t start = key.size();
  for (std::size_t characters = 0; start > 0 && characters < kTailCharacters; ++characters) {
    do {
      --start;
    } while (start > 0 && is_utf8_continuation(key[start]));
  }
  return std::string(key.substr(start));
}

std::string sign_out_report(const std::vector<ipc::ResetFailure>& failed) {
  std::string entries;
  for (const ipc::ResetFailure& failure : failed) {
    if (!entries.empty()) entries += "; ";
    entries += fmt::format("{} ({})", failure.tool, failure.reason);
  }
  return fmt::format(
      "Sign-out halted: could not restore {} tool(s) to their original config, so they were left connected rather "
      "than broken. Resolve and retry: {}",
      failed.size(), entries);
}

}  // namespace

Answer set_api_key(const Services& services, std::string key) {
  if (!core::is_valid_api_key_format(key)) return std::unexpected(ipc::invalid_key_shape_error());
  if (auto stored = services.keys->write_api_key(key); !stored) return keychain_failure(stored.error());
  return daemon_answer(services.state.ipc.set_api_key(key));
}

Answer get_api_key_status(const Services& services) {
  // Two levels of result: the outer one fails when the keychain cannot be read, and the inner one
  // is empty when no key is stored. Only the second case goes on to ask the daemon.
  auto stored = services.keys->read_api_key();
  if (!stored) return keychain_failure(stored.error());
  if (*stored) return answer(ipc::KeyStatus{true, key_tail(**stored)});
  auto daemon = services.state.ipc.key_status();
  if (!daemon) {
    log::warn(config::kCommandsLogTarget, "daemon key_status read failed; reporting unconfigured",
              {{"error", daemon.error().message}});
    return answer(ipc::KeyStatus{false, std::nullopt});
  }
  return answer(*daemon);
}

Answer clear_api_key(const Services& services) {
  auto reset = services.state.ipc.reset_all();
  // A reset that succeeds as a call can still list tools it could not restore, so the failed list
  // is checked as well.
  if (!reset) return std::unexpected(reset.error());
  // A tool left wired must keep a key to route with; signing out now would
  // break it.
  if (!reset->failed.empty()) return std::unexpected(ipc::IpcError::internal(sign_out_report(reset->failed)));
  // A keychain failure returns here, before the daemon's key is touched.
  if (auto deleted = services.keys->delete_api_key(); !deleted) return keychain_failure(deleted.error());
  return daemon_answer(services.state.ipc.clear_api_key());
}

Answer begin_browser_signin(const Services& services, std::optional<std::string> attempt) {
  const auth::BrowserSignInSettings settings{.web_base = services.web_base, .opener = services.urls};
  // The ticket has to live until browser_signin returns, because that call is given a pointer to
  // it.
  auto ticket = services.sign_ins->enter(std::move(attempt).value_or(std::string()));
  return daemon_answer(auth::browser_signin(settings, *services.keys, services.state.ipc, &ticket));
}

Answer cancel_browser_signin(const Services& services, std::string attempt) {
  return answer(services.sign_ins->stop(attempt));
}

}  // namespace vorn::desktop::commands
