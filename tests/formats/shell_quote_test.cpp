/*
 * Checks shell quoting by running real shells. Each value is quoted, assigned to a numbered
 * variable inside a managed block and sourced by a driver script, whose NUL-separated environment
 * listing is parsed and compared with the values. Two smaller tests fix the exact quoted forms and
 * the inputs that are refused.
 */
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "connectors/formats/managed_block.hpp"
#include "connectors/formats/shell_quote.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::connectors::formats {
namespace {

using namespace std::string_literals;

// Values that mean something to a shell; sourcing the generated file must
// give each one back byte for byte and run none of them.
const std::vector<std::string> kValues = {
    "plain", "with space", "it's", "'", "''", "a'b'c", "$HOME", "${HOME}x", "$(touch \"$HOME/pwned\")",
    "`touch \"$HOME/pwned\"`", "(touch pwned)", "back\\slash", "\\'", "trailing\\", "\\\\", "\\n", "a\"b",
    "!!", "!$", "~", "~root", "*", "?", "[a]", "{a,b}", "a;b", "a&&b", "a|b", "%s %d", "#x", "-e", "--", "x=y",
    "café 日本 🎉", " lead and trail ", "", "\\$HOME", "'\\''", "http://127.0.0.1:7878/v1", "hpfg-wbkej"};

struct Shell {
  const char* name;
  // Reads the start-up file named by its first argument, then lists the
  // environment.
  const char* driver;
  const char* driver_name;
  std::string command;  // run as: command <driver> <rc file>
  std::function<core::Result<std::string>(std::string_view)> quote;
  std::string assignment;  // "{name}" and "{value}"
};

// The flags keep bash, zsh and fish from reading start-up files of their own, so only the driver
// and the rc file count. Exit code 3 marks a file that could not be sourced cleanly.
std::vector<Shell> shells() {
  const char* posix_driver = ". \"$1\" || exit 3\nexec printenv -0\n";
  const char* fish_driver = "source $argv[1]; or exit 3\nexec printenv -0\n";
  return {
      {"sh", posix_driver, "driver.sh", "sh", quote_posix, "export {name}={value}"},
      {"bash", posix_driver, "driver.sh", "bash --noprofile --norc", quote_posix, "export {name}={value}"},
      {"zsh", posix_driver, "driver.sh", "zsh -f", quote_posix, "export {name}={value}"},
      {"fish", fish_driver, "driver.fish", "fish --no-config", quote_fish, "set -gx {name} {value}"},
  };
}

// NAME=value pairs of a NUL-separated environment listing.
std::map<std::string, std::string> parse_environment(const std::string& listing) {
  std::map<std::string, std::string> env;
  std::size_t pos = 0;
  while (pos < listing.size()) {
    const std::size_t end = listing.find('\0', pos);
    const std::string item = listing.substr(pos, end - pos);
    // Splits at the first `=` only, so `VORN_T32=x=y` gives the value `x=y`.
    if (const std::size_t eq = item.find('='); eq != std::string::npos) env[item.substr(0, eq)] = item.substr(eq + 1);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return env;
}

TEST(ShellQuote, SourcingTheBlockGivesExactlyTheValues) {
  for (const auto& shell : shells()) {
    SCOPED_TRACE(shell.name);
    // A new directory for each shell, so a `pwned` file can only come from the shell under test.
    testkit::TempDir home;
    std::string block(kManagedBlockStart);
    for (std::size_t i = 0; i < kValues.size(); ++i) {
      const auto quoted = shell.quote(kValues[i]);
      ASSERT_TRUE(quoted) << kValues[i];
      block += "\n" + fmt::format(fmt::runtime(shell.assignment), fmt::arg("name", fmt::format("VORN_T{}", i)),
                                  fmt::arg("value", *quoted));
    }
    block += "\n" + std::string(kManagedBlockEnd);
    const auto rc = home.path() / "rc";
    testkit::write_file(rc, upsert_managed_block("# user line\n", block));
    testkit::write_file(home.path() / shell.driver_name, shell.driver);

    const auto out = home.path() / "env.out";
    // `env -i` leaves only HOME and PATH, so a variable found later was exported by the rc file.
    // HOME and the working directory are both the scratch directory: a value that gets run drops
    // its `pwned` file there, whether its path is relative or not.
    const std::string command =
        fmt::format("cd '{0}' && env -i HOME='{0}' PATH=/usr/bin:/bin {1} '{2}' '{3}' > '{4}' 2> '{0}/stderr'",
                    home.path().string(), shell.command, (home.path() / shell.driver_name).string(), rc.string(),
                    out.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << testkit::read_file(home.path() / "stderr");

    const auto env = parse_environment(testkit::read_file(out));
    for (std::size_t i = 0; i < kValues.size(); ++i) {
      const auto it = env.find(fmt::format("VORN_T{}", i));
      // Tells a lost variable from the empty value, which must be present with nothing after the
      // `=`.
      ASSERT_NE(it, env.end()) << "not exported: " << kValues[i];
      EXPECT_EQ(it->second, kValues[i]);
    }
    EXPECT_FALSE(std::filesystem::exists(home.path() / "pwned"));
  }
}

TEST(ShellQuote, Forms) {
  EXPECT_EQ(*quote_posix("a'b"), "'a'\\''b'");
  // Fish reads `\'` and `\\` as escapes inside single quotes, so backslashes are doubled. POSIX
  // shells have no escapes there: the quote is closed, `\'` added and the quote reopened.
  EXPECT_EQ(*quote_fish("a'b"), "'a\\'b'");
  EXPECT_EQ(*quote_fish("a\\b"), "'a\\\\b'");
  EXPECT_EQ(*quote_posix("a\\b"), "'a\\b'");
  EXPECT_EQ(*quote_posix(""), "''");
}

TEST(ShellQuote, RefusesLineBreaksAndControlCharactersWithoutQuotingTheValue) {
  // The `s` suffix keeps the text after the NUL, which a plain literal would lose. The last two
  // values are not UTF-8: a stray byte and a sequence cut short.
  const std::vector<std::string> refused = {"SECRET\n",     "SECRET\r",     "SECRET\0x"s,   "SECRET\t",
                                            "SECRET\x7f",   "SECRET\x1b[m", "SECRET\u0085", "SECRET\u2028",
                                            "SECRET\xff",   "SECRET\xe2\x80"};
  for (const auto& value : refused) {
    for (const auto& result : {quote_posix(value), quote_fish(value)}) {
      ASSERT_FALSE(result) << value;
      // The error must not repeat the value, which may be a key.
      EXPECT_EQ(result.error().message().find("SECRET"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vorn::connectors::formats
