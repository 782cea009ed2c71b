/*
 * Pins down how an answer's bytes and headers become one activity entry. UsageReader takes the
 * answer in pieces of any size and yields the model and token counts; extract_usage gives the same
 * for a text held whole. RoutingHeaders supplies the model, tier and cost from the headers, and a
 * model named in the body replaces the header's. ActivityCapture brings these together: it is fed
 * chunks, is ended by a call or by its destructor, and leaves one entry in the shared log. The
 * tests close the capture's block before they read the log, so an entry added by the destructor
 * would be seen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "daemon/proxy/activity_capture.hpp"

namespace vorn::daemon {
namespace {

// An input and what reading it must give. A row that leaves out the counts expects zero, and a
// model of nullopt means that the text names no usable one.
struct UsageCase {
  std::string name;
  std::string captured;
  std::optional<std::string> model;
  std::uint32_t in = 0;
  std::uint32_t out = 0;
};

// Within one JSON value a count met deeper replaces the one above it, even by zero: 7 outside and
// 0 inside give 0. Across the events of a stream a zero leaves the count alone, so 5 followed by 0
// stays 5. Models go the other way: the first non-empty one stands.
TEST(ExtractUsage, Table) {
  // Members are visited in byte order of their names, not as written: with z before a in the text,
  // a is still read first, so z's count of 1 is the one that stays. Tokens in are the sum of three
  // kinds, each settled by itself: 10 + 200 + 3000 gives 3210, and the sum stops at 4294967295
  // instead of wrapping. An object inside 127 arrays is read, inside 200 it is not. A JSON answer
  // that turns out malformed yields nothing, not even the counts before the fault.
  const std::vector<UsageCase> cases = {
      {"json answer", R"({"model":"m-1","usage":{"prompt_tokens":12,"completion_tokens":30}})", "m-1", 12, 30},
      {"event stream",
       "data: {\"type\":\"start\",\"message\":{\"model\":\"claude-x\",\"usage\":{\"input_tokens\":25,"
       "\"output_tokens\":1}}}\n\n"
       "data: {\"usage\":{\"output_tokens\":15}}\n\n"
       "data: [DONE]\n\n",
       "claude-x", 25, 15},
      {"empty answer", "", std::nullopt},
      {"plain text", "hello there", std::nullopt},
      {"not UTF-8", "data: {\"usage\":{\"input_tokens\":3}}\n\xff\n", std::nullopt},
      {"deeper count wins", R"({"prompt_tokens":9,"usage":{"prompt_tokens":5}})", std::nullopt, 5},
      {"deeper zero wins", R"({"input_tokens":7,"x":{"input_tokens":0}})", std::nullopt, 0},
      {"second name of a pair wins", R"({"prompt_tokens":3,"input_tokens":4,"completion_tokens":8,"output_tokens":6})",
       std::nullopt, 4, 6},
      {"counts that are not 32-bit integers", R"({"prompt_tokens":1.5,"input_tokens":4294967296,"output_tokens":-1})",
       std::nullopt},
      {"largest count", R"({"input_tokens":4294967295})", std::nullopt, 4294967295u},
      {"first model in walk order", R"({"b":{"model":"y"},"a":{"model":"x"},"c":{"model":""}})", "x"},
      {"top-level model first", R"({"a":{"model":"inner"},"model":"outer"})", "outer"},
      {"empty model is no model", R"({"model":"","usage":{"model":"deep"}})", "deep"},
      {"array of objects", R"([{"usage":{"input_tokens":2}},{"model":"m","output_tokens":3}])", "m", 2, 3},
      {"event lines with spaces, CRLF and no space after the colon",
       "  data:{\"model\":\"a\",\"input_tokens\":1}\r\n\r\n\tdata:  {\"model\":\"b\",\"output_tokens\":2}  \r\n",
       "a", 1, 2},
      {"a later zero keeps the count", "data: {\"input_tokens\":5}\n\ndata: {\"input_tokens\":0}\n\n", std::nullopt,
       5},
      {"other lines and broken events are skipped",
       "event: delta\nid: 7\ndata: {broken\ndata:\nData: {\"input_tokens\":9}\ndata: {\"output_tokens\":4}\n",
       std::nullopt, 0, 4},
      {"unicode space before data", "\u00a0data: {\"input_tokens\":6}\u2003\n", std::nullopt, 6},
      {"a later member of a name replaces the earlier",
       R"({"usage":{"input_tokens":3,"model":"a"},"usage":{"output_tokens":4}})", std::nullopt, 0, 4},
      {"a later scalar drops an earlier nested value", R"({"a":{"model":"x","input_tokens":2},"a":1})",
       std::nullopt},
      {"a model given twice, the last not a string", R"({"model":"a","model":5,"b":{"model":"c"}})", "c"},
      {"a count that is an object is walked, not taken", R"({"input_tokens":{"input_tokens":8}})", std::nullopt, 8},
      {"minus zero is a count of zero", R"({"input_tokens":5,"u":{"input_tokens":-0}})", std::nullopt, 0},
      {"a count written as a fraction is ignored", R"({"input_tokens":3,"u":{"input_tokens":2.0}})", std::nullopt,
       3},
      {"members walk in byte order of their names", R"({"z":{"output_tokens":1},"a":{"output_tokens":2}})",
       std::nullopt, 0, 1},
      {"arrays in arrays", R"({"x":[[{"input_tokens":1}],[{"input_tokens":2,"model":"m"}]]})", "m", 2},
      {"a JSON answer with trailing bytes", R"({"model":"m","usage":{"input_tokens":1}} x)", std::nullopt},
      {"an event split over two data lines", "data: {\"input_tokens\":\ndata: 3}\n\n", std::nullopt},
      {"nesting deeper than the reader takes",
       std::string(200, '[') + R"({"input_tokens":1})" + std::string(200, ']'), std::nullopt},
      {"nesting as deep as the reader takes",
       std::string(127, '[') + R"({"input_tokens":1})" + std::string(127, ']'), std::nullopt, 1},
      {"escapes in a model name", R"({"model":"a\u00e9\ud83d\ude00\n\"","usage":{"input_tokens":1}})",
       "a\u00e9\U0001F600\n\"", 1},
      {"a lone low surrogate", R"({"model":"\udc00","input_tokens":1})", std::nullopt},
      {"text outside ASCII", "{\"model\":\"\u00fcn\",\"x\":\"\u65e5\u672c\",\"input_tokens\":3}", "\u00fcn", 3},
      {"numbers of every form", R"({"a":[1e5,-2.5E-3,0,-0,true,false,null],"input_tokens":12})", std::nullopt, 12},
      {"a number too large for a double", R"({"input_tokens":1,"x":1e999})", std::nullopt},
      {"a number with a leading zero", R"({"input_tokens":01})", std::nullopt},
      {"a JSON answer cut short", R"({"model":"m","usage":{"input_tokens":1})", std::nullopt},
      {"white space around a JSON answer", "\r\n\t {\"input_tokens\":2} \n", std::nullopt, 2},
      {"an event without a line feed at the end", "data: {\"output_tokens\":3}", std::nullopt, 0, 3},
      {"input read from the cache counts in",
       R"({"usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":3000,)"
       R"("output_tokens":4}})",
       std::nullopt, 3210, 4},
      {"cache counts in a stream, each kind's last non-zero count",
       "data: {\"message\":{\"usage\":{\"input_tokens\":5,\"cache_read_input_tokens\":70}}}\n\n"
       "data: {\"usage\":{\"cache_creation_input_tokens\":9,\"cache_read_input_tokens\":0,\"output_tokens\":6}}\n\n",
       std::nullopt, 84, 6},
      {"cache counts nested deeper win as the other counts do",
       R"({"cache_read_input_tokens":100,"usage":{"input_tokens":1,"cache_read_input_tokens":7}})", std::nullopt, 8},
      {"tokens in stop at the largest count",
       R"({"input_tokens":4294967295,"cache_creation_input_tokens":1,"cache_read_input_tokens":1})", std::nullopt,
       4294967295u},
      {"a line of white space before an event", std::string(3000, ' ') + "\u2003 data: {\"output_tokens\":3}\n",
       std::nullopt, 0, 3},
      {"white space after an event's JSON", "data: {\"output_tokens\":3} \t\u3000\r\n", std::nullopt, 0, 3},
      {"bytes after an event's JSON", "data: {\"output_tokens\":3} x\n", std::nullopt},
      {"an event that is a number", "data: 7\n", std::nullopt},
      {"an empty event and [DONE]", "data:\ndata: [DONE]\ndata:{\"input_tokens\":2}", std::nullopt, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Usage usage = extract_usage(c.captured);
    EXPECT_EQ(usage.model, c.model);
    EXPECT_EQ(usage.tokens_in, c.in);
    EXPECT_EQ(usage.tokens_out, c.out);
    // A byte at a time, as a slow upstream may send it.
    UsageReader reader;
    // Single bytes put a cut inside each name, number, escape and multi-byte character, so parser
    // state that does not survive from one feed to the next fails here although the whole text
    // passed above.
    for (char byte : c.captured) reader.feed(std::string_view(&byte, 1));
    // The last line may lack its line feed, and bytes after an event's JSON void its counts, so
    // only the end of input settles whether such a line counts.
    const Usage bytewise = reader.finish();
    EXPECT_EQ(bytewise.model, c.model);
    EXPECT_EQ(bytewise.tokens_in, c.in);
    EXPECT_EQ(bytewise.tokens_out, c.out);
  }
}

// Whether the answer's last part has been read: the event that ends a
// stream, with the blank line after it, or a JSON document whole; read
// whole and a byte at a time alike.
TEST(UsageReader, KnowsWhenTheAnswerIsComplete) {
  // Put in front of an ending, this event shows that having the counts does not complete an
  // answer: the row made of it alone expects false.
  const std::string usage = "data: {\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4}}\n\n";
  // The type is taken from the top level of an event's data, the later of two members with that
  // name winning, and an event: line without data ends nothing. Completion sticks: message_stop
  // followed by a ping still expects true. After a JSON document white space is accepted, a second
  // value is not.
  const std::vector<std::pair<std::string, bool>> rows = {
      {usage + "data: [DONE]\n\n", true},
      {usage + "data: [DONE]\r\n\r\n", true},
      {usage + "data:[DONE]  \n\n", true},
      {usage + "data: [DONE]\n", false},  // the event has not ended
      {usage + "data: [DONE]", false},
      {usage, false},
      {usage + "data: [DONE] x\n\n", false},
      {usage + "data: [DONE\n\n", false},
      {usage + "data: [1,2]\n\n", false},
      {"event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n", true},
      {"event: response.completed\ndata: {\"type\":\"response.completed\",\"response\":{\"usage\":{}}}\n\n", true},
      {"data: {\"type\":\"response.incomplete\"}\n\n", true},
      {"data: {\"type\":\"response.failed\"}\n\n", true},
      {"data: {\"type\":\"response.output_text.delta\"}\n\n", false},
      {"data: {\"delta\":{\"type\":\"message_stop\"}}\n\n", false},  // not the event's own type
      {"data: {\"type\":\"message_stop\",\"type\":\"ping\"}\n\n", false},
      {"data: {\"type\":\"message_stop\"\n\n", false},  // not JSON
      {"event: message_stop\n\n", false},
      {"data: {\"type\":\"message_stop\"}\n\ndata: {\"type\":\"ping\"}\n\n", true},
      {R"({"model":"m","usage":{"prompt_tokens":3}})", true},
      {R"({"model":"m","usage":{"prompt_tokens":3}} )", true},
      {R"({"model":"m","usage":{"prompt_tokens":3})", false},
      {R"({"model":"m"} {})", false},
      {"", false},
  };
  for (const auto& [text, complete] : rows) {
    SCOPED_TRACE(text);
    UsageReader whole;
    whole.feed(text);
    // Asked without calling finish, so the verdict rests on the bytes fed so far. That is why a
    // [DONE] line still lacking its blank line is not yet complete.
    EXPECT_EQ(whole.complete(), complete);
    UsageReader bytewise;
    for (char byte : text) bytewise.feed(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.complete(), complete);
  }
}

// Answer headers and the three facts drawn from them. Rows state the model and tier even when no
// header gives them, as both have a fallback; the cost may be left out and is then expected to be
// 0.0.
struct RoutingCase {
  std::string name;
  HeaderList headers;
  std::string model;
  std::string tier;
  double cost = 0.0;
};

// The model falls back from x-vorn-model-used to x-vorn-model and then to "unknown"; the tier ends
// at "vorn-fast". Of a repeated header only the last value is looked at, so "first" followed by an
// empty value gives "unknown", not "first".
TEST(RoutingHeaders, Table) {
  // A cost has to be a finite number that fills the whole value: "+1.5e-2" gives 0.015, while "
  // 1", "inf" and "1e999" give 0.0. A negative cost is kept as it is. The optimization names are
  // matched by case, so "Quality" does not give the tier of "quality".
  const std::vector<RoutingCase> cases = {
      {"no headers", {}, "unknown", "vorn-fast", 0.0},
      {"all present",
       {{"x-vorn-model-used", "m1"}, {"x-vorn-model", "m2"}, {"x-vorn-tier-used", "t1"},
        {"x-vorn-original-model", "o1"}, {"x-vorn-cost-usd", "0.0125"}},
       "m1", "t1", 0.0125},
      {"empty model-used falls back", {{"x-vorn-model-used", ""}, {"x-vorn-model", "m2"}}, "m2", "vorn-fast"},
      {"original model as tier", {{"x-vorn-original-model", "gpt-4o"}}, "unknown", "gpt-4o"},
      {"optimization quality", {{"x-vorn-optimization", "quality"}}, "unknown", "vorn-reasoning"},
      {"optimization balanced", {{"x-vorn-optimization", "balanced"}}, "unknown", "vorn-standard"},
      {"other optimization", {{"x-vorn-optimization", "Quality"}}, "unknown", "vorn-fast"},
      {"non-ASCII value is unusable", {{"x-vorn-tier-used", "t\xc3\xa9"}, {"x-vorn-original-model", "o"}}, "unknown",
       "o"},
      {"repeated header reads the last", {{"x-vorn-model-used", "first"}, {"x-vorn-model-used", "last"}}, "last",
       "vorn-fast"},
      {"unusable last value is absent", {{"x-vorn-model-used", "first"}, {"x-vorn-model-used", ""}}, "unknown",
       "vorn-fast"},
      {"cost not a number", {{"x-vorn-cost-usd", "abc"}}, "unknown", "vorn-fast", 0.0},
      {"cost with sign and exponent", {{"x-vorn-cost-usd", "+1.5e-2"}}, "unknown", "vorn-fast", 0.015},
      {"cost with spaces", {{"x-vorn-cost-usd", " 1"}}, "unknown", "vorn-fast", 0.0},
      {"cost infinity", {{"x-vorn-cost-usd", "inf"}}, "unknown", "vorn-fast", 0.0},
      {"cost not-a-number", {{"x-vorn-cost-usd", "NaN"}}, "unknown", "vorn-fast", 0.0},
      {"cost overflowing", {{"x-vorn-cost-usd", "1e999"}}, "unknown", "vorn-fast", 0.0},
      {"negative cost", {{"x-vorn-cost-usd", "-0.5"}}, "unknown", "vorn-fast", -0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RoutingHeaders facts = RoutingHeaders::from_headers(c.headers);
    EXPECT_EQ(facts.model_used, c.model);
    EXPECT_EQ(facts.tier_used, c.tier);
    EXPECT_DOUBLE_EQ(facts.cost_usd, c.cost);
  }
}

// Only a non-empty string at the top level of an object counts, and the last member of that name
// decides: "a" then "b" gives "b", but "a" then null gives none. The body has to be complete JSON,
// though a leading byte-order mark is accepted. Unlike an answer, a request nested 200 arrays deep
// still gives its model.
TEST(RequestedModel, Table) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"model":"gpt-x","messages":[]})", "gpt-x"},
      {R"(  {"messages":[{"model":"inner"}]}  )", std::nullopt},
      {R"({"model":""})", std::nullopt},
      {R"({"model":5})", std::nullopt},
      {R"({"model":{"name":"x"}})", std::nullopt},
      {R"({"model":"a","model":"b"})", "b"},
      {R"({"model":"a","model":null})", std::nullopt},
      {R"(["model","x"])", std::nullopt},
      {R"("model")", std::nullopt},
      {R"({"model":"x")", std::nullopt},
      {"model=x", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{\"model\":\"after a byte-order mark\"}", "after a byte-order mark"},
      {R"({"model":"deep","a":)" + std::string(200, '[') + std::string(200, ']') + "}", "deep"},
  };
  for (const auto& [body, model] : cases) EXPECT_EQ(requested_model(body), model) << body;
}

// Two calls of record and then the destructor give three chances to write an entry; one may come
// of them.
TEST(ActivityCapture, RecordsOnceWithTheCapturedUsage) {
  auto log = ActivityLog::create();
  {
    ActivityCapture capture({"hdr-model", "vorn-fast", 0.25}, ActivityCapture::Clock::now(), 429, log);
    // The chunk ends between a member's name and its value, so the document can be read only if
    // the parser carries its state into the next chunk.
    capture.on_chunk(R"({"model":"body-model","usage":)");
    capture.on_chunk(R"({"prompt_tokens":3,"completion_tokens":4}})");
    capture.record();
    capture.record();
  }
  const auto entries = log->recent(10);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].model_used, "body-model");
  EXPECT_EQ(entries[0].tier_used, "vorn-fast");
  EXPECT_DOUBLE_EQ(entries[0].cost_usd, 0.25);
  EXPECT_EQ(entries[0].status_code, 429u);
  EXPECT_EQ(entries[0].tokens_in, 3u);
  EXPECT_EQ(entries[0].tokens_out, 4u);
  EXPECT_FALSE(entries[0].tool_id);
  // The 429 alone sets no error message.
  EXPECT_FALSE(entries[0].error_message);
}

// Nothing but the destructor ends this capture, so an answer dropped halfway through still reaches
// the log with the counts read by then.
TEST(ActivityCapture, AbandonedAnswerIsRecordedOnce) {
  auto log = ActivityLog::create();
  {
    ActivityCapture capture({"m", "t", 0.0}, ActivityCapture::Clock::now(), 200, log);
    capture.on_chunk("data: {\"usage\":{\"input_tokens\":2}}\n\n");
  }
  ASSERT_EQ(log->recent(10).size(), 1u);
  EXPECT_EQ(log->recent(10)[0].tokens_in, 2u);
}

// An answer that broke off keeps the status the tool was sent, the counts
// seen before the break, and says what happened; only once.
TEST(ActivityCapture, FailedAnswerKeepsItsUsageAndSaysWhy) {
  auto log = ActivityLog::create();
  {
    ActivityCapture capture({"m", "t", 0.0}, ActivityCapture::Clock::now(), 200, log);
    // The second event stops in the middle of its JSON. It adds nothing, and it does not spoil the
    // counts of the finished event before it.
    capture.on_chunk("data: {\"model\":\"s\",\"usage\":{\"input_tokens\":4,\"output_tokens\":1}}\n\ndata: {\"d\":");
    // The first reason is the one kept: neither the second fail, the record after it nor the
    // destructor changes the entry or adds another.
    capture.fail("upstream answer cut off");
    capture.fail("a second reason");
    capture.record();
  }
  const auto entries = log->recent(10);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].status_code, 200u);
  EXPECT_EQ(entries[0].model_used, "s");
  EXPECT_EQ(entries[0].tokens_in, 4u);
  EXPECT_EQ(entries[0].tokens_out, 1u);
  EXPECT_EQ(entries[0].error_message, "upstream answer cut off");
}

// A tool that goes away once it has the answer's last part had the whole
// answer, whatever the upstream still sends; one that goes away before it
// cancelled the answer.
TEST(ActivityCapture, AToolThatLeavesAfterTheLastPartHadTheWholeAnswer) {
  // Every count comes from this event, or from its JSON twin in the last row, and it is sent
  // before the tool leaves. The token counts are therefore the same in each row, and only the
  // error tells a whole answer from a cancelled one.
  const std::string usage = "data: {\"usage\":{\"prompt_tokens\":3,\"completion_tokens\":4}}\n\n";
  // One answer, divided at the point where the tool went away. No error means that the tool is
  // held to have had all of it.
  struct Row {
    std::string name;
    std::string sent;
    std::string not_sent;  // read from the upstream, not yet written to the tool
    std::optional<std::string> error;
  };
  const std::vector<Row> rows = {
      {"after [DONE]", usage + "data: [DONE]\n\n", ": late\n\n", std::nullopt},
      {"before [DONE]", usage, "data: [DONE]\n\n", "the tool closed the connection after 1 of the answer's events"},
      {"after the JSON document", R"({"usage":{"prompt_tokens":3,"completion_tokens":4}})", "", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto log = ActivityLog::create();
    {
      AnswerForm form;
      // The form is derived from the row's own text: the streams begin with data:, the JSON
      // document does not.
      form.event_stream = row.sent.starts_with("data:");
      ActivityCapture capture({"m", "t", 0.0}, ActivityCapture::Clock::now(), 200, log, form);
      capture.on_chunk(row.sent);
      // Draws the line between what the tool has and what was merely read. In the second row
      // [DONE] is read after this call, so it does not save the answer from counting as cancelled,
      // and the message counts 1 event, not 2.
      capture.sent();
      capture.on_chunk(row.not_sent);
      capture.tool_left();
    }
    const auto entries = log->recent(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].error_message, row.error);
    EXPECT_EQ(entries[0].tokens_in, 3u);
    EXPECT_EQ(entries[0].tokens_out, 4u);
  }
}

constexpr std::size_t kMiB = 1024 * 1024;

// Builds whole events only, so the result may run past the size asked for. Each is 120 bytes long:
// for 1 MiB that makes 8739 events, or 1048680 bytes. They carry neither a model nor counts.
std::string filler_events(std::size_t at_least) {
  std::string out;
  while (out.size() < at_least) out += "data: {\"delta\":\"" + std::string(100, 'x') + "\"}\n\n";
  return out;
}

// An answer as the chunks it arrives in, fed in order, and what its entry must say. A model of
// "hdr" means that the body gave none and the header's was kept.
struct LongAnswer {
  std::string name;
  std::vector<std::string> chunks;
  std::string model;
  std::uint32_t in = 0;
  std::uint32_t out = 0;
};

// However long the answer, what comes late in it counts: usage in a
// stream's last event, in an event of megabytes, a JSON answer past its
// first mebibyte.
TEST(ActivityCapture, ReadsTheWholeAnswer) {
  const std::string start = "data: {\"model\":\"early\",\"usage\":{\"input_tokens\":5,\"output_tokens\":1}}\n\n";
  // The usage stands behind 2 MiB of text in the same event, so a reader that gave up on long
  // lines would miss the 999.
  const std::string huge_event =
      "data: {\"text\":\"" + std::string(2 * kMiB, 'y') + "\",\"usage\":{\"output_tokens\":999}}\n\n";
  const std::string json_head = R"({"model":"big","data":[)";
  // Each item ends with a comma, so the array is still open for another element; the closing chunk
  // supplies it with {"index":8} before the bracket.
  std::string json_items;
  while (json_items.size() < 3 * kMiB) json_items += R"({"embedding":[0.125,-0.5,1e-3],"index":7},)";
  // When a small event follows the huge one, its 7 replaces the 999, while the 5 tokens in from
  // the first event stand throughout. The last row passes the reader's limit by one byte in a
  // member name: the whole document is then given up, including the model and the 3 tokens read
  // before it, and the entry falls back to "hdr" and zeros.
  const std::vector<LongAnswer> cases = {
      {"usage after the first mebibyte",
       {filler_events(kMiB), "data: {\"model\":\"late\",\"usage\":{\"input_tokens\":9,\"output_tokens\":9}}\n\n"},
       "late", 9, 9},
      {"an event of megabytes, between two",
       {start, huge_event, "data: {\"usage\":{\"output_tokens\":7}}\n\n"}, "early", 5, 7},
      {"an event of megabytes, last", {start, huge_event}, "early", 5, 999},
      {"an event of megabytes, in small chunks",
       {start, huge_event.substr(0, 1000), huge_event.substr(1000, kMiB), huge_event.substr(1000 + kMiB)}, "early", 5,
       999},
      {"a JSON answer of megabytes",
       {json_head, json_items, R"({"index":8}],"usage":{"prompt_tokens":11,"completion_tokens":22}})"}, "big", 11, 22},
      {"a JSON answer whose string is megabytes long",
       {R"({"model":"long","choices":[{"message":{"content":")", std::string(3 * kMiB, 'z'),
        R"("}}],"usage":{"input_tokens":3,"output_tokens":4}})"},
       "long", 3, 4},
      {"a member name too long to hold",
       {R"({"model":"m2","usage":{"input_tokens":3},")", std::string(UsageReader::kHeldLimit + 1, 'k'), R"(":1})"},
       "hdr", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = ActivityLog::create();
    {
      // No call ends the capture, so the entry is made when the block closes.
      ActivityCapture capture({"hdr", "t", 0.0}, ActivityCapture::Clock::now(), 200, log);
      for (const auto& chunk : c.chunks) capture.on_chunk(chunk);
    }
    const auto entry = log->recent(1).at(0);
    EXPECT_EQ(entry.model_used, c.model);
    EXPECT_EQ(entry.tokens_in, c.in);
    EXPECT_EQ(entry.tokens_out, c.out);
  }
}

// A line is read as it comes, however long and in however small pieces:
// the reader keeps no more of it than a character cut off at a piece's end,
// so a trickle of white space costs linear time and an event of megabytes
// no memory.
TEST(UsageReader, KeepsNoLine) {
  // Each round adds 11 bytes: three of ASCII, then characters of two, three and three bytes. That
  // makes 720896 bytes of white space, and fed singly they cut every one of the longer characters.
  std::string spaces;
  for (int i = 0; i < 64 * 1024; ++i) spaces += "  \t\u00a0\u2003\u3000";
  struct Row {
    std::string name;
    std::string text;
    std::size_t piece;
    std::uint32_t in = 0;
    std::uint32_t out = 0;
  };
  const std::vector<Row> rows = {
      {"white space a byte at a time, then an event", spaces + "data: {\"usage\":{\"input_tokens\":6}}\n", 1, 6},
      {"an event of 2 MiB",
       "data: {\"text\":\"" + std::string(2 * kMiB, 'y') + "\",\"usage\":{\"output_tokens\":9}}\n", 4096, 0, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    UsageReader reader;
    std::size_t most_held = 0;
    // Stops at the first piece that leaves too much held, so a reader that did store the line
    // would fail soon rather than grind through the rest. The last piece may be short, as substr
    // clamps its length.
    for (std::size_t at = 0; at < row.text.size() && most_held <= 3; at += row.piece) {
      reader.feed(std::string_view(row.text).substr(at, row.piece));
      most_held = std::max(most_held, reader.held());
    }
    // Three bytes are the most that can be left of a character cut off before its end, since UTF-8
    // uses at most four.
    EXPECT_LE(most_held, 3u);
    const Usage usage = reader.finish();
    EXPECT_EQ(usage.tokens_in, row.in);
    EXPECT_EQ(usage.tokens_out, row.out);
  }
}

TEST(ActivityCapture, CharacterSplitAcrossChunksKeepsUsage) {
  // "é" is two bytes, split across two chunks as the upstream happened to
  // send it.
  std::string head = "data: {\"usage\":{\"input_tokens\":7,\"output_tokens\":8}}\n\ndata: {\"delta\":\"";
  // Sized so that the first byte of the character is the last byte of exactly 1 MiB: one byte less
  // of filler for it, and its second byte opens the next chunk.
  std::string body = head + std::string(kMiB - head.size() - 1, 'x') + "\xc3";
  auto log = ActivityLog::create();
  {
    ActivityCapture capture({"m", "t", 0.0}, ActivityCapture::Clock::now(), 200, log);
    capture.on_chunk(body);
    capture.on_chunk("\xa9\"}\n\n");
  }
  const auto entry = log->recent(1).at(0);
  EXPECT_EQ(entry.tokens_in, 7u);
  EXPECT_EQ(entry.tokens_out, 8u);
}

// A body that comes whole is read where it lies; the entry is the one its
// bytes give as chunks, whether or not some came before.
TEST(ActivityCapture, FinishReadsTheBodyAsChunksWould) {
  const std::string stream_head = "data: {\"usage\":{\"input_tokens\":7,\"output_tokens\":8}}\n\ndata: {\"d\":\"";
  // As above, the filler places the two-byte character across the first mebibyte's end, this time
  // inside one body.
  std::string cut_character = stream_head + std::string(kMiB - stream_head.size() - 1, 'x');
  // The closing event changes only the tokens in, from 7 to 1, and leaves the 8 tokens out. The
  // entry thus shows whether reading went on correctly after the split character.
  cut_character += "\xc3\xa9\"}\n\ndata: {\"usage\":{\"input_tokens\":1}}\n\n";
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"JSON", R"({"model":"body-model","usage":{"prompt_tokens":3,"completion_tokens":4}})"},
      {"event stream", "data: {\"model\":\"s\",\"usage\":{\"input_tokens\":2}}\n\ndata: [DONE]\n\n"},
      {"a character split at a mebibyte", cut_character},
      {"empty", ""},
  };
  // Runs one way of feeding a fresh capture and returns the parts of the entry that depend on the
  // body. Latency is left out, since it differs from run to run.
  const auto entry_of = [](auto feed) {
    auto log = ActivityLog::create();
    {
      ActivityCapture capture({"hdr-model", "t", 0.0}, ActivityCapture::Clock::now(), 200, log);
      feed(capture);
      // Called also after a feed that used finish; the size check below then shows that the two
      // together still leave one entry.
      capture.record();
    }
    EXPECT_EQ(log->recent(10).size(), 1u);
    const ActivityRecord entry = log->recent(1).at(0);
    return std::tuple(entry.model_used, entry.tokens_in, entry.tokens_out);
  };
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    // The entry from on_chunk is the yardstick for both forms of finish below.
    const auto chunks = entry_of([&](ActivityCapture& c) { c.on_chunk(body); });
    EXPECT_EQ(entry_of([&](ActivityCapture& c) { c.finish(body); }), chunks);
    // For the JSON body the cut falls inside the document, so finish has to go on from the state
    // the chunk left. For the empty body both halves are empty, and an entry is still expected.
    const std::size_t half = body.size() / 2;
    EXPECT_EQ(entry_of([&](ActivityCapture& c) {
                c.on_chunk(std::string_view(body).substr(0, half));
                c.finish(std::string_view(body).substr(half));
              }),
              chunks);
  }
}

TEST(ActivityCapture, LatencyIsCapped) {
  using namespace std::chrono;
  // Parts of a millisecond are cut off, not rounded: 1500.999 ms gives 1500.
  EXPECT_EQ(latency_millis(milliseconds(1500) + microseconds(999)), 1500u);
  // Sixty days are 5184000000 ms, more than the 4294967295 that 32 bits hold, so the value stops
  // there instead of wrapping to a small one.
  EXPECT_EQ(latency_millis(hours(24 * 60)), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace vorn::daemon
