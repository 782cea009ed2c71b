/*
 * Compares the JSON skims with the full readers behind them. skim_usage and skim_top_level_model
 * either decide or return an empty optional, which leaves the document to the full reader. Where
 * skim_usage decides, its result must equal what UsageWalk collects while core::scan_json drives
 * it; the model skim is held to the same expected value as requested_model. Leaving a document
 * undecided is a valid outcome, so the tables state for each one whether the skim has to decide.
 * The stream test goes through extract_usage and UsageReader instead and checks that the way the
 * bytes are split makes no difference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_reader.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/usage_reader.hpp"
#include "daemon/proxy/usage_skim.hpp"
#include "daemon/proxy/usage_walk.hpp"

namespace vorn::daemon {
namespace {

// What the full walk finds in one document; none when it does not read.
std::optional<SkimmedUsage> walked_usage(std::string_view document) {
  // Takes the reader's own limit, so the reference walk holds as much as UsageReader allows.
  UsageWalk walk(UsageReader::kHeldLimit);
  walk.start();
  if (!core::scan_json(document, walk)) return std::nullopt;
  // A document can scan without error and still give nothing here; that too is reported as none.
  std::optional<UsageFound> found = walk.take();
  if (!found) return std::nullopt;
  return SkimmedUsage{std::move(*found), walk.ends_stream()};
}

struct SkimCase {
  std::string name;
  std::string document;
  bool decides;  // false: the walk must read it
};

// The skim decides for the answers and events models send, and where it
// decides it finds what the walk finds.
TEST(UsageSkim, AgreesWithTheWalkWhereverItDecides) {
  const std::string content(900, 'x');
  const std::vector<SkimCase> cases = {
      {"a chat completion",
       R"({"id":"c-1","object":"chat.completion","model":"m-1","choices":[{"index":0,"message":{"role":"assistant",)"
       R"("content":")" + content + R"("},"finish_reason":"stop"}],"usage":{"prompt_tokens":512,"completion_tokens":200,)"
       R"("total_tokens":712}})",
       true},
      {"a message with cache counts",
       R"({"id":"msg","type":"message","model":"claude-x","content":[{"type":"text","text":"hi\n\"there\" \u00e9"}],)"
       R"("usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":3000,"output_tokens":4}})",
       true},
      {"a stream's first event", R"({"type":"message_start","message":{"model":"m","usage":{"input_tokens":25,"output_tokens":1}}})", true},
      {"a delta", R"({"type":"delta","index":3,"delta":{"text":"xx"}})", true},
      {"the event that ends a stream", R"({"type":"message_stop"})", true},
      {"a response completed", R"({"type":"response.completed","response":{"model":"r","usage":{"input_tokens":1,"output_tokens":2}}})", true},
      {"a later type", R"({"type":"message_stop","type":"delta"})", true},
      {"a type nested deeper ends nothing", R"({"x":{"type":"message_stop"}})", true},
      {"text outside ASCII", "{\"model\":\"\u00fcn\",\"x\":\"\u65e5\u672c\",\"input_tokens\":3}", true},
      {"nested decoys in byte order", R"({"z":{"usage":{"output_tokens":1}},"a":{"usage":{"output_tokens":2}},"usage":{"output_tokens":3}})", true},
      {"a decoy model nested before the own", R"({"a":{"model":"inner"},"model":"outer"})", true},
      {"deeper count wins", R"({"prompt_tokens":9,"usage":{"prompt_tokens":5}})", true},
      {"a later member drops an earlier nested one", R"({"usage":{"input_tokens":3,"model":"a"},"usage":{"output_tokens":4}})", true},
      {"a later scalar drops an earlier nested value", R"({"a":{"model":"x","input_tokens":2},"a":1})", true},
      {"a model given twice, the last not a string", R"({"model":"a","model":5,"b":{"model":"c"}})", true},
      {"counts of every form", R"({"prompt_tokens":1.5,"input_tokens":4294967296,"output_tokens":-1,"x":-0,"u":{"input_tokens":-0}})", true},
      {"largest count", R"({"input_tokens":4294967295})", true},
      {"a leading zero", R"({"input_tokens":01})", false},
      {"arrays in arrays", R"({"x":[[{"input_tokens":1}],[{"input_tokens":2,"model":"m"}]]})", true},
      {"a top-level array", R"([{"usage":{"input_tokens":2}},{"model":"m","output_tokens":3}])", true},
      {"a top-level scalar", "  17 ", true},
      {"white space around", "\r\n\t {\"input_tokens\":2} \n", true},
      {"an escaped member name", R"({"mod\u0065l":"m","input_tokens":1})", false},
      {"an escaped count name", R"({"usage":{"input\u005ftokens":7}})", false},
      {"a model with escapes", R"({"model":"a\n","input_tokens":1})", false},
      {"a surrogate pair", R"({"x":"\ud83d\ude00","input_tokens":1})", false},
      {"a lone low surrogate", R"({"x":"\udc00","input_tokens":1})", false},
      {"an exponent", R"({"a":1e5,"input_tokens":12})", false},
      {"a number too large for a double", R"({"input_tokens":1,"x":1e999})", false},
      {"truncated", R"({"model":"m","usage":{"input_tokens":1})", false},
      {"truncated in a string", R"({"model":"m","usage":{"inp)", false},
      {"trailing bytes", R"({"model":"m"} x)", false},
      {"a trailing comma", R"({"model":"m",})", false},
      {"a control character in a string", "{\"x\":\"a\tb\"}", false},
      {"not UTF-8 in a string", "{\"x\":\"\xff\"}", false},
      {"a byte-order mark", "\xEF\xBB\xBF{\"input_tokens\":1}", false},
      {"nesting deeper than the skim goes", std::string(40, '[') + R"({"input_tokens":1})" + std::string(40, ']'), false},
      {"empty", "", false},
      {"[DONE]", "[DONE]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<SkimmedUsage> skimmed = skim_usage(c.document);
    // Checked in both directions: a skim that starts to decide a row marked false fails as well,
    // so widening what it handles means changing the table.
    EXPECT_EQ(skimmed.has_value(), c.decides);
    if (!skimmed) continue;
    const std::optional<SkimmedUsage> full = walked_usage(c.document);
    // The skim may not decide a document the walk cannot read. Stopping here also keeps the
    // comparisons below from dereferencing an empty optional.
    ASSERT_TRUE(full);
    EXPECT_EQ(skimmed->found.model, full->found.model);
    EXPECT_EQ(skimmed->found.counts.input, full->found.counts.input);
    EXPECT_EQ(skimmed->found.counts.cache_creation, full->found.counts.cache_creation);
    EXPECT_EQ(skimmed->found.counts.cache_read, full->found.counts.cache_read);
    EXPECT_EQ(skimmed->found.counts.output, full->found.counts.output);
    // Matters for rows such as a message_stop nested under another member, or one followed by a
    // second type: the flag has to follow the same rule as the walk's.
    EXPECT_EQ(skimmed->ends_stream, full->ends_stream);
  }
}

// Every cut of an answer is undecided or read as the walk reads it.
TEST(UsageSkim, EveryCutOfAnAnswerIsLeftToTheWalk) {
  // The escaped quote inside the content makes some cuts fall within a string, and one directly
  // after the backslash.
  const std::string answer =
      R"({"model":"m-1","choices":[{"message":{"content":"a\"b"}}],"usage":{"prompt_tokens":5,"completion_tokens":7}})";
  // Starts at the empty text and stops one byte short of the whole, so each part lacks at least
  // the closing brace.
  for (std::size_t cut = 0; cut < answer.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string_view part = std::string_view(answer).substr(0, cut);
    const auto skimmed = skim_usage(part);
    const auto full = walked_usage(part);
    // Says that a decided skim implies a readable walk. With no skim result both sides are false
    // and the line passes; with one, the walk must have a result too, which makes the dereference
    // below valid.
    ASSERT_EQ(skimmed.has_value() && full.has_value(), skimmed.has_value());
    if (skimmed) {
      EXPECT_EQ(skimmed->found.counts.input, full->found.counts.input);
    }
  }
}

// The whole answer and its events read the same through the skim as the
// walk reads them: a stream, with a decoy, read whole and a byte at a time.
TEST(UsageSkim, StreamsReadTheSameEitherWay) {
  // The second event carries the words usage and model inside a text, with an escaped quote
  // between them, and must add nothing. The third spells its member name with an escape, a form
  // the skim leaves to the walk, so both ways of reading take part in one stream.
  const std::string stream =
      "data: {\"type\":\"message_start\",\"message\":{\"model\":\"m\",\"usage\":{\"input_tokens\":25}}}\n\n"
      "data: {\"type\":\"delta\",\"delta\":{\"text\":\"usage\\\"model\"}}\n\n"
      "data: {\"mod\\u0065l\":\"escaped\",\"usage\":{\"output_tokens\":15}}\n\n"
      "data: {\"type\":\"message_stop\"}\n\n";
  const Usage whole = extract_usage(stream);
  // The third event's model decodes to "escaped", yet the first event's "m" stands. The counts are
  // gathered across events: 25 from the first, 15 from the third.
  EXPECT_EQ(whole.model, "m");
  EXPECT_EQ(whole.tokens_in, 25u);
  EXPECT_EQ(whole.tokens_out, 15u);
  UsageReader reader;
  // The view points at the loop variable, so it is valid for this one call only, and the reader
  // has to take the byte before feed returns.
  for (char byte : stream) reader.feed(std::string_view(&byte, 1));
  // Asked before finish, so the message_stop event alone must have marked the stream as complete.
  EXPECT_TRUE(reader.complete());
  const Usage bytewise = reader.finish();
  EXPECT_EQ(bytewise.model, whole.model);
  EXPECT_EQ(bytewise.tokens_in, whole.tokens_in);
  EXPECT_EQ(bytewise.tokens_out, whole.tokens_out);
}

// The request's model: the skim decides the bodies tools send, and reads
// them as the full reader does; the rest it leaves to that reader.
TEST(UsageSkim, TheRequestsModel) {
  struct Case {
    std::string body;
    bool decides;
    // What requested_model must return, also for rows the skim leaves undecided. None covers a
    // model that is absent, nested, empty or not a string. Of two models the last counts, so "a"
    // then "b" gives "b", and "a" then null gives none.
    std::optional<std::string> model;
  };
  const std::vector<Case> cases = {
      {R"({"model":"vorn-auto","messages":[{"role":"user","content":")" + std::string(2000, 'q') + R"("}]})", true,
       "vorn-auto"},
      {R"(  {"messages":[{"model":"inner"}]}  )", true, std::nullopt},
      {R"({"model":""})", true, std::nullopt},
      {R"({"model":5})", true, std::nullopt},
      {R"({"model":{"name":"x"}})", true, std::nullopt},
      {R"({"model":"a","model":"b"})", true, "b"},
      {R"({"model":"a","model":null})", true, std::nullopt},
      {R"(["model","x"])", true, std::nullopt},
      {R"("model")", true, std::nullopt},
      {R"({"model":"x")", false, std::nullopt},
      {R"({"model":"a\u0062"})", false, "ab"},
      {R"({"mod\u0065l":"a"})", false, "a"},
      {"model=x", false, std::nullopt},
      {"", false, std::nullopt},
      {"\xEF\xBB\xBF{\"model\":\"after a byte-order mark\"}", false, "after a byte-order mark"},
      {R"({"model":"deep","a":)" + std::string(200, '[') + std::string(200, ']') + "}", false, "deep"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because the first body holds 2000 bytes of filler.
    SCOPED_TRACE(c.body.substr(0, 60));
    // Two optionals are nested here: the outer one is empty when the skim is undecided, the inner
    // one when it has decided that the body names no model.
    const auto skimmed = skim_top_level_model(c.body);
    EXPECT_EQ(skimmed.has_value(), c.decides);
    if (skimmed) {
      EXPECT_EQ(skimmed->has_value() ? std::optional<std::string>(**skimmed) : std::nullopt, c.model);
    }
    EXPECT_EQ(requested_model(c.body), c.model);
  }
}

}  // namespace
}  // namespace vorn::daemon
