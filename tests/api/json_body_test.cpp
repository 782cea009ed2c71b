/*
 * Fixes which request bodies the API accepts and how it refuses the others. The content type is
 * judged on its own, decode_json_record() turns text into a typed record or a refusal, and
 * body_refusal_error() gives that refusal the text a client reads. The same decoder also reads
 * PausedState, so its rules hold for more than one kind of record.
 */
#include <gtest/gtest.h>

#include "daemon/api/json_body.hpp"
#include "daemon/api/pause_state.hpp"
#include "ipc/request_records.hpp"

namespace vorn::daemon::api {
namespace {

TEST(JsonBody, ContentTypeTable) {
  struct Row {
    std::optional<std::string> value;
    bool json;
  };
  // Accepted are application/json and application subtypes ending in +json, in upper or lower
  // case. Parameters may follow and a bare trailing semicolon is fine, but a parameter without a
  // value spoils the whole header. An absent header and an empty one are both refused.
  const Row rows[] = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON;charset=\"utf-8\"", true},
      {"application/vnd.api+json", true},
      {"application/problem+JSON", true},
      {std::nullopt, false},
      {"", false},
      {"text/plain", false},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/json;", true},
      {"application/json; charset", false},
      {"application/ json", false},
      {"application/json\x80", false},
      {"json", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("<absent>"));
    EXPECT_EQ(is_json_content_type(row.value), row.json);
  }
}

TEST(JsonBody, SetKeyRequestTable) {
  struct Row {
    std::string body;
    std::optional<BodyRefusal> refusal;
    std::string key = {};
  };
  // Syntax means the text could not be read as JSON, and Shape means it could but doesn't fit the
  // record. Unknown members are ignored, even when repeated, while api_key given twice is a Shape
  // error. An array fills the fields by position, so ["k"] works and [] lacks a field, but an
  // element too many counts as Syntax. The byte 0xff is not valid UTF-8 and is refused as Syntax
  // too.
  const Row rows[] = {
      {R"({"api_key":"vk-1"})", std::nullopt, "vk-1"},
      {" \t\r\n{\"api_key\":\"k\",\"extra\":{\"x\":[1,2]}} \n", std::nullopt, "k"},
      {R"({"extra":1,"extra":2,"api_key":"k"})", std::nullopt, "k"},
      {R"(["k"])", std::nullopt, "k"},
      {"", BodyRefusal::Syntax},
      {R"({"api_key":)", BodyRefusal::Syntax},
      {R"({"api_key":"k"} x)", BodyRefusal::Syntax},
      {R"(["k","more"])", BodyRefusal::Syntax},
      {"{\"api_key\":\"\xff\"}", BodyRefusal::Syntax},
      {R"({})", BodyRefusal::Shape},
      {R"({"api_key":5})", BodyRefusal::Shape},
      {R"({"api_key":null})", BodyRefusal::Shape},
      {R"({"API_KEY":"k"})", BodyRefusal::Shape},
      {R"({"api_key":"a","api_key":"b"})", BodyRefusal::Shape},
      {R"([])", BodyRefusal::Shape},
      {R"("k")", BodyRefusal::Shape},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    const auto read = decode_json_record<ipc::SetKeyRequest>(row.body);
    // Refusal rows leave key at its default, which is not looked at on this path.
    if (row.refusal) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), *row.refusal);
    } else {
      ASSERT_TRUE(read);
      EXPECT_EQ(read->api_key, row.key);
    }
  }
}

TEST(JsonBody, ListRecords) {
  const auto batch = decode_json_record<ipc::ConnectBatchRequest>(R"({"tool_ids":["codex","zed"]})");
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->tool_ids, (std::vector<std::string>{"codex", "zed"}));
  // One element of the wrong type refuses the whole list; "codex" is not kept. A single string is
  // not taken as a list of one either.
  EXPECT_EQ(decode_json_record<ipc::ConnectBatchRequest>(R"({"tool_ids":["codex",1]})").error(), BodyRefusal::Shape);
  EXPECT_EQ(decode_json_record<ipc::ConnectBatchRequest>(R"({"tool_ids":"codex"})").error(), BodyRefusal::Shape);

  // paused_at may be any string, as "yesterday" shows: the decoder checks its type, not whether it
  // is a time. It must be present, though, even when tool_ids is empty.
  const auto paused = decode_json_record<PausedState>("{\n  \"paused_at\": \"yesterday\",\n  \"tool_ids\": []\n}\n");
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->paused_at, "yesterday");
  EXPECT_TRUE(paused->tool_ids.empty());
  EXPECT_EQ(decode_json_record<PausedState>(R"({"tool_ids":[]})").error(), BodyRefusal::Shape);
  EXPECT_EQ(decode_json_record<PausedState>(R"({"tool_ids":[],"paused_at":1})").error(), BodyRefusal::Shape);
  EXPECT_EQ(decode_json_record<PausedState>("not json").error(), BodyRefusal::Syntax);
}

// All four refusals share one prefix, and the rest of the text tells a client which step failed.
TEST(JsonBody, RefusalTexts) {
  EXPECT_EQ(body_refusal_error(BodyRefusal::ContentType).message,
            "invalid request body: Expected request with `Content-Type: application/json`");
  EXPECT_EQ(body_refusal_error(BodyRefusal::Buffer).message, "invalid request body: Failed to buffer the request body");
  EXPECT_EQ(body_refusal_error(BodyRefusal::Syntax).message,
            "invalid request body: Failed to parse the request body as JSON");
  EXPECT_EQ(body_refusal_error(BodyRefusal::Shape).message,
            "invalid request body: Failed to deserialize the JSON body into the target type");
  EXPECT_EQ(body_refusal_error(BodyRefusal::Shape).code, IpcErrorCode::BadRequest);
}

}  // namespace
}  // namespace vorn::daemon::api
