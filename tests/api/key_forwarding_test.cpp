/*
 * Checks that a key set or cleared through the API takes effect on the next forwarded chat,
 * without a restart. Each step changes the key on the running server, forwards one chat and reads
 * which Authorization header reached the fake upstream.
 */
#include <gtest/gtest.h>

#include "tests/api/api_fixture.hpp"
#include "tests/kit/fake_upstream.hpp"

namespace vorn::daemon::api {
namespace {

using namespace testing;
using http::verb;


// What the upstream saw in the Authorization header of the newest request.
std::optional<std::string> last_authorization(const testkit::FakeUpstream& upstream) {
  const auto requests = upstream.requests();
  // The marker keeps "nothing arrived" apart from "arrived without the header", which gives an
  // empty optional. Without it, the checks for no key would pass even if nothing had been
  // forwarded.
  if (requests.empty()) return "<no request>";
  return requests.back().header("authorization");
}

TEST(KeyForwarding, TheNextForwardedRequestCarriesTheKeyJustSetOrNoneAfterAClear) {
  testkit::FakeUpstream upstream;
  ApiServer server("", upstream.base_url());
  server.start();
  const auto forward = [&] {
    // The tool's own placeholder key never goes upstream.
    return call(server.port(), {verb::post, "/v1/chat/completions", "hpfg-wbkej", {kJson}, R"({"model":"vorn-auto"})"});
  };

  EXPECT_EQ(forward().status, 200u);
  EXPECT_EQ(last_authorization(upstream), std::nullopt);

  const std::string first = "vk-first-key-000000000001";
  const std::string second = "vk-second-key-00000000002";
  // The second round shows that a new key replaces one already in use.
  for (const std::string& key : {first, second}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(call(server.port(), {verb::post, "/api/key", kIpcToken, {kJson}, R"({"api_key":")" + key + R"("})"})
                  .status,
              200u);
    EXPECT_EQ(forward().status, 200u);
    EXPECT_EQ(last_authorization(upstream), "Bearer " + key);
  }

  ASSERT_EQ(call(server.port(), {verb::delete_, "/api/key"}).status, 200u);
  EXPECT_EQ(forward().status, 200u);
  EXPECT_EQ(last_authorization(upstream), std::nullopt);
  // One chat before any key, one for each of the two keys and one after the clear; the calls to
  // /api/key add none.
  EXPECT_EQ(upstream.request_count(), 4u);
}

}  // namespace
}  // namespace vorn::daemon::api
