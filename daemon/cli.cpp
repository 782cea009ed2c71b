/*
 * Turns the argument vector into a `Cli` or an exit status, chooses between flag and environment
 * for the port and the key, and overwrites the key in the original arguments. `parse_cli` works on
 * copies of the arguments, so the key it returns outlasts the overwriting.
 * `scrub_api_key_argument` must therefore run after it, not before.
 */
#include "daemon/cli.hpp"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/build_config.hpp"
#include "core/platform/argument_scrub.hpp"
#include "core/utf8.hpp"

namespace vorn::daemon {
namespace {

constexpr char kApiKeyFlag[] = "--api-key";

// "--api-key=" would otherwise read as the option without its value and take
// the next argument as the value: it is given as "--api-key" and "".
std::vector<std::string> split_empty_values(int argc, const char* const* argv) {
  std::vector<std::string> args;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "--api-key=" has its first '=' at index 9 of 10 characters, so it is split. "--port=a=" has
    // its first '=' at index 6 and passes whole, as does the bare "--=".
    const bool empty_value = i > 0 && !options_ended && arg.size() > 3 && arg.starts_with("--") &&
                             arg.find('=') == arg.size() - 1;
    // What follows "--" is no longer an option, so it is passed on unchanged.
    options_ended = options_ended || arg == "--";
    if (empty_value) {
      args.emplace_back(arg.substr(0, arg.size() - 1));
      args.emplace_back();
    } else {
      args.emplace_back(arg);
    }
  }
  return args;
}

void usage_error(std::ostream& err, std::string_view message) {
  err << "error: " << message << "\n\nUsage: vorn-daemon [OPTIONS]\n\nFor more information, try '--help'.\n";
}

}  // namespace

std::optional<std::uint16_t> parse_port_text(std::string_view text) {
  // One sign only: "+80" gives 80, while "++80" fails at the second '+' and "+" alone is left
  // empty.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked at each digit, so the value never goes above 65535 * 10 + 9 and cannot overflow,
    // however long the text. "70000" fails at its fifth digit; "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::uint16_t resolve_port(std::optional<std::uint16_t> flag, const std::optional<std::string>& env) {
  if (flag) return *flag;
  if (env && core::is_valid_utf8(*env)) {
    // Text that is not a port falls through to the default here, whereas a bad `--port` ends the
    // start in `parse_cli`.
    if (auto port = parse_port_text(*env)) return *port;
  }
  return kDefaultPort;
}

std::string resolve_api_key(const std::optional<std::string>& flag, const std::optional<std::string>& env) {
  if (flag) return *flag;
  if (env && core::is_valid_utf8(*env)) return *env;
  return {};
}

std::variant<Cli, CliExit> parse_cli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"Vorn local proxy daemon", "vorn-daemon"};
  app.set_version_flag("-V,--version", std::string("vorn-daemon ") + core::build::kVersion);
  app.footer(
      "Prefer VORN_API_KEY to --api-key: a command line can be read by other local users while the daemon runs.");

  // Kept as text so that `parse_port_text` alone decides what a port is.
  std::string port_text;
  std::string upstream = core::build::kDefaultUpstream;
  std::string api_key;
  bool daemonize = false;
  auto* port_opt = app.add_option("--port", port_text, "Loopback port to bind. Overrides VORN_DAEMON_PORT")
                       ->type_name("PORT");
  app.add_option("--upstream", upstream, "Upstream base URL (no trailing slash)")
      ->type_name("UPSTREAM")
      ->default_str(core::build::kDefaultUpstream);
  auto* key_opt = app.add_option(kApiKeyFlag, api_key,
                                 "API key. Overrides VORN_API_KEY. Empty allowed for healthz-only smoke tests; "
                                 "upstream calls will 401")
                      ->type_name("API_KEY");
  auto* daemonize_opt = app.add_flag(
      "--daemonize", daemonize,
      "Fork into the background and write PID to ~/.vorn/daemon.pid. Survives parent shell exit (SIGHUP)");
  // A repeated option is a usage error instead of one value silently winning: `--port 1 --port 2`
  // ends with status 2.
  for (auto* opt : {port_opt, key_opt, daemonize_opt}) opt->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app.get_option("--upstream")->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  const std::vector<std::string> args = split_empty_values(argc, argv);
  std::vector<const char*> arg_pointers;
  // The pointers refer into `args`, which must stay unchanged until parsing is over.
  for (const std::string& arg : args) arg_pointers.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
  } catch (const CLI::Success& e) {
    // Help and version arrive here as exceptions. `CLI::Success` derives from `CLI::ParseError`,
    // so it has to be caught first or they would end as usage errors.
    return CliExit{app.exit(e, out, err)};
  } catch (const CLI::ParseError& e) {
    usage_error(err, e.what());
    return CliExit{2};
  }

  Cli cli;
  // The count tells a given option from an absent one, which leaves `port` empty for
  // `resolve_port` to fill.
  if (port_opt->count() > 0) {
    cli.port = parse_port_text(port_text);
    if (!cli.port) {
      usage_error(err, "invalid value '" + port_text + "' for '--port <PORT>': expected a number from 0 to 65535");
      return CliExit{2};
    }
  }
  cli.upstream = std::move(upstream);
  // A key given as empty is still set, so it takes precedence over the environment; only an absent
  // flag leaves the choice open.
  if (key_opt->count() > 0) cli.api_key = std::move(api_key);
  cli.daemonize = daemonize;
  return cli;
}

void scrub_api_key_argument(int argc, char** argv) {
  const std::size_t flag_len = std::strlen(kApiKeyFlag);
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) return;
    if (std::strcmp(arg, kApiKeyFlag) == 0 && i + 1 < argc) {
      core::platform::scrub_argument(argv[i + 1], 0, std::strlen(argv[i + 1]));
      // The value is skipped, so a key that looks like an option is not read as one.
      ++i;
    } else if (std::strncmp(arg, kApiKeyFlag, flag_len) == 0 && arg[flag_len] == '=') {
      // For "--api-key=abc" the flag is 9 characters long, so 3 bytes are overwritten from offset
      // 10 and the flag's name stays readable.
      core::platform::scrub_argument(arg, flag_len + 1, std::strlen(arg + flag_len + 1));
    }
  }
}

}  // namespace vorn::daemon
