// What the user's settings change in a request on its way upstream: the
// tier chosen for its tool in place of a Vorn tier its body names, every
// other byte kept, and the no-retain mark on the requests of a tool whose
// data sharing is off.
#include "daemon/proxy/settings_in_request.hpp"

#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/top_level_member.hpp"
#include "tests/daemon/proxy_fixture.hpp"

namespace vorn::daemon::proxy_test {
namespace {

// The body a request goes upstream with, as the handler decides it.
std::optional<std::string> spliced(std::string_view body, std::string_view tier) {
  // The model is read first and handed to the splice, so a body without a readable one ends here.
  // It gives nullopt, the same result as a body that needs no change.
  const std::optional<std::string> asked = requested_model(body);
  return asked ? body_with_tier(body, *asked, tier) : std::nullopt;
}

// Rows with a sent body expect exact bytes back, so a splice that parsed and rewrote the document
// would fail on white space, on 1.50e+0 or on kept escapes. Rows with nullopt cover the bodies
// that must go on untouched.
TEST(TierInBody, OnlyTheTopLevelModelsStringChanges) {
  struct Row {
    std::string name;
    std::string body;
    std::string tier;
    std::optional<std::string> sent;  // none: the body goes on as it came
  };
  // 200 opening and 200 closing brackets form one valid value nested 200 deep, which has to be
  // passed over to reach the model written after it.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::vector<Row> rows = {
      {"the model first", R"({"model":"vorn-auto","messages":[{"role":"user","content":"hi"}]})", "vorn-fast",
       R"({"model":"vorn-fast","messages":[{"role":"user","content":"hi"}]})"},
      {"a longer tier, white space and numbers kept as written",
       "{ \"stream\" : true ,\n  \"model\" :\t\"vorn-fast\" , \"n\": 1.50e+0 }", "vorn-reasoning",
       "{ \"stream\" : true ,\n  \"model\" :\t\"vorn-reasoning\" , \"n\": 1.50e+0 }"},
      {"only the top level's, after nested ones and a string that looks like one",
       R"({"messages":[{"model":"vorn-auto","content":"{\"model\":\"vorn-auto\"}"}],"metadata":{"model":"vorn-auto"},)"
       R"("model":"vorn-auto","tail":{}})",
       "vorn-standard",
       R"({"messages":[{"model":"vorn-auto","content":"{\"model\":\"vorn-auto\"}"}],"metadata":{"model":"vorn-auto"},)"
       R"("model":"vorn-standard","tail":{}})"},
      {"strings with brackets, quotes and backslashes before it",
       R"({"system":"a } ] \" \\","x":[1,{"y":"}"},null,false],"model":"vorn-auto"})", "vorn-fast",
       R"({"system":"a } ] \" \\","x":[1,{"y":"}"},null,false],"model":"vorn-fast"})"},
      {"characters outside ASCII before it", "{\"content\":\"h\xC3\xA9llo \xE2\x9C\x93\",\"model\":\"vorn-auto\"}",
       "vorn-fast", "{\"content\":\"h\xC3\xA9llo \xE2\x9C\x93\",\"model\":\"vorn-fast\"}"},
      {"the last of a name given twice, as it is read", R"({"model":"gpt-5","model":"vorn-auto"})", "vorn-fast",
       R"({"model":"gpt-5","model":"vorn-fast"})"},
      {"a value written with escapes", R"({"model":"vorn\u002dauto"})", "vorn-fast", R"({"model":"vorn-fast"})"},
      {"a name written with escapes", R"({"mod\u0065l":"vorn-auto"})", "vorn-fast", R"({"mod\u0065l":"vorn-fast"})"},
      {"a byte-order mark", "\xEF\xBB\xBF{\"model\":\"vorn-auto\"}", "vorn-fast",
       "\xEF\xBB\xBF{\"model\":\"vorn-fast\"}"},
      {"nesting deeper than the project's reader takes", R"({"deep":)" + deep + R"(,"model":"vorn-auto"})",
       "vorn-fast", R"({"deep":)" + deep + R"(,"model":"vorn-fast"})"},
      {"another model", R"({"model":"gpt-5","stream":true})", "vorn-fast", std::nullopt},
      {"a tier name in other letters", R"({"model":"Vorn-Auto"})", "vorn-fast", std::nullopt},
      {"the chosen tier already", R"({"model":"vorn-fast"})", "vorn-fast", std::nullopt},
      {"the last of a name given twice is no tier", R"({"model":"vorn-auto","model":"gpt-5"})", "vorn-fast",
       std::nullopt},
      {"no model at the top level", R"({"metadata":{"model":"vorn-auto"}})", "vorn-fast", std::nullopt},
      {"a model that is no string", R"({"model":["vorn-auto"]})", "vorn-fast", std::nullopt},
      {"an empty model", R"({"model":""})", "vorn-fast", std::nullopt},
      {"a top-level list", R"([{"model":"vorn-auto"}])", "vorn-fast", std::nullopt},
      {"a body cut short", R"({"model":"vorn-auto",)", "vorn-fast", std::nullopt},
      {"text after the document", R"({"model":"vorn-auto"} x)", "vorn-fast", std::nullopt},
      {"a form, not JSON", "model=vorn-auto", "vorn-fast", std::nullopt},
      {"an empty body", "", "vorn-fast", std::nullopt},
      {"a stored choice that is no tier (a manifest edited by hand)", R"({"model":"vorn-auto"})",
       R"(gpt-5","x":")", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Comparing optionals tells a body left alone from one rewritten to equal bytes: when the
    // chosen tier is already there, the answer must be nullopt and not a copy.
    EXPECT_EQ(spliced(row.body, row.tier), row.sent);
  }
}

// The finder reads documents it is given whole; a cut or broken one answers
// none and never reads past its end (which the sanitizer tree checks).
TEST(TierInBody, EveryCutOfADocumentIsReadWithinItsBytes) {
  // One document with a byte-order mark, outer white space, an escaped quote in a name, a brace
  // and an escaped backslash in a nested string, and an escaped spelling of model, so the cuts
  // below fall inside each of these.
  const std::string document =
      "\xEF\xBB\xBF { \"a\\\"\" : [1, {\"b\":\"}\\\\\"}, -2.5e3, true, null], \"mod\\u0065l\" : \"vorn-auto\" } ";
  const auto whole = top_level_member(document, "model");
  ASSERT_TRUE(whole);
  // The span is half open and includes both quotes, so a replacement has to bring its own.
  EXPECT_EQ(document.substr(whole->begin, whole->end - whole->begin), "\"vorn-auto\"");
  for (std::size_t n = 0; n < document.size(); ++n) {
    const std::string cut = document.substr(0, n);  // its own allocation, so a read past it is caught
    // The closing brace is the last byte but one, before a space. So only the cut that drops just
    // that space still finds the member, at the same offsets; any shorter one lacks the brace and
    // must give nullopt, even when the model's string is complete.
    EXPECT_EQ(top_level_member(cut, "model"), n > document.rfind('}') ? whole : std::nullopt) << n;
  }
}

TEST(SettingsInRequest, TheChoiceOfEachTool) {
  manifest::Settings settings;
  // Without a default tier, only a tool with its own entry gets a choice; cline and a request
  // without a tool get none.
  settings.tool_tier_overrides = {{"codex", "vorn-fast"}};
  settings.tool_data_share = {{"codex", false}, {"cline", true}};
  EXPECT_EQ(chosen_tier(settings, "codex"), "vorn-fast");
  EXPECT_EQ(chosen_tier(settings, "cline"), std::nullopt);
  EXPECT_EQ(chosen_tier(settings, std::nullopt), std::nullopt);
  // Once a default is set it fills in for cline and for a request without a tool, while codex
  // keeps its own tier, which comes first.
  settings.default_tier = "vorn-standard";
  EXPECT_EQ(chosen_tier(settings, "codex"), "vorn-fast");
  EXPECT_EQ(chosen_tier(settings, "cline"), "vorn-standard");
  EXPECT_EQ(chosen_tier(settings, std::nullopt), "vorn-standard");

  // Only an explicit false asks for no retention. A tool set to true, a tool not listed (zed is
  // absent from this map) and a request without a tool all count as sharing.
  EXPECT_TRUE(asks_no_retain(settings, "codex"));
  EXPECT_FALSE(asks_no_retain(settings, "cline"));
  EXPECT_FALSE(asks_no_retain(settings, "zed"));
  EXPECT_FALSE(asks_no_retain(settings, std::nullopt));
}

// The settings every data-plane case below runs with.
manifest::Settings choices() {
  // The tools differ on purpose: codex has its own tier and sharing off, aider only a tier, zed
  // only sharing off, and cline is listed as sharing and falls to the default tier. Changing an
  // entry changes what the rows below expect.
  manifest::Settings settings;
  settings.default_tier = "vorn-standard";
  settings.tool_tier_overrides = {{"codex", "vorn-fast"}, {"aider", "vorn-reasoning"}};
  settings.tool_data_share = {{"codex", false}, {"zed", false}, {"cline", true}};
  return settings;
}

// The parameter switches the client's direct path on or off, so each case must give the same
// result over both ways to the upstream.
class SettingsOnThePlane : public ::testing::TestWithParam<bool> {
 protected:
  PlaneOptions on_this_path() const {
    PlaneOptions options;
    options.client.direct_path = GetParam();
    return options;
  }
};

// The answer's model m-1 is not a tier, which leaves the entry's tier to come from what was sent.
constexpr const char* kWholeAnswer = R"({"model":"m-1","usage":{"prompt_tokens":7,"completion_tokens":3}})";
// Same counts as the whole answer, 7 in and 3 out, but under other names and split over two
// events, so the entry must gather its usage across the stream.
const std::vector<std::string> kStreamedAnswer = {R"({"model":"m-1","usage":{"input_tokens":7}})",
                                          R"({"usage":{"output_tokens":3}})", "[DONE]"};

// Rebuilds the event framing as the tool should receive it, so the streamed answer can be compared
// byte for byte.
std::string streamed_answer_text() {
  std::string text;
  for (const std::string& event : kStreamedAnswer) text += "data: " + event + "\n\n";
  return text;
}

// The request reaches the upstream with the chosen tier and otherwise the
// same bytes, its length framed anew; the tool gets the answer, JSON or
// streamed, unchanged; the entry says what was asked and what was sent.
TEST_P(SettingsOnThePlane, TheChosenTierGoesUpstreamInPlaceOfTheOneNamed) {
  struct Row {
    std::string name;
    std::string target;
    std::string body;
    std::optional<std::string> sent_body;  // none: the body as the tool sent it
    bool streamed = false;
    // Both stay empty where no top-level model can be read, as in the nested and broken bodies:
    // those still make an entry, with neither model on it.
    std::optional<std::string> requested = {}, sent = {};  // on the entry
    std::string user_agent = {};
  };
  // 1,048,576 letters placed ahead of the model, so the member to change lies more than a megabyte
  // into the body.
  const std::string long_text(1 << 20, 'q');
  const std::vector<Row> rows = {
      {"a tool's own tier", "/t/codex/v1/chat/completions",
       R"({"model":"vorn-auto","messages":[{"role":"user","content":"hi"}]})",
       R"({"model":"vorn-fast","messages":[{"role":"user","content":"hi"}]})", false, "vorn-auto", "vorn-fast"},
      {"a tool's own tier, streamed", "/t/codex/v1/responses",
       R"({"model":"vorn-reasoning","stream":true,"input":"hi"})", R"({"model":"vorn-fast","stream":true,"input":"hi"})",
       true, "vorn-reasoning", "vorn-fast"},
      {"a longer tier, streamed, on the Anthropic path", "/t/aider/v1/messages",
       R"({"stream": true, "model": "vorn-fast", "max_tokens": 10})",
       R"({"stream": true, "model": "vorn-reasoning", "max_tokens": 10})", true, "vorn-fast", "vorn-reasoning"},
      {"the default tier for a tool without its own", "/t/cline/v1/chat/completions", R"({"model":"vorn-auto"})",
       R"({"model":"vorn-standard"})", false, "vorn-auto", "vorn-standard"},
      {"the default tier for a tool named by its User-Agent", "/v1/messages",
       R"({"model":"vorn-auto","stream":true})", R"({"model":"vorn-standard","stream":true})", true, "vorn-auto",
       "vorn-standard", "claude-cli/2.1.349 (external, sdk-cli)"},
      {"the default tier without a tool", "/v1/chat/completions", R"({"model":"vorn-fast"})",
       R"({"model":"vorn-standard"})", false, "vorn-fast", "vorn-standard"},
      {"a megabyte body", "/t/codex/v1/chat/completions",
       R"({"messages":[{"role":"user","content":")" + long_text + R"("}],"model":"vorn-auto"})",
       R"({"messages":[{"role":"user","content":")" + long_text + R"("}],"model":"vorn-fast"})", false, "vorn-auto",
       "vorn-fast"},
      {"the tier already chosen", "/t/codex/v1/chat/completions", R"({"model":"vorn-fast"})", std::nullopt, false,
       "vorn-fast", "vorn-fast"},
      {"another model", "/t/codex/v1/chat/completions", R"({"model":"gpt-5-codex","stream":true})", std::nullopt,
       true, "gpt-5-codex", "gpt-5-codex"},
      {"a model nested only", "/t/codex/v1/chat/completions", R"({"metadata":{"model":"vorn-auto"}})",
       std::nullopt},
      {"not JSON", "/t/codex/v1/chat/completions", R"({"model":"vorn-auto",)", std::nullopt},
      {"a token count, which makes no entry", "/t/codex/v1/messages/count_tokens", R"({"model":"vorn-auto"})",
       R"({"model":"vorn-fast"})"},
  };
  DataPlane plane(on_this_path());
  plane.state().settings->publish(choices());
  plane.upstream().set_handler([](const FakeRequest& r) {
    // Both spellings are looked for because the splice keeps the tool's spacing, and the aider row
    // writes a space after the colon.
    if (r.body.find(R"("stream":true)") != std::string::npos || r.body.find(R"("stream": true)") != std::string::npos) {
      return FakeReply::sse(kStreamedAnswer, 0ms);
    }
    return FakeReply::json(200, kWholeAnswer);
  });
  // One plane serves all the rows, so this is a running total and not a count for the row.
  std::size_t entries = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolClient tool(plane.port());
    Request req = make_request(http::verb::post, row.target, row.body);
    if (!row.user_agent.empty()) req.set(http::field::user_agent, row.user_agent);
    const Answer answer = tool.exchange(req);
    EXPECT_EQ(answer.result_int(), 200u);
    EXPECT_EQ(answer.body(), row.streamed ? streamed_answer_text() : std::string(kWholeAnswer));

    const FakeRequest received = plane.upstream().requests().back();
    const std::string& sent_body = row.sent_body ? *row.sent_body : row.body;
    // Compared inside EXPECT_TRUE with a short excerpt, so a mismatch in the megabyte row does not
    // print both bodies in full.
    EXPECT_TRUE(received.body == sent_body) << received.body.substr(0, 200);
    // Swapping vorn-auto for vorn-fast keeps the length, both being 9 letters, so the rows with
    // other tiers are what test this: {"model":"vorn-auto"} is 21 bytes and with vorn-standard it
    // is 25.
    EXPECT_EQ(received.header("content-length"), std::to_string(sent_body.size()));

    const bool makes_entry = row.target.find("count_tokens") == std::string::npos;
    if (makes_entry) ++entries;
    // Has to hold before the last entry is read, or back() could give an earlier row's entry, or
    // be called on an empty list. For a token count the total is unchanged, which shows that no
    // entry was added.
    ASSERT_TRUE(plane.settles_with(entries));
    if (!makes_entry) continue;
    const ActivityRecord entry = plane.activity().back();
    EXPECT_EQ(entry.requested_model, row.requested);
    EXPECT_EQ(entry.sent_model, row.sent);
    // With no tier from the answer, the entry's is the one sent.
    if (row.sent) {
      // Holds for a model that is no Vorn tier as well: the row for another model expects
      // gpt-5-codex here.
      EXPECT_EQ(entry.tier_used, *row.sent);
    }
    EXPECT_EQ(entry.tokens_in, 7u);
    EXPECT_EQ(entry.tokens_out, 3u);
  }
}

// Without a choice, a request that names a tier goes on as it came.
TEST_P(SettingsOnThePlane, NoChoiceLeavesTheBodyAsItCame) {
  DataPlane plane(on_this_path());
  plane.upstream().reply_always(FakeReply::json(200, kWholeAnswer));
  // The odd spacing would be lost if the body were parsed and written out again.
  const std::string body = R"({ "model" : "vorn-auto" })";
  ToolClient tool(plane.port());
  EXPECT_EQ(tool.exchange(make_request(http::verb::post, "/t/codex/v1/chat/completions", body)).result_int(), 200u);
  EXPECT_EQ(plane.upstream().requests().back().body, body);
  ASSERT_TRUE(plane.settles_with(1));
  EXPECT_EQ(plane.activity().back().sent_model, "vorn-auto");
  EXPECT_EQ(plane.activity().back().tier_used, "vorn-auto");
}

// Exactly the tools whose sharing is off have their requests marked, with
// one header; a tool's own mark never reaches the upstream.
TEST_P(SettingsOnThePlane, TheNoRetainMarkGoesWithExactlyTheToolsTurnedOff) {
  struct Row {
    std::string name;
    std::string target;
    bool marked;
    std::vector<std::string> sent_marks = {};  // the tool's own headers of that name
    std::string user_agent = {};
  };
  // Tools are named by the /t/ path or by the User-Agent, and both ways must lead to the same
  // sharing choice. The rows with marks of their own check that a tool can neither add the mark
  // nor alter the one the plane sets.
  const std::vector<Row> rows = {
      {"a tool turned off", "/t/codex/v1/chat/completions", true},
      {"another tool turned off, on a path that makes no entry", "/t/zed/v1/models", true},
      {"a tool turned off, named by its User-Agent", "/v1/responses", true, {}, "codex_exec/0.177.3"},
      {"a tool turned off that sends its own mark", "/t/codex/v1/chat/completions", true, {"0", "1"}},
      {"a tool turned on", "/t/cline/v1/chat/completions", false},
      {"a tool never named in the settings", "/t/opencode/v1/chat/completions", false},
      {"a tool turned on that sends a mark", "/t/cline/v1/chat/completions", false, {"1"}},
      {"no tool", "/v1/chat/completions", false},
      {"no tool, with a mark of its own", "/v1/chat/completions", false, {"1"}},
  };
  DataPlane plane(on_this_path());
  plane.state().settings->publish(choices());
  plane.upstream().reply_always(FakeReply::json(200, kWholeAnswer));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ToolClient tool(plane.port());
    const bool get = row.target.ends_with("/models");
    // The model m is not a tier, so the default tier in these settings leaves the body alone and
    // only the headers are at stake.
    Request req = make_request(get ? http::verb::get : http::verb::post, row.target, get ? "" : R"({"model":"m"})");
    // insert adds a field beside those of the same name, where set would replace them; the row
    // with 0 and 1 thus really sends two headers.
    for (const std::string& mark : row.sent_marks) req.insert("X-Vorn-No-Retain", mark);
    if (!row.user_agent.empty()) req.set(http::field::user_agent, row.user_agent);
    EXPECT_EQ(tool.exchange(req).result_int(), 200u);
    const FakeRequest received = plane.upstream().requests().back();
    // The whole list is compared, not just the first value: if the tool's 0 and 1 went along with
    // the plane's mark, there would be three.
    EXPECT_EQ(received.header_values("x-vorn-no-retain"),
              row.marked ? std::vector<std::string>{"1"} : std::vector<std::string>{});
    EXPECT_EQ(received.header("authorization"), std::string("Bearer ") + kTestKey);
  }
}

// A change saved is read by the next request on.
TEST_P(SettingsOnThePlane, AChangeAppliesFromTheNextRequest) {
  DataPlane plane(on_this_path());
  plane.upstream().reply_always(FakeReply::json(200, kWholeAnswer));
  // Sends the same request each time over a new tool connection, so the differences between calls
  // come from the settings published in between.
  const auto send = [&] {
    ToolClient tool(plane.port());
    EXPECT_EQ(tool.exchange(make_request(http::verb::post, "/t/codex/v1/chat/completions", R"({"model":"vorn-auto"})"))
                  .result_int(),
              200u);
    return plane.upstream().requests().back();
  };
  EXPECT_EQ(send().body, R"({"model":"vorn-auto"})");
  plane.state().settings->publish(choices());
  FakeRequest marked = send();
  EXPECT_EQ(marked.body, R"({"model":"vorn-fast"})");
  EXPECT_EQ(marked.header("x-vorn-no-retain"), "1");
  // Publishing replaces the settings as a whole, unlike a change that is merged in: the empty ones
  // drop the tiers and the sharing choice together, and the next request goes out plain.
  plane.state().settings->publish({});
  FakeRequest plain = send();
  EXPECT_EQ(plain.body, R"({"model":"vorn-auto"})");
  // nullopt means the header is absent, not sent with an empty value.
  EXPECT_EQ(plain.header("x-vorn-no-retain"), std::nullopt);
}

// Bool() runs each case with false and true, and the function puts the path's name in the test's
// name, so a failure shows which path broke.
INSTANTIATE_TEST_SUITE_P(SettingsOnThePlane, SettingsOnThePlane, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Direct" : "Libcurl"; });

}  // namespace
}  // namespace vorn::daemon::proxy_test
