/*
 * Pins the values the desktop app sends when it starts a browser sign-in: the PKCE challenge, the
 * random tokens, the authorize address and the device name. The first three are compared with
 * fixed text or a fixed shape. The device name depends on the machine, so its fallback is computed
 * at run time. The tests share no state apart from the HOSTNAME variable, which one of them
 * changes row by row.
 */
#include <gtest/gtest.h>

#include "core/platform/host_name.hpp"
#include "desktop/auth/authorize_address.hpp"
#include "desktop/auth/pkce.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::desktop::auth {
namespace {

TEST(Pkce, ChallengeOfTheRfc7636Example) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  const std::string challenge = pkce_challenge(random_state_token());
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that takes 43 base64url
  // characters once the padding is dropped.
  EXPECT_EQ(challenge.size(), 43u);
  EXPECT_EQ(challenge.find('='), std::string::npos);
}

TEST(Pkce, TokensAreFreshLowercaseHex) {
  const std::string a = random_state_token();
  const std::string b = random_state_token();
  EXPECT_NE(a, b);
  for (const std::string& token : {a, b}) {
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
}

TEST(AuthorizeAddress, SixParametersInOrder) {
  const std::string state(64, 'a');
  const std::string challenge = pkce_challenge(std::string(64, 'b'));
  // The redirect address must be escaped as a query value, so its colons and slashes become %3A
  // and %2F, and the space in "my host" becomes a plus.
  auto address = authorize_address("https://vorn.dev", state, challenge, loopback_redirect_uri(41234), "my host");
  ASSERT_TRUE(address);
  EXPECT_EQ(*address, "https://vorn.dev/desktop/authorize?response_type=code&state=" + state +
                          "&code_challenge=" + challenge +
                          "&code_challenge_method=S256&redirect_uri=http%3A%2F%2F127.0.0.1%3A41234%2Fcallback"
                          "&device=my+host");
  auto bad = authorize_address("not a url", state, challenge, loopback_redirect_uri(1), "d");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("bad authorize url: ")) << bad.error();
}

TEST(AuthorizeAddress, DeviceNameTable) {
  const std::string machine = core::platform::host_name().value_or("linux");
  struct Row {
    const char* name;
    std::optional<std::string> hostname;
    std::string device;
  };
  // An unset, empty or undecodable HOSTNAME falls back to the machine's own name. The byte 0xFF
  // cannot occur in UTF-8, which makes the last row undecodable.
  const Row rows[] = {
      {"set", "build-box", "build-box"},
      {"with a space", "my box", "my box"},
      {"unset", std::nullopt, machine},
      {"empty", "", machine},
      {"not UTF-8", "box\xFF", machine},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testkit::ScopedEnv env("HOSTNAME", row.hostname);
    EXPECT_EQ(device_name(), row.device);
  }
}

}  // namespace
}  // namespace vorn::desktop::auth
