/*
 * Pins down how a failure inside the daemon turns into an HTTP answer. A core error is mapped to a
 * code and a message, the code alone decides the name and the status, and into_response() writes
 * name and message as JSON. Clients see these texts and numbers, so a change here is a change of
 * the interface.
 */
#include <gtest/gtest.h>

#include "daemon/api/ipc_error.hpp"

namespace vorn::daemon::api {
namespace {

TEST(IpcError, CodesKeepTheirOrderNamesAndStatuses) {
  struct Row {
    IpcErrorCode code;
    std::string_view name;
    unsigned status;
  };
  // Rows stand in the order of the enum, since the loop compares each code's numeric value with
  // its row index: Drift is in row 3 and must equal 3. A code inserted in the middle shifts the
  // later ones and fails.
  const Row rows[] = {
      {IpcErrorCode::ToolNotFound, "tool_not_found", 404}, {IpcErrorCode::InvalidApiKey, "invalid_api_key", 400},
      {IpcErrorCode::BackupMissing, "backup_missing", 409}, {IpcErrorCode::Drift, "drift", 409},
      {IpcErrorCode::ManifestCorrupt, "manifest_corrupt", 500}, {IpcErrorCode::Internal, "internal", 500},
      {IpcErrorCode::BadRequest, "bad_request", 400},       {IpcErrorCode::Unauthorized, "unauthorized", 401},
      {IpcErrorCode::Busy, "busy", 503},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(static_cast<std::size_t>(rows[i].code), i);
    EXPECT_EQ(ipc_error_code_name(rows[i].code), rows[i].name);
    EXPECT_EQ(ipc_error_status(rows[i].code), rows[i].status);
  }
}

TEST(IpcError, CoreErrorsMapToCodeAndKeepTheirMessage) {
  struct Row {
    core::CoreError error;
    IpcErrorCode code;
    std::string message;
  };
  // Several errors share a code: io, not_configured, upstream and other all become Internal, so
  // the message alone tells them apart. The json row takes its expected text from the error itself
  // and so checks that the message is passed on, not its wording.
  const Row rows[] = {
      {core::CoreError::io_errno(ENOENT), IpcErrorCode::Internal, "io: No such file or directory (os error 2)"},
      {core::CoreError::json({"expected value", 1, 2}), IpcErrorCode::ManifestCorrupt,
       core::CoreError::json({"expected value", 1, 2}).message()},
      {core::CoreError::tool_not_found("zed"), IpcErrorCode::ToolNotFound, "tool not found: zed"},
      {core::CoreError::config_parse("/h/a.toml", "bad key"), IpcErrorCode::ManifestCorrupt,
       "config parse error in /h/a.toml: bad key"},
      {core::CoreError::backup_missing("codex"), IpcErrorCode::BackupMissing, "backup missing for codex"},
      {core::CoreError::drift("/h/c.json", "aa", "bb"), IpcErrorCode::Drift,
       "drift detected: managed section in /h/c.json hash aa != bb"},
      {core::CoreError::not_configured("x"), IpcErrorCode::Internal, "not configured: x"},
      {core::CoreError::upstream("x"), IpcErrorCode::Internal, "upstream error: x"},
      {core::CoreError::invalid_api_key(), IpcErrorCode::InvalidApiKey, "invalid api key"},
      {core::CoreError::busy("x"), IpcErrorCode::Busy, "resource busy: x"},
      {core::CoreError::other("no home directory"), IpcErrorCode::Internal, "no home directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    const IpcError mapped = core_error_to_ipc_error(row.error);
    EXPECT_EQ(mapped.code, row.code);
    EXPECT_EQ(mapped.message, row.message);
  }
}

TEST(IpcError, AnswerIsCompactJsonWithTheStatusOfItsCode) {
  const Response res = into_response(IpcError{IpcErrorCode::Drift, "q\"b\\n\nx\x01"});
  EXPECT_EQ(res.result_int(), 409u);
  EXPECT_EQ(res[http::field::content_type], "application/json");
  EXPECT_EQ(res.body(), R"({"code":"drift","message":"q\"b\\n\nx\u0001"})");

  // The tool id comes back as the caller wrote it, capital letter included.
  EXPECT_EQ(into_response(no_such_tool("Codex")).body(), R"({"code":"tool_not_found","message":"no such tool: Codex"})");
}

}  // namespace
}  // namespace vorn::daemon::api
