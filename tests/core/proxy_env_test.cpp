#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/proxy_env.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::core::platform {
namespace {

TEST(ProxyEnv, AnyProxyVariableWithAValueCounts) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> set;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, false},
      {"http_proxy", {{"http_proxy", "http://p:1"}}, true},
      {"HTTP_PROXY", {{"HTTP_PROXY", "http://p:1"}}, true},
      {"https_proxy", {{"https_proxy", "http://p:1"}}, true},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://p:1"}}, true},
      {"all_proxy", {{"all_proxy", "socks5://p:1"}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", "socks5://p:1"}}, true},
      {"empty values", {{"http_proxy", ""}, {"HTTPS_PROXY", ""}, {"all_proxy", ""}}, false},
      {"other names", {{"no_proxy", "*"}, {"http_proxy_x", "1"}, {"xhttp_proxy", "1"}, {"Http_Proxy", "1"}}, false},
      {"an empty one beside a set one", {{"http_proxy", ""}, {"ALL_PROXY", "http://p:1"}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<testkit::ScopedEnv>> env;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      env.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
    }
    for (const auto& [name, value] : c.set) env.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
    EXPECT_EQ(http_proxy_variable_set(), c.expected);
  }
}

}  // namespace
}  // namespace vorn::core::platform
