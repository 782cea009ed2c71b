// Which paths the data plane serves, where each goes upstream, which tool
// its entry names, and which answers make entries at all.
#include "tests/daemon/proxy_fixture.hpp"

#include "daemon/proxy/user_agent_tools.hpp"

namespace vorn::daemon::proxy_test {
namespace {

struct PathRow {
  std::string name;
  http::verb method;
  std::string target;
  std::optional<std::string> upstream_target;  // none: answered 404 here, nothing sent
  bool entry = false;                          // a model answer, recorded
  std::optional<std::string> tool = {};        // the entry's tool
  std::string user_agent = {};
  bool anthropic_version = false;  // the request speaks Anthropic's API
};

class ProxyPaths : public ::testing::TestWithParam<bool> {
 protected:
  PlaneOptions on_this_path() const {
    PlaneOptions options;
    options.client.direct_path = GetParam();
    return options;
  }
};

// Every path under "/v1/" goes upstream, named by a tool or not; an id that
// is not of the shape, a path outside "/v1/" or one that climbs out of it
// gets the data plane's 404. Anthropic's paths go to the upstream's
// Anthropic API: its messages, and its model list for a client of it. A token count and the model list go upstream
// and make no entry, so no spend: their answers' counts are no model's.
TEST_P(ProxyPaths, OneRowPerPath) {
  const std::string longest_id(32, 'a');
  const std::vector<PathRow> rows = {
      {"tool's chat", http::verb::post, "/t/codex/v1/chat/completions", "/v1/chat/completions", true, "codex"},
      {"tool's messages with a query", http::verb::post, "/t/claude-code/v1/messages?beta=true",
       "/anthropic/v1/messages?beta=true", true, "claude-code"},
      {"an id given by hand", http::verb::post, "/t/my-agent-2/v1/responses", "/v1/responses", true, "my-agent-2"},
      {"the longest id", http::verb::post, "/t/" + longest_id + "/v1/embeddings", "/v1/embeddings", true,
       longest_id},
      {"no tool", http::verb::post, "/v1/completions", "/v1/completions", true},
      {"a User-Agent naming a tool", http::verb::post, "/v1/messages", "/anthropic/v1/messages", true, "claude-code",
       "claude-cli/2.1.349 (external, sdk-cli)"},
      {"the address wins over the User-Agent", http::verb::post, "/t/codex/v1/responses", "/v1/responses", true,
       "codex", "claude-cli/2.1.349 (external, sdk-cli)"},
      {"an unknown User-Agent", http::verb::post, "/v1/chat/completions", "/v1/chat/completions", true,
       std::nullopt, "OpenAI/Python 1.99.1"},
      {"token count", http::verb::post, "/t/claude-code/v1/messages/count_tokens?beta=true",
       "/anthropic/v1/messages/count_tokens?beta=true"},
      {"token count without a tool", http::verb::post, "/v1/messages/count_tokens",
       "/anthropic/v1/messages/count_tokens"},
      {"model list", http::verb::get, "/v1/models", "/v1/models"},
      {"tool's model list", http::verb::get, "/t/opencode/v1/models", "/v1/models"},
      {"one model", http::verb::get, "/t/zed/v1/models/vorn-auto", "/v1/models/vorn-auto"},
      // A client of Anthropic's API asks Anthropic's list.
      {"Claude Code's model list", http::verb::get, "/t/claude-code/v1/models?limit=1000",
       "/anthropic/v1/models?limit=1000", false, {}, {}, true},
      {"one model of Anthropic's list", http::verb::get, "/v1/models/claude-x", "/anthropic/v1/models/claude-x",
       false, {}, {}, true},
      {"a chat that names Anthropic's version", http::verb::post, "/t/codex/v1/chat/completions",
       "/v1/chat/completions", true, "codex", {}, true},
      {"a path that only starts like messages", http::verb::post, "/v1/messagesx", "/v1/messagesx"},
      {"upper case in the id", http::verb::post, "/t/Codex/v1/chat/completions", std::nullopt},
      {"an underscore in the id", http::verb::post, "/t/co_dex/v1/chat/completions", std::nullopt},
      {"an encoded id", http::verb::post, "/t/co%64ex/v1/chat/completions", std::nullopt},
      {"an id one too long", http::verb::post, "/t/" + longest_id + "b/v1/chat/completions", std::nullopt},
      {"an empty id", http::verb::post, "/t//v1/chat/completions", std::nullopt},
      {"a tool without a path", http::verb::post, "/t/codex", std::nullopt},
      {"a tool's other version", http::verb::post, "/t/codex/v2/chat/completions", std::nullopt},
      {"the bare root", http::verb::get, "/v1/", std::nullopt},
      {"a tool's bare root", http::verb::get, "/t/codex/v1/", std::nullopt},
      {"climbing out", http::verb::get, "/v1/../api/status", std::nullopt},
      {"climbing out of a tool's", http::verb::get, "/t/codex/v1/models/../../x", std::nullopt},
      {"a dot segment", http::verb::get, "/v1/./models", std::nullopt},
  };
  DataPlane plane(on_this_path());
  plane.upstream().set_handler([](const FakeRequest& r) {
    // What a token count and a model list answer: counts no model read.
    if (r.target.find("count_tokens") != std::string::npos) return FakeReply::json(200, R"({"input_tokens":1234})");
    return FakeReply::json(200, R"({"model":"m","usage":{"prompt_tokens":7,"completion_tokens":3}})")
        .header("x-vorn-cost-usd", "0.25");
  });
  std::size_t sent = 0;
  std::size_t entries = 0;
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    ToolClient tool(plane.port());
    Request req = make_request(row.method, row.target, row.method == http::verb::get ? "" : R"({"model":"x"})");
    if (!row.user_agent.empty()) req.set(http::field::user_agent, row.user_agent);
    if (row.anthropic_version) req.set("anthropic-version", "2023-06-01");
    const Answer answer = tool.exchange(req);
    if (!row.upstream_target) {
      EXPECT_EQ(answer.result_int(), 404u);
      EXPECT_EQ(error_message(answer), "no such route: " + row.target.substr(0, row.target.find('?')));
      EXPECT_EQ(plane.upstream().request_count(), sent);
      continue;
    }
    EXPECT_EQ(answer.result_int(), 200u) << answer.body();
    const auto received = plane.upstream().requests();
    ASSERT_EQ(received.size(), ++sent);
    EXPECT_EQ(received.back().target, *row.upstream_target);
    EXPECT_EQ(received.back().method, std::string(http::to_string(row.method)));
    EXPECT_EQ(received.back().header("authorization"), std::string("Bearer ") + kTestKey);
    if (row.entry) ++entries;
    ASSERT_TRUE(plane.settles_with(entries)) << plane.activity().size() << " entries";
    if (row.entry) {
      const ActivityRecord entry = plane.activity().back();
      EXPECT_EQ(entry.tool_id, row.tool);
      EXPECT_EQ(entry.cost_usd, 0.25);
      EXPECT_EQ(entry.tokens_in, 7u);
    }
  }
  // Every answered request counts, an entry or not.
  EXPECT_EQ(plane.counters().requests_total.load(), sent);
  EXPECT_EQ(plane.counters().requests_ok.load(), sent);
}

INSTANTIATE_TEST_SUITE_P(ProxyPaths, ProxyPaths, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Libcurl"; });

TEST(UserAgentTools, TheFirstProductNameOnly) {
  struct Row {
    std::string user_agent;
    std::optional<std::string_view> tool;
  };
  const std::vector<Row> rows = {
      {"claude-cli/2.1.349 (external, sdk-cli)", "claude-code"},
      {"claude-cli", "claude-code"},
      {"codex_exec/0.177.3 (Debian 12.0.0; x86_64) dumb (codex_exec; 0.177.3)", "codex"},
      {"codex_cli_rs/0.177.3 (Debian 12.0.0; x86_64) xterm-256color", "codex"},
      {"codex-tui/0.177.3 (Debian 12.0.0; x86_64)", "codex"},
      {"codex_vscode/0.177.3 (Debian 12.0.0; x86_64)", "codex"},
      {"opencode/1.19.5 ai-sdk/provider-utils/4.0.23 runtime/bun/1.4.4", "opencode"},
      {"Claude-CLI/2.0.14", std::nullopt},
      {"claude-cli-fork/1.0", std::nullopt},
      {"my-claude-cli/1.0", std::nullopt},
      {"OpenAI/JS 5.23.0", std::nullopt},
      {"Mozilla/5.0 claude-cli/2.0.14", std::nullopt},
      {"", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(tool_of_user_agent(row.user_agent), row.tool) << row.user_agent;
}

}  // namespace
}  // namespace vorn::daemon::proxy_test
