/*
 * Turns a finished `RecordWriter` into an HTTP answer, testing `spoiled()` before `take()` so that
 * a spoiled record is not sent.
 */
#include "daemon/api/record_writer.hpp"

namespace vorn::daemon::api {

Response json_answer_from(RecordWriter out) {
  if (out.spoiled()) {
    return make_response(http::status::internal_server_error, "path contains invalid UTF-8 characters",
                         "text/plain; charset=utf-8");
  }
  return make_response(http::status::ok, out.take(), "application/json");
}

}  // namespace vorn::daemon::api
