#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vorn::daemon {

inline constexpr std::uint16_t kDefaultPort = 7878;

// The parsed command line.
struct Cli {
  std::optional<std::uint16_t> port;
  std::string upstream;
  std::optional<std::string> api_key;
  bool daemonize = false;
};

// How parsing ended when it did not give a `Cli`: the process exit status
// (0 after help or version, 2 after a usage error), the texts already
// written to `out` or `err`.
struct CliExit {
  int status;
};

std::variant<Cli, CliExit> parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// A port as text: an optional "+", then decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// The flag's port, else VORN_DAEMON_PORT when it reads as a port, else 7878.
std::uint16_t resolve_port(std::optional<std::uint16_t> flag, const std::optional<std::string>& env);
// The flag's key (even empty), else VORN_API_KEY when set and valid UTF-8
// (even empty), else empty.
std::string resolve_api_key(const std::optional<std::string>& flag, const std::optional<std::string>& env);

// Overwrites the key's bytes in the process's own argument vector, so the
// key does not stay readable in the process list.
void scrub_api_key_argument(int argc, char** argv);

}  // namespace vorn::daemon
