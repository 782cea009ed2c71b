#pragma once

#include "daemon/http/http_types.hpp"
#include "ipc/record_writer.hpp"

namespace vorn::daemon::api {

using ipc::RecordWriter;
using ipc::write_member;
using ipc::write_record;

// 200 with "application/json" and the JSON written; 500 with a plain-text
// reason, and nothing of the record, when the writer was spoiled.
Response json_answer_from(RecordWriter out);

// The answer of every handler that succeeds.
template <class T>
Response write_json_answer(const T& value) {
  RecordWriter out;
  write_record(out, value);
  return json_answer_from(std::move(out));
}

}  // namespace vorn::daemon::api
