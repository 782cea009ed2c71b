#include "daemon/api/record_writer.hpp"

#include "core/utf8.hpp"

namespace vorn::daemon::api {

RecordWriter::RecordWriter() = default;

void RecordWriter::path(const std::filesystem::path& value) {
  const std::string& text = value.native();
  if (!core::is_valid_utf8(text)) spoiled_ = true;
  json_.string(text);
}

void write_record(RecordWriter& out, std::string_view value) { out.json().string(value); }
void write_record(RecordWriter& out, const std::string& value) { out.json().string(value); }
void write_record(RecordWriter& out, const char* value) { out.json().string(value); }
void write_record(RecordWriter& out, bool value) { out.json().boolean(value); }
void write_record(RecordWriter& out, double value) { out.json().number(value); }
void write_record(RecordWriter& out, std::uint16_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, std::uint32_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, std::uint64_t value) { out.json().unsigned_integer(value); }
void write_record(RecordWriter& out, core::UtcTime value) { out.json().time(value); }
void write_record(RecordWriter& out, const std::filesystem::path& value) { out.path(value); }

Response json_answer_from(RecordWriter out) {
  if (out.spoiled()) {
    return make_response(http::status::internal_server_error, "path contains invalid UTF-8 characters",
                         "text/plain; charset=utf-8");
  }
  return make_response(http::status::ok, out.take(), "application/json");
}

}  // namespace vorn::daemon::api
