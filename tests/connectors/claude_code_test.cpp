#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "connectors/claude_code.hpp"
#include "connectors/factories.hpp"
#include "connectors/upstream_probe.hpp"
#include "core/build_config.hpp"
#include "core/platform/unique_fd.hpp"
#include "tests/connectors/contract.hpp"
#include "tests/connectors/wiring.hpp"

namespace vorn::testkit {
namespace {

using connectors::ToolStatus;
using core::platform::SocketAddress;
using core::platform::UniqueFd;
using namespace std::chrono_literals;

std::filesystem::path claude_settings(const ScratchHome& h) { return h.home() / ".claude/settings.json"; }

VORN_CONTRACT_ROW({
    .id = "claude-code",
    .file = claude_settings,
    .golden_on_missing = "{\n"
                         "  \"env\": {\n"
                         "    \"ANTHROPIC_AUTH_TOKEN\": \"vk-test-key-0123456789\",\n"
                         "    \"ANTHROPIC_BASE_URL\": \"https://upstream.test/anthropic\"\n"
                         "  }\n"
                         "}\n",
    .invalid_text = "{\"env\": {}} trailing",
    .unmanaged_text = "{\"env\": {\"DISABLE_TELEMETRY\": \"1\"}, \"model\": \"opus\"}",
    .unmanaged_marker = "\"DISABLE_TELEMETRY\": \"1\"",
    .edit_managed = [](const auto& f) { replace_in_file(f, "upstream.test/anthropic", "elsewhere.test/anthropic"); },
    .remove_managed = [](const auto& f) { replace_in_file(f, "\"ANTHROPIC_BASE_URL\"", "\"ANTHROPIC_OTHER\""); },
    .canonical_text = "env.ANTHROPIC_BASE_URL=https://upstream.test/anthropic",
    .canonical_sha256 = "5b4c6dd3bf9ab83c11001cacea2f04d44edd0f55ad465a04373e37222a5b673c",
    .install_tool = [](const ScratchHome& h) { install_program(h, "claude"); },
    .environment = {{"VORN_SKIP_UPSTREAM_PROBE", "1"}},
});

// Loopback sockets for the probe to dial; port 443 is never used.
class Loopback {
 public:
  // A listener whose accept queue takes connections.
  static Loopback listening(int backlog = 8) {
    Loopback l;
    l.listener_ = bound_socket(l.port_);
    EXPECT_EQ(::listen(l.listener_.get(), backlog), 0);
    return l;
  }
  // A listener whose accept queue is full: further connects time out.
  static Loopback saturated() {
    Loopback l = listening(0);
    l.filler_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = address(l.port_);
    EXPECT_EQ(::connect(l.filler_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    return l;
  }
  // A port nothing listens on: connects are refused.
  static Loopback closed() {
    Loopback l;
    bound_socket(l.port_);
    return l;
  }

  std::uint16_t port() const { return port_; }
  SocketAddress socket_address() const {
    const sockaddr_in to = address(port_);
    return SocketAddress::from(reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

 private:
  static sockaddr_in address(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static UniqueFd bound_socket(std::uint16_t& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = address(0);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    socklen_t size = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
  }

  std::uint16_t port_ = 0;
  UniqueFd listener_;
  UniqueFd filler_;
};

// Answers every name with a fixed list of addresses and dials them for real.
class FakeResolver final : public core::platform::TcpProbe {
 public:
  explicit FakeResolver(std::vector<SocketAddress> addresses) : addresses_(std::move(addresses)) {}

  std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port) const override {
    asked.push_back(host + " " + std::to_string(port));
    return addresses_;
  }
  bool connects_within(const SocketAddress& address, std::chrono::milliseconds limit) const override {
    dialled.push_back(address.text());
    return core::platform::system_tcp_probe().connects_within(address, limit);
  }

  mutable std::vector<std::string> asked;
  mutable std::vector<std::string> dialled;

 private:
  std::vector<SocketAddress> addresses_;
};

std::string refusal(const std::string& host_and_port) {
  return "upstream " + host_and_port +
         " is not reachable. Refusing to wire Claude Code to a URL that will fail. Check your network / DNS / "
         "firewall and retry, or set VORN_SKIP_UPSTREAM_PROBE=1 to bypass.";
}

TEST(UpstreamProbe, OnlyOneAndTrueSkipIt) {
  struct Case {
    std::optional<std::string> value;
    bool skipped;
  };
  const Case cases[] = {
      {"1", true},   {"true", true}, {"TRUE", true},  {"True", true},     {"tRuE", true},
      {"0", false},  {"yes", false}, {"on", false},   {"", false},        {"1 ", false},
      {" 1", false}, {"11", false},  {"truee", false}, {std::nullopt, false},
  };
  for (const auto& c : cases) {
    ScopedEnv env("VORN_SKIP_UPSTREAM_PROBE", c.value);
    EXPECT_EQ(connectors::upstream_probe_skipped(), c.skipped) << c.value.value_or("<unset>");
  }
}

TEST(UpstreamProbe, HostComesFromTheUrlsAuthority) {
  const std::string default_host = connectors::probe_host(core::build::kDefaultUpstream);
  ASSERT_FALSE(default_host.empty());
  struct Case {
    const char* upstream;
    std::string host;
  };
  const Case cases[] = {
      {"https://upstream.test", "upstream.test"},
      {" \thttps://upstream.test/v1/ \n", "upstream.test"},
      {"http://127.0.0.1:8080/some/path/", "127.0.0.1"},
      {"upstream.test:8443/x", "upstream.test"},
      {"https://upstream.test?region=eu", "upstream.test"},
      {"https://upstream.test#top", "upstream.test"},
      {"https://user:secret@upstream.test:8443/x", "upstream.test"},
      {"https://a@b@upstream.test", "upstream.test"},
      {"https://[::1]:8443/v1", "::1"},
      {"https://[2001:db8::7]", "2001:db8::7"},
      // Schemes count in lower case only: the rest stays and will not resolve.
      {"HTTPS://upstream.test", "HTTPS"},
      {"Http://upstream.test", "Http"},
      {"https://", default_host},
      {"", default_host},
      {"http:///v1", default_host},
  };
  for (const auto& c : cases) EXPECT_EQ(connectors::probe_host(c.upstream), c.host) << c.upstream;
}

class Probe : public ::testing::Test {
 protected:
  ScopedEnv run_probe{"VORN_SKIP_UPSTREAM_PROBE", std::nullopt};
};

TEST_F(Probe, AnAddressThatTimesOutGivesWayToTheNext) {
  const auto silent = Loopback::saturated();
  const auto open = Loopback::listening();
  const FakeResolver resolver({silent.socket_address(), open.socket_address()});
  const connectors::UpstreamProbe probe{.tcp = &resolver, .port = 443, .limit = 300ms};

  const auto started = std::chrono::steady_clock::now();
  auto reached = connectors::probe_upstream("https://upstream.test/v1", probe);
  const auto waited = std::chrono::steady_clock::now() - started;

  EXPECT_TRUE(reached) << reached.error().message();
  EXPECT_EQ(resolver.asked, std::vector<std::string>{"upstream.test 443"});
  EXPECT_EQ(resolver.dialled,
            (std::vector<std::string>{silent.socket_address().text(), open.socket_address().text()}));
  EXPECT_GE(waited, 250ms) << "the first address should have been given the whole limit";
}

TEST_F(Probe, NoAddressAnsweringIsARefusalNamingTheHost) {
  const auto refused = Loopback::closed();
  struct Case {
    const char* upstream;
    std::vector<SocketAddress> addresses;
    std::string named;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/path/", {refused.socket_address(), refused.socket_address()}, "127.0.0.1:443"},
      {"https://nowhere.test", {}, "nowhere.test:443"},
      {"https://[::1]:8443", {}, "[::1]:443"},
  };
  for (const auto& c : cases) {
    const FakeResolver resolver(c.addresses);
    auto result = connectors::probe_upstream(c.upstream, {.tcp = &resolver, .port = 443, .limit = 300ms});
    ASSERT_FALSE(result) << c.upstream;
    EXPECT_EQ(result.error().kind(), core::CoreError::Kind::Other);
    EXPECT_EQ(result.error().text(), refusal(c.named));
    EXPECT_EQ(resolver.dialled.size(), c.addresses.size());
  }
}

TEST_F(Probe, SkippingMeansNoResolution) {
  ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", "True");
  const FakeResolver resolver({});
  EXPECT_TRUE(connectors::probe_upstream("https://nowhere.test", {.tcp = &resolver}));
  EXPECT_TRUE(resolver.asked.empty());
}

TEST_F(Probe, TheSystemResolverTakesAddressLiteralsAsTheyStand) {
  const auto open = Loopback::listening();
  const auto& system = core::platform::system_tcp_probe();
  const auto addresses = system.resolve("127.0.0.1", open.port());
  ASSERT_EQ(addresses.size(), 1u);
  EXPECT_EQ(addresses[0].text(), "127.0.0.1:" + std::to_string(open.port()));
  EXPECT_TRUE(system.connects_within(addresses[0], 1500ms));
  EXPECT_FALSE(system.connects_within(Loopback::closed().socket_address(), 1500ms));
}

class ClaudeCode : public Wiring {
 protected:
  ClaudeCode() { context.upstream = "http://127.0.0.1:8080/some/path/"; }

  std::unique_ptr<connectors::Connector> dialling(std::uint16_t port) {
    return connectors::make_claude_code_connector({.port = port, .limit = 1500ms});
  }

  ScopedEnv run_probe{"VORN_SKIP_UPSTREAM_PROBE", std::nullopt};
};

TEST_F(ClaudeCode, AnUnreachableUpstreamTouchesNothing) {
  write_file(claude_settings(scratch), "{\"model\": \"opus\"}");
  const auto nothing = Loopback::closed();
  auto refused = dialling(nothing.port())->connect(ctx(), store);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), refusal("127.0.0.1:" + std::to_string(nothing.port())));
  EXPECT_EQ(store.snapshots, 0);
  EXPECT_EQ(read_file(claude_settings(scratch)), "{\"model\": \"opus\"}");
}

TEST_F(ClaudeCode, AReachableUpstreamIsWiredWithItsAnthropicUrl) {
  const auto upstream = Loopback::listening();
  const auto tool = dialling(upstream.port());
  const auto receipt = wire(*tool);
  const auto env = nlohmann::json::parse(read_file(claude_settings(scratch)))["env"];
  EXPECT_EQ(env["ANTHROPIC_BASE_URL"], "http://127.0.0.1:8080/some/path/anthropic");
  EXPECT_EQ(env["ANTHROPIC_AUTH_TOKEN"], context.api_key);
  EXPECT_EQ(receipt.proxy_base, "http://127.0.0.1:8080/some/path/anthropic");
}

TEST_F(ClaudeCode, TheFileHoldingTheKeyIsPrivate) {
  ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", "1");
  const auto tool = connectors::make_claude_code_connector();
  wire(*tool);
  EXPECT_EQ(file_mode(claude_settings(scratch)), 0600u);

  store.manifest.tools.clear();
  write_file(claude_settings(scratch), "{}");
  std::filesystem::permissions(claude_settings(scratch), std::filesystem::perms(0664));
  wire(*tool);
  EXPECT_EQ(file_mode(claude_settings(scratch)), 0600u);
}

TEST_F(ClaudeCode, TheUsersModeIsWhatTheDisconnectPutsBack) {
  ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", "1");
  const auto tool = connectors::make_claude_code_connector();
  write_file(claude_settings(scratch), "{\"model\": \"opus\"}");
  std::filesystem::permissions(claude_settings(scratch), std::filesystem::perms(0644));
  wire(*tool);
  EXPECT_EQ(file_mode(claude_settings(scratch)), 0600u);
  unwire(*tool);
  EXPECT_EQ(read_file(claude_settings(scratch)), "{\"model\": \"opus\"}");
  EXPECT_EQ(file_mode(claude_settings(scratch)), 0644u);
}

TEST_F(ClaudeCode, ARefusedConnectLeavesTheModeAsItWas) {
  const auto nothing = Loopback::closed();
  struct Row {
    const char* name;
    const char* text;
    std::optional<const char*> skip_probe;
  };
  const Row rows[] = {
      {"upstream not reachable", "{\"model\": \"opus\"}", std::nullopt},
      {"settings that do not parse", "{\"model\": ", "1"},
      {"env that is not an object", "{\"env\": []}", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", row.skip_probe ? std::optional<std::string>(*row.skip_probe) : std::nullopt);
    write_file(claude_settings(scratch), row.text);
    std::filesystem::permissions(claude_settings(scratch), std::filesystem::perms(0644));
    EXPECT_FALSE(dialling(nothing.port())->connect(ctx(), store));
    EXPECT_EQ(read_file(claude_settings(scratch)), row.text);
    EXPECT_EQ(file_mode(claude_settings(scratch)), 0644u);
  }
}

TEST_F(ClaudeCode, WrongShapesAreRefusedAndLeftAsTheyWere) {
  ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", "1");
  const auto tool = connectors::make_claude_code_connector();
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[]", "claude code settings root must be an object"},
      {"{\"env\": \"x\"}", "claude code settings `env` must be an object"},
      {"{\"env\": null}", "claude code settings `env` must be an object"},
  };
  for (const auto& c : cases) {
    write_file(claude_settings(scratch), c.text);
    auto refused = tool->connect(ctx(), store);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().kind(), core::CoreError::Kind::ConfigParse);
    EXPECT_EQ(refused.error().text(), c.message);
    EXPECT_EQ(refused.error().path(), claude_settings(scratch));
    EXPECT_EQ(read_file(claude_settings(scratch)), c.text);
  }
}

TEST_F(ClaudeCode, TheTokenIsNotPartOfTheFingerprint) {
  ScopedEnv skip("VORN_SKIP_UPSTREAM_PROBE", "1");
  const auto tool = connectors::make_claude_code_connector();
  wire(*tool);
  replace_in_file(claude_settings(scratch), context.api_key, "vk-another-key");
  EXPECT_EQ(status(*tool), ToolStatus::Routed);
  replace_in_file(claude_settings(scratch), "\"env\"", "\"environment\"");
  EXPECT_EQ(status(*tool), ToolStatus::Disconnected);
}

}  // namespace
}  // namespace vorn::testkit
