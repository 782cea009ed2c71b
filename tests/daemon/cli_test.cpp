/*
 * Checks how the daemon turns its command line and the environment's values into settings. Most
 * tests go through parse(), which hands parse_cli an argument vector and two string streams, then
 * look at which side of the variant came back: a Cli to run with or a CliExit with a status. The
 * resolve functions get the environment's value as an argument, so the real environment plays no
 * part.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "core/build_config.hpp"
#include "daemon/cli.hpp"
#include "daemon/http/trailing_slashes.hpp"

namespace vorn::daemon {
namespace {

struct ParseOutcome {
  std::variant<Cli, CliExit> result;
  std::string out;
  std::string err;
};

// The program name goes in front because parse_cli counts arguments as main does. The array has no
// null pointer at its end, unlike main's, so the parser must go by the count.
ParseOutcome parse(std::vector<const char*> args) {
  args.insert(args.begin(), "vorn-daemon");
  std::ostringstream out, err;
  auto result = parse_cli(static_cast<int>(args.size()), args.data(), out, err);
  return {std::move(result), out.str(), err.str()};
}

TEST(Cli, PortResolution) {
  struct Case {
    std::optional<std::uint16_t> flag;
    std::optional<std::string> env;
    std::uint16_t expected;
  };
  // An environment value that is not a whole decimal number from 0 to 65535 falls back to 7878
  // instead of failing: 65535 is kept, 65536 is not. A leading plus is taken, blanks are not
  // trimmed. A flag wins over the environment, and a flag of 0 counts as given.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, 7878},
      {std::nullopt, "8080", 8080},
      {std::nullopt, "+8080", 8080},
      {std::nullopt, "+7878", 7878},
      {std::nullopt, "0", 0},
      {std::nullopt, "65535", 65535},
      {std::nullopt, "65536", 7878},
      {std::nullopt, "0x1F90", 7878},
      {std::nullopt, "", 7878},
      {std::nullopt, " 8080", 7878},
      {std::nullopt, "8080 ", 7878},
      {std::nullopt, "-1", 7878},
      {std::nullopt, "+", 7878},
      {std::nullopt, "80\xff", 7878},
      {9000, "8080", 9000},
      {0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_port(c.flag, c.env), c.expected) << (c.env ? *c.env : "<unset>");
  }
}

TEST(Cli, PortFlagAcceptsOnlyPortNumbers) {
  struct Case {
    const char* text;
    std::optional<std::uint16_t> port;
  };
  // The flag reads numbers as the environment does but has no fallback: 65536 gives 7878 there,
  // while here it ends the parse with status 2.
  for (const Case& c : std::vector<Case>{{"8080", 8080},
                                         {"+7878", 7878},
                                         {"0", 0},
                                         {"65535", 65535},
                                         {"65536", std::nullopt},
                                         {"0x1F90", std::nullopt},
                                         {"", std::nullopt},
                                         {"-1", std::nullopt}}) {
    auto outcome = parse({"--port", c.text});
    if (c.port) {
      ASSERT_TRUE(std::holds_alternative<Cli>(outcome.result)) << c.text;
      EXPECT_EQ(std::get<Cli>(outcome.result).port, c.port);
    } else {
      ASSERT_TRUE(std::holds_alternative<CliExit>(outcome.result)) << c.text;
      EXPECT_EQ(std::get<CliExit>(outcome.result).status, 2) << c.text;
      EXPECT_NE(outcome.err.find("--port"), std::string::npos);
    }
  }
}

TEST(Cli, ApiKeyAndUpstreamResolution) {
  EXPECT_EQ(resolve_api_key(std::string("vk-flag"), std::string("vk-env")), "vk-flag");
  // An empty key given by flag still hides the environment's. A key from the environment with the
  // byte 0xff, which is not valid UTF-8, ends as the same empty string as no key.
  EXPECT_EQ(resolve_api_key(std::string(""), std::string("vk-env")), "");
  EXPECT_EQ(resolve_api_key(std::nullopt, std::string("vk-env")), "vk-env");
  EXPECT_EQ(resolve_api_key(std::nullopt, std::string("")), "");
  EXPECT_EQ(resolve_api_key(std::nullopt, std::string("vk-\xff")), "");
  EXPECT_EQ(resolve_api_key(std::nullopt, std::nullopt), "");

  EXPECT_EQ(strip_trailing_slashes("https://up.example/v///"), "https://up.example/v");
  EXPECT_EQ(strip_trailing_slashes("https://up.example"), "https://up.example");
  EXPECT_EQ(strip_trailing_slashes("///"), "");

  auto defaults = parse({});
  ASSERT_TRUE(std::holds_alternative<Cli>(defaults.result));
  const Cli& cli = std::get<Cli>(defaults.result);
  // Options not given stay empty optionals, so the resolve functions can tell them from an empty
  // or zero value and turn to the environment.
  EXPECT_EQ(cli.upstream, core::build::kDefaultUpstream);
  EXPECT_FALSE(cli.port);
  EXPECT_FALSE(cli.api_key);
  EXPECT_FALSE(cli.daemonize);

  // An empty argument is still the key's value, and the upstream keeps its slash: parsing does not
  // strip it.
  auto given = parse({"--api-key", "", "--upstream", "http://127.0.0.1:9/", "--daemonize"});
  ASSERT_TRUE(std::holds_alternative<Cli>(given.result));
  EXPECT_EQ(std::get<Cli>(given.result).api_key, std::optional<std::string>(""));
  EXPECT_EQ(std::get<Cli>(given.result).upstream, "http://127.0.0.1:9/");
  EXPECT_TRUE(std::get<Cli>(given.result).daemonize);
}

TEST(Cli, EqualsFormWithAnEmptyValue) {
  struct Case {
    std::string name;
    std::vector<const char*> args;
    std::optional<std::string> api_key;
    std::string upstream = core::build::kDefaultUpstream;
    std::optional<std::uint16_t> port;
  };
  // Nothing after the equals sign is an empty value, and the next argument must not be taken for
  // it: --api-key= --port=9000 gives an empty key and port 9000. The split is at the first equals
  // sign, so vk-ab== stays whole.
  const std::vector<Case> cases = {
      {"empty key", {"--api-key="}, ""},
      {"empty key before another option", {"--api-key=", "--port=9000"}, "", core::build::kDefaultUpstream, 9000},
      {"empty key like the separate empty argument", {"--api-key", ""}, ""},
      {"empty upstream", {"--upstream="}, std::nullopt, ""},
      {"empty upstream before the key", {"--upstream=", "--api-key=vk-a"}, "vk-a", ""},
      {"a value that ends in =", {"--api-key=vk-ab=="}, "vk-ab=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Cli>(outcome.result)) << outcome.err;
    const Cli& cli = std::get<Cli>(outcome.result);
    EXPECT_EQ(cli.api_key, c.api_key);
    EXPECT_EQ(cli.upstream, c.upstream);
    EXPECT_EQ(cli.port, c.port);
  }
  auto port = parse({"--port=", "--api-key=vk-a"});
  ASSERT_TRUE(std::holds_alternative<CliExit>(port.result));
  EXPECT_NE(port.err.find("invalid value '' for '--port <PORT>'"), std::string::npos) << port.err;
}

TEST(Cli, HelpVersionAndUsageErrors) {
  struct Case {
    std::vector<const char*> args;
    int status;
    bool to_out;
  };
  // Giving an option twice is an error even for --daemonize, which has no value that could
  // conflict. Help and version answer on out with status 0, usage errors on err with 2.
  const std::vector<Case> cases = {
      {{"--help"}, 0, true},
      {{"-h"}, 0, true},
      {{"--version"}, 0, true},
      {{"-V"}, 0, true},
      {{"--nope"}, 2, false},
      {{"positional"}, 2, false},
      {{"--port", "1", "--port", "2"}, 2, false},
      {{"--api-key", "a", "--api-key", "b"}, 2, false},
      {{"--daemonize", "--daemonize"}, 2, false},
      {{"-p", "1"}, 2, false},
      {{"--port"}, 2, false},
  };
  for (const Case& c : cases) {
    auto outcome = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CliExit>(outcome.result)) << c.args[0];
    EXPECT_EQ(std::get<CliExit>(outcome.result).status, c.status) << c.args[0];
    EXPECT_EQ(outcome.out.empty(), !c.to_out) << c.args[0];
    EXPECT_EQ(outcome.err.empty(), c.to_out) << c.args[0];
  }
  EXPECT_EQ(parse({"-V"}).out, "vorn-daemon " + std::string(core::build::kVersion) + "\n");
  const std::string help = parse({"--help"}).out;
  for (const char* expected : {"Vorn local proxy daemon", "--port PORT", "Loopback port to bind. Overrides VORN_DAEMON_PORT",
                               "--upstream UPSTREAM", core::build::kDefaultUpstream, "--api-key API_KEY",
                               "--daemonize", "VORN_API_KEY"}) {
    EXPECT_NE(help.find(expected), std::string::npos) << expected;
  }
}

TEST(Cli, KeyIsScrubbedFromTheArgumentVector) {
  std::string a0 = "vorn-daemon", a1 = "--api-key", a2 = "vk-secret", a3 = "--api-key=vk-other", a4 = "--port";
  // Named strings supply the writable memory that scrubbing in place needs. Each key is covered at
  // its own length: vk-secret becomes nine x, vk-other eight, and the text before the equals sign
  // stays.
  std::vector<char*> argv = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
  scrub_api_key_argument(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(std::string(argv[2]), "xxxxxxxxx");
  EXPECT_EQ(std::string(argv[3]), "--api-key=xxxxxxxx");
  EXPECT_EQ(std::string(argv[4]), "--port");
}

}  // namespace
}  // namespace vorn::daemon
